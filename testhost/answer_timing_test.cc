// Pairing the program's requests with the host's answers, and the host's busy time.
#include "testhost/answer_timing.h"

#include <gtest/gtest.h>

namespace nivra::testhost {
namespace {

using std::chrono::milliseconds;

// A fixed instant makes the time differences exact and the same on each run.
const std::chrono::system_clock::time_point kStart{std::chrono::seconds(1700000000)};

// A packet recorded `atMs` after kStart.
RecordedPacket packet(Direction direction, const std::string& method, int32_t msgId,
                      MsgPacketStatus status, int atMs, int connection = 1) {
  // Shared by all calls, so no two packets have the same seq and a test can tell by it which
  // record was paired.
  static uint64_t seq = 0;
  RecordedPacket p;
  p.seq = ++seq;
  p.connection = connection;
  p.direction = direction;
  p.method = method;
  p.msgId = msgId;
  p.status = status;
  p.time = kStart + milliseconds(atMs);
  return p;
}

RecordedPacket programRequest(const std::string& method, int32_t msgId, int atMs, int connection = 1) {
  return packet(Direction::kReceived, method, msgId, MsgPacketStatus::SEND_REQUEST, atMs, connection);
}

RecordedPacket hostAnswer(const std::string& method, int32_t msgId, int atMs, int connection = 1,
                          MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS) {
  return packet(Direction::kSent, method, msgId, status, atMs, connection);
}

// One log mixes both directions, two connections and reused msgIds, so that each part of the
// pairing condition is needed to get the expected answers.
TEST(AnswerTimingTest, EachProgramRequestIsPairedWithTheHostsAnswerToIt) {
  std::vector<RecordedPacket> log = {
      // The host asks for a page (msgId 7); the program's fetch reuses that msgId.
      packet(Direction::kSent, "HTTP_METHOD", 7, MsgPacketStatus::SEND_REQUEST, 0),
      programRequest("GET_WEBSITE", 1, 2),
      programRequest("HTTP_METHOD", 7, 3),
      hostAnswer("GET_WEBSITE", 1, 5),
      // Same msgId, other connection or other method: not the answer.
      hostAnswer("HTTP_METHOD", 7, 6, 2),
      hostAnswer("LOAD_PUBLIC_INFO", 7, 7),
      hostAnswer("HTTP_METHOD", 7, 9, 1, MsgPacketStatus::RESPONSE_ERROR),
      programRequest("LOAD_PUBLIC_INFO", 2, 10),  // never answered
      // The program's answer to the host's page request.
      packet(Direction::kReceived, "HTTP_METHOD", 7, MsgPacketStatus::RESPONSE_SUCCESS, 12),
  };
  std::vector<HostAnswer> answers = hostAnswers(log);
  // Of the nine records three are program requests; the host's own page request and the program's
  // answer to it make no entry.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].request.method, "GET_WEBSITE");
  ASSERT_TRUE(answers[0].answer);
  // GET_WEBSITE arrived at 2 ms and was answered at 5 ms, hence the 3 ms below.
  EXPECT_EQ(answers[0].answer->seq, log[3].seq);
  EXPECT_EQ(answers[0].took(), milliseconds(3));
  EXPECT_EQ(answers[1].request.method, "HTTP_METHOD");
  ASSERT_TRUE(answers[1].answer);
  // log[4] is on connection 2 and log[5] has another method, so log[6] is the answer: 9 - 3 = 6
  // ms. An error status still counts as an answer.
  EXPECT_EQ(answers[1].answer->seq, log[6].seq);
  EXPECT_EQ(answers[1].answer->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(answers[1].took(), milliseconds(6));
  EXPECT_EQ(answers[2].request.method, "LOAD_PUBLIC_INFO");
  // The earlier LOAD_PUBLIC_INFO record has msgId 7, not 2, and stands before this request in the
  // log.
  EXPECT_FALSE(answers[2].answer);
  EXPECT_EQ(answers[2].took(), milliseconds(0));
}

TEST(AnswerTimingTest, BusyTimeCountsOverlappingWaitsOnce) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> spans;  // arrival, answer (ms); answer < 0: none
    int busyMs;
  };
  const std::vector<Case> cases = {
      {"none", {}, 0},
      {"one", {{10, 25}}, 15},
      {"apart", {{0, 4}, {10, 13}}, 7},
      {"overlapping", {{0, 10}, {5, 20}}, 20},
      {"nested", {{0, 30}, {5, 10}, {12, 14}}, 30},
      {"touching", {{0, 5}, {5, 9}}, 9},
      {"out of order", {{20, 30}, {0, 10}, {8, 12}}, 22},
      {"unanswered left out", {{0, 5}, {6, -1}}, 5},
  };
  for (const Case& c : cases) {
    std::vector<RecordedPacket> log;
    // Method and connection are the same for all spans, so a new msgId for each is what keeps the
    // pairs apart.
    int32_t id = 100;
    for (const auto& [arrival, answered] : c.spans) {
      log.push_back(programRequest("HTTP_METHOD", ++id, arrival));
      if (answered >= 0) log.push_back(hostAnswer("HTTP_METHOD", id, answered));
    }
    // In the out of order case, sorting gives {0,10}, {8,12} and {20,30}; the first two merge to
    // 12 ms, and 10 more make 22.
    EXPECT_EQ(hostBusyTime(hostAnswers(log)), milliseconds(c.busyMs)) << c.what;
  }
}

}  // namespace
}  // namespace nivra::testhost
