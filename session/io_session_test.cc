/*
 * Runs a real session against a harness whose other end plays the host, and checks how requests
 * are matched to answers by message id. A request sent with sendMsgIfOpen() counts as pending and
 * holds budget bytes until an answer is claimed, a callback has run, a wait or the cleaner ends
 * it, or the session closes. Answers come in on other threads, so tests poll with eventually() or
 * watch the received-packet counter before they look at counts and budgets. Tests about time-outs
 * put a fake clock and sleeper under the session, so minutes of waiting cost no real time.
 */
#include "session/io_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "protocol/testing/packet_bytes.h"
#include "session/base/system_properties.h"
#include "session/base/testing/fake_time.h"
#include "session/host_calls.h"
#include "session/testing/session_harness.h"

namespace nivra {
namespace {

using testing::FakeClock;
using testing::FakeSleeper;
using testing::SessionHarness;

// The body has to be valid JSON, since it is parsed here. A plain string therefore brings its own
// quotes, and these count towards the body's length.
std::shared_ptr<MsgPacket> request(int32_t msgId, const std::string& body = "{}",
                                   const std::string& method = "GET_WEBSITE") {
  return std::make_shared<MsgPacket>(BodyValue::json(json::parse(body)), ContentType::JSON,
                                     MsgPacketStatus::SEND_REQUEST, msgId, method);
}

// Only JSON bodies are parsed; with another content type the text goes in as it stands, so it may
// be something no JSON parser would take.
MsgPacket answerTo(int32_t msgId, const std::string& body = R"({"a":"1"})",
                   MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS,
                   ContentType type = ContentType::JSON) {
  if (type == ContentType::JSON) {
    return MsgPacket(BodyValue::json(json::parse(body)), type, status, msgId, "GET_WEBSITE");
  }
  return MsgPacket(BodyValue::text(body), type, status, msgId, "GET_WEBSITE");
}

// Waits until the predicate holds (bounded); for state that other threads change.
template <typename F>
bool eventually(F f, int ms = 5000) {
  // The default of 5000 ms makes 1000 rounds of 5 ms. The sleep is on real time, so a frozen fake
  // clock does not hold the polling up.
  for (int i = 0; i < ms / 5; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look after the final sleep. With ms below 5 the loop has no rounds and this is the
  // only look.
  return f();
}

TEST(IOSessionTest, WaitAfterTheAnswerArrivedReturnsAtOnce) {
  SessionHarness h;
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(7), nullptr, 600000));
  // The host takes the request off the connection first, so the answer that follows belongs to a
  // request already sent.
  ASSERT_TRUE(h.nextSent());
  h.hostSend(answerTo(7));
  // Bytes held in the decoder budget show that the answer has been decoded. Without this step the
  // 1 ms wait below could run out before the answer came in.
  ASSERT_TRUE(eventually([&] { return h.decoderBudget()->inUse() > 0; }));
  auto lease = h.session().getResponseLeaseByMsgId(7, 1);
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->packet()->getDataStr(), R"({"a":"1"})");
  EXPECT_EQ(h.session().pendingCount(), 0u);
  // The claim has already taken the request out of the pending table; the answer's own bytes are
  // given back with the lease.
  lease->close();
  EXPECT_EQ(h.decoderBudget()->inUse(), 0);
  EXPECT_EQ(h.session().sessionPendingBudget()->inUse(), 0);
}

// 1 is the smallest time-out taken as given. Zero and negative values both become 600000 ms.
TEST(IOSessionTest, ResponseTimeoutDefaults) {
  EXPECT_EQ(IOSession::responseTimeout(0), 600000);
  EXPECT_EQ(IOSession::responseTimeout(-5), 600000);
  EXPECT_EQ(IOSession::responseTimeout(1), 1);
}

TEST(IOSessionTest, SecondSendWithTheSameIdReplacesTheFirst) {
  SessionHarness h;
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(9), nullptr, 600000));
  auto waiter = std::async(std::launch::async,
                           [&] { return h.session().getResponseLeaseByMsgId(9, 5000) != nullptr; });
  // Gives the other thread time to get into its wait before the id is sent again.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(9), nullptr, 600000));
  // The waiter belongs to the first request, so it ends without a lease although id 9 is still
  // pending for the second.
  EXPECT_FALSE(waiter.get());
  EXPECT_EQ(h.session().pendingCount(), 1u);
}

TEST(IOSessionTest, PendingLimitOf128) {
  SessionHarness h;
  for (int i = 1; i <= 128; ++i) ASSERT_TRUE(h.session().sendMsgIfOpen(request(i), nullptr, 600000));
  EXPECT_FALSE(h.session().sendMsgIfOpen(request(1000), nullptr, 600000));
  EXPECT_TRUE(h.session().sendMsgIfOpen(request(5), nullptr, 600000));  // a replacement is no new entry
  h.hostSend(answerTo(3));
  // Claiming the answer frees the slot even while the lease is open: the count goes from 128 to
  // 127, so id 1000, refused above, now fits.
  auto lease = h.session().getResponseLeaseByMsgId(3, 5000);
  ASSERT_TRUE(lease);
  EXPECT_TRUE(h.session().sendMsgIfOpen(request(1000), nullptr, 600000));
}

TEST(IOSessionTest, PendingBudgets) {
  SessionHarness h;
  auto& global = IOSession::processPendingBudget();
  int64_t room = IOSession::kPendingBudgetBytes;
  // Fill the session budget to a known point, leaving `room` bytes: one big body.
  std::string big = "\"" + std::string(static_cast<size_t>(room - 100 - 2), 'x') + "\"";
  // The two quotes count as well: room - 102 letters plus 2 make a body of room - 100 bytes, which
  // leaves exactly 100 free.
  auto first = request(1, big);
  first->data->shrink_to_fit();
  // The host reads on its own thread while the send below writes, because a body this large may
  // not fit into the connection's buffers.
  std::thread host([&] { h.nextSent(20000); });  // the host takes it in
  ASSERT_TRUE(h.session().sendMsgIfOpen(first, nullptr, 600000));
  host.join();
  EXPECT_EQ(h.session().sessionPendingBudget()->inUse(), room - 100);
  auto exact = std::make_shared<MsgPacket>(BodyValue::bytes(Bytes(100)), ContentType::BYTE,
                                           MsgPacketStatus::SEND_REQUEST, 2, "SERVICE");
  auto over = std::make_shared<MsgPacket>(BodyValue::bytes(Bytes(101)), ContentType::BYTE,
                                          MsgPacketStatus::SEND_REQUEST, 3, "SERVICE");
  // 101 bytes into 100 free is one too many. The refused send must leave the budget as it was, or
  // the exact fit on the next line would fail too.
  EXPECT_FALSE(h.session().sendMsgIfOpen(over, nullptr, 600000));
  EXPECT_TRUE(h.session().sendMsgIfOpen(exact, nullptr, 600000));
  EXPECT_EQ(h.session().sessionPendingBudget()->inUse(), room);
  h.session().close();
  EXPECT_EQ(h.session().sessionPendingBudget()->inUse(), 0);
  // This budget is shared by the sessions of the process, so zero also depends on no other session
  // holding pending bytes at this moment.
  EXPECT_EQ(global->inUse(), 0);
}

TEST(IOSessionTest, LateAndUnknownAnswersAreDropped) {
  FakeClock clock;
  FakeSleeper sleeper(clock);
  SessionHarness h(clock, sleeper);
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(11), nullptr, 600000));
  // In this mode the sleeper moves the fake clock on with each sleep, so the 30 ms pass without a
  // real wait.
  EXPECT_FALSE(h.session().getResponseLeaseByMsgId(11, 30));  // times out
  EXPECT_EQ(h.session().pendingCount(), 0u);
  h.hostSend(answerTo(11));
  h.hostSend(answerTo(12345));  // never asked
  // Dropped answers are still counted as received. The counter has to be checked first: the budget
  // is also zero before the answers arrive, so it proves nothing until both have been read.
  EXPECT_TRUE(eventually([&] { return h.session().receivedPacketCounter().load() == 2; }));
  EXPECT_TRUE(eventually([&] { return h.decoderBudget()->inUse() == 0; }));
}

// A wait lasts its time-out on the session's clock, looking every 10 ms on the
// session's sleeper; below 1 ms it is 600 s. Without an answer it ends empty-handed
// and gives back the request's budget.
TEST(IOSessionTest, AWaitEndsAtItsTimeOutOnTheSessionsClock) {
  struct Case {
    int64_t timeoutMs;
    int64_t waitedMs;
    std::vector<int64_t> firstParksMs;
  };
  // A sleep is 10 ms or whatever is left, if that is less: 35 ms gives 10, 10, 10 and 5, and 1 ms
  // gives a single sleep of 1.
  const Case cases[] = {
      {30, 30, {10, 10, 10}},
      {35, 35, {10, 10, 10, 5}},
      {1, 1, {1}},
      {0, 600000, {10, 10}},
      {-5, 600000, {10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeoutMs);
    FakeClock clock;
    FakeSleeper sleeper(clock);
    SessionHarness h(clock, sleeper);
    ASSERT_TRUE(h.session().sendMsgIfOpen(request(13, R"({"k":"v"})"), nullptr, 600000));
    int64_t before = clock.nanoTime();
    EXPECT_FALSE(h.session().getResponseLeaseByMsgId(13, c.timeoutMs));
    // The clock counts nanoseconds, so the 35 ms case must move it by exactly 35000000.
    // Overshooting to the next full 10 ms would fail here.
    EXPECT_EQ(clock.nanoTime() - before, c.waitedMs * 1000000);
    std::vector<int64_t> parks = sleeper.parks();
    // Only the first sleeps are compared. The 600 s cases make far more of them than the two
    // listed.
    ASSERT_GE(parks.size(), c.firstParksMs.size());
    for (size_t i = 0; i < c.firstParksMs.size(); ++i) {
      EXPECT_EQ(parks[i], c.firstParksMs[i] * 1000000) << i;
    }
    EXPECT_EQ(h.session().pendingCount(), 0u);
    EXPECT_EQ(h.session().sessionPendingBudget()->inUse(), 0);
  }
}

// While the clock stands still a wait goes on; the answer ends it at once.
TEST(IOSessionTest, AWaitOnStoppedTimeEndsWithTheAnswer) {
  FakeClock clock;
  // In frozen mode the sleeper records each sleep but leaves the clock alone, so time passes only
  // through advance().
  FakeSleeper sleeper(clock, FakeSleeper::Mode::kFrozen);
  SessionHarness h(clock, sleeper);
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(14), nullptr, 600000));
  auto waiter = std::async(std::launch::async, [&] { return h.session().getResponseLeaseByMsgId(14, 20); });
  ASSERT_TRUE(eventually([&] { return sleeper.parks().size() >= 3; }));  // it waits and looks again
  // 19 of the 20 ms have passed, so the time-out cannot be what ends the wait; only the answer
  // can.
  clock.advance(std::chrono::milliseconds(19));
  h.hostSend(answerTo(14));
  auto lease = waiter.get();
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->packet()->getDataStr(), R"({"a":"1"})");
}

TEST(IOSessionTest, SecondAnswerReplacesAnUnclaimedFirst) {
  SessionHarness h;
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(21), nullptr, 600000));
  h.hostSend(answerTo(21, R"({"n":1})"));
  h.hostSend(answerTo(21, R"({"n":2})"));
  // Both answers must be in before the claim, otherwise the wait could pick up the first one.
  ASSERT_TRUE(eventually([&] { return h.session().receivedPacketCounter().load() == 2; }));
  auto lease = h.session().getResponseLeaseByMsgId(21, 1000);
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->packet()->getDataStr(), R"({"n":2})");
  // Only the second answer's bytes are still held, so the replaced first answer has given its own
  // back.
  EXPECT_EQ(h.decoderBudget()->inUse(), lease->packet()->dataLength);
  lease->close();
  // After the claim id 21 is no longer pending, so a third answer is dropped and its bytes are
  // returned.
  h.hostSend(answerTo(21, R"({"n":3})"));
  EXPECT_TRUE(eventually([&] { return h.session().receivedPacketCounter().load() == 3; }));
  EXPECT_TRUE(eventually([&] { return h.decoderBudget()->inUse() == 0; }));
}

TEST(IOSessionTest, CallbackRunsOnceWhileASecondAnswerIsRefused) {
  SessionHarness h;
  std::atomic<int> calls{0};
  std::promise<void> release;
  // Holds the callback inside its first run, so that the second answer meets a request whose
  // callback has not finished yet.
  auto gate = release.get_future().share();
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(31), [&](const std::shared_ptr<MsgPacket>&) {
    ++calls;
    gate.wait();
  }, 600000));
  h.hostSend(answerTo(31));
  ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
  h.hostSend(answerTo(31));
  // The second answer has to be read before the gate opens. Later it would only meet a request
  // that is already done, which is a different case.
  ASSERT_TRUE(eventually([&] { return h.session().receivedPacketCounter().load() == 2; }));
  release.set_value();
  // Waits for the callback's request to be finished, since the callback refers to locals of this
  // test.
  EXPECT_TRUE(eventually([&] { return h.session().pendingCount() == 0; }));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(eventually([&] { return h.decoderBudget()->inUse() == 0; }));
}

TEST(IOSessionTest, CloseEndsWaitsAndRunsListenersOnce) {
  SessionHarness h;
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(41), nullptr, 600000));
  // A wait of 600 s would outlast the test, so a prompt end can only come from the close.
  auto waiter = std::async(std::launch::async,
                           [&] { return h.session().getResponseLeaseByMsgId(41, 600000) != nullptr; });
  std::atomic<int> before{0}, after{0};
  h.session().addCloseListener([&] { ++before; });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  h.session().close();
  // The second close must do nothing: the listener count below stays at 1.
  h.session().close();
  EXPECT_FALSE(waiter.get());
  // A listener added after the close runs at once on the calling thread, which is why its count
  // can be read without polling.
  h.session().addCloseListener([&] { ++after; });
  EXPECT_EQ(before.load(), 1);
  EXPECT_EQ(after.load(), 1);
  EXPECT_EQ(h.session().sessionPendingBudget()->inUse(), 0);
  EXPECT_FALSE(h.session().sendMsgIfOpen(request(42), nullptr, 600000));
  // A packet dispatched after the close is only released.
  bool released = false;
  h.session().dispatchIfOpen(std::make_shared<MsgPacket>(answerTo(42)), [&] { released = true; });
  EXPECT_TRUE(released);
}

TEST(IOSessionTest, LogLabel) {
  EXPECT_EQ(IOSession::normalize(std::string(128, 'a')), std::string(128, 'a'));
  // The limit of 128 applies after trimming: 131 characters shrink to 129, which is one too many
  // and gives no label at all.
  EXPECT_FALSE(IOSession::normalize(" " + std::string(129, 'a') + " "));
  EXPECT_FALSE(IOSession::normalize("   "));
  EXPECT_EQ(IOSession::normalize(" vaultkeep "), "vaultkeep");
  SessionHarness h;
  // Without a plug-in the message stays bare; no empty brackets are put in front.
  EXPECT_EQ(h.session().logPrefix("m"), "m");
  Plugin p;
  p.shortName = " tomeweaver ";
  h.session().setPlugin(p);
  EXPECT_EQ(h.session().logPrefix("m"), "[tomeweaver] m");
}

TEST(IOSessionTest, RefusedSendKeepsTheSessionOpen) {
  SessionHarness h;
  SystemProperties::set("nivra.plugin.socket.maxDataLengthBytes", "10");
  bool sent = h.session().sendMsgIfOpen(request(51, "\"" + std::string(20, 'z') + "\""), nullptr, 600000);
  // The property is process-wide, so it is cleared before the checks; a failing check then cannot
  // leave the small limit behind for other tests.
  SystemProperties::clear("nivra.plugin.socket.maxDataLengthBytes");
  EXPECT_FALSE(sent);
  EXPECT_FALSE(h.session().isClosed());
  EXPECT_EQ(h.session().pendingCount(), 0u);
  EXPECT_TRUE(h.session().sendMsgIfOpen(request(52), nullptr, 600000));
  auto got = h.nextSent();
  ASSERT_TRUE(got);
  // The first packet the host sees is 52, so nothing of the refused 51 was written and the stream
  // is still in step.
  EXPECT_EQ(got->msgId, 52);
}

// An answer that cannot be sent (larger than the data maximum) is replaced by a short
// error answer, so the host does not wait for one that never comes.
TEST(IOSessionTest, ARefusedAnswerIsReplacedByAShortErrorAnswer) {
  SessionHarness h;
  SystemProperties::set("nivra.plugin.socket.maxDataLengthBytes", "200");
  // 300 bytes against a limit of 200 refuse the answer. The replacement keeps the id and method of
  // the original, so the host can still match it to its request.
  h.session().sendMsg(ContentType::HTML, BodyValue::text(std::string(300, 'a')), "HTTP_METHOD", 61,
                      MsgPacketStatus::RESPONSE_SUCCESS);
  SystemProperties::clear("nivra.plugin.socket.maxDataLengthBytes");
  auto got = h.nextSent();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->msgId, 61);
  EXPECT_EQ(got->methodStr, "HTTP_METHOD");
  EXPECT_EQ(got->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(got->getDataStr(), IOSession::kRefusedAnswerPage);
  EXPECT_FALSE(h.session().isClosed());
}

// An answer larger than the data maximum is read past; its waiter ends without an
// answer (at the cleaner's next round) and later answers still arrive.
TEST(IOSessionTest, AnOversizedAnswerEndsItsWaitAlone) {
  // The limit is set only while the harness is built, yet it still applies to the answer sent much
  // later: the reading side keeps the value it started with.
  SystemProperties::set("nivra.plugin.socket.maxDataLengthBytes", "1000");
  FakeClock clock;
  FakeSleeper sleeper(clock, FakeSleeper::Mode::kFrozen);
  SessionHarness h(clock, sleeper);
  SystemProperties::clear("nivra.plugin.socket.maxDataLengthBytes");
  // big starts out holding a value, so finding it empty later proves that the call returned no
  // answer. small starts empty for the opposite check.
  std::optional<json::Json> big = json::Json::object(), small;
  std::thread bigAsker([&] {
    big = HostCalls(h.session())
              .getResponseSyncJson(BodyValue::json(json::Json::object()), ActionType::GET_WEBSITE);
  });
  auto first = h.nextSent();
  ASSERT_TRUE(first);
  // 2000 letters and two quotes make 2002 bytes, over the limit of 1000.
  h.hostSendBytes(testing::packetBytes(1, first->msgId, "GET_WEBSITE", 0,
                                       testing::bytesOf("\"" + std::string(2000, 'b') + "\"")));
  // No time passes: the wait ends at the cleaner's first round after the answer was
  // read past.
  ASSERT_TRUE(eventually([&] {
    // The round is repeated because the answer may not have been read past yet when the first one
    // runs. The clock is frozen, so the request's own time-out cannot be what removes it.
    ClearIdlMsgPacketRunnable::instance().run();
    return h.session().pendingCount() == 0;
  }));
  bigAsker.join();
  EXPECT_FALSE(big);
  std::thread smallAsker([&] {
    small = HostCalls(h.session())
                .getResponseSyncJson(BodyValue::json(json::Json::object()), ActionType::GET_WEBSITE);
  });
  auto second = h.nextSent();
  ASSERT_TRUE(second);
  // This answer is well below the limit and comes over the same connection. It is readable only if
  // the oversized one was skipped to exactly its end.
  h.hostSendBytes(testing::packetBytes(1, second->msgId, "GET_WEBSITE", 0, testing::bytesOf("{\"a\":1}")));
  smallAsker.join();
  ASSERT_TRUE(small);
  EXPECT_EQ((*small)["a"], 1);
  EXPECT_EQ(h.decoderBudget()->inUse(), 0);
}

// The oversized answer may be read past before anyone waits: the wait that begins
// afterwards must not push the request's expiry back out.
TEST(IOSessionTest, AnOversizedAnswerBeforeTheWaitStillEndsIt) {
  SystemProperties::set("nivra.plugin.socket.maxDataLengthBytes", "1000");
  FakeClock clock;
  FakeSleeper sleeper(clock, FakeSleeper::Mode::kFrozen);
  SessionHarness h(clock, sleeper);
  SystemProperties::clear("nivra.plugin.socket.maxDataLengthBytes");
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(81), nullptr, 600000));
  h.hostSendBytes(testing::packetBytes(1, 81, "GET_WEBSITE", 0,
                                       testing::bytesOf("\"" + std::string(2000, 'b') + "\"")));
  h.hostSend(answerTo(12345));  // read after the refused one
  // Packets are read in order and the refused one is counted too, so a count of 2 means the
  // oversized answer was dealt with before any wait began.
  ASSERT_TRUE(eventually([&] { return h.session().receivedPacketCounter().load() == 2; }));
  auto waiter = std::async(std::launch::async, [&] { return h.session().getResponseLeaseByMsgId(81, 1000); });
  // The wait has begun (or already ended, when the process's cleaner came first).
  ASSERT_TRUE(eventually([&] {
    return !sleeper.parks().empty() ||
           waiter.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  // No time passes: a cleaner's round expires the request all the same.
  EXPECT_TRUE(eventually([&] {
    ClearIdlMsgPacketRunnable::instance().run();
    return h.session().pendingCount() == 0;
  }));
  clock.advance(std::chrono::seconds(1));  // ends the wait either way
  EXPECT_FALSE(waiter.get());
}

// Nobody calls close() here: the failed write closes the session by itself, and its close
// listeners run once.
TEST(IOSessionTest, FailedWriteClosesTheSession) {
  SessionHarness h;
  std::atomic<int> closed{0};
  h.session().addCloseListener([&] { ++closed; });
  h.hostClose();
  // The first writes may still be buffered by the kernel; keep sending until one fails.
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    // Each try uses a new id, so no send replaces an earlier pending one.
    failed = !h.session().sendMsgIfOpen(request(100 + i), nullptr, 600000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(failed);
  EXPECT_TRUE(h.session().isClosed());
  EXPECT_EQ(closed.load(), 1);
}

TEST(IOSessionTest, WaitOnTheSelectorThreadEndsAtOnce) {
  SessionHarness h;
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(61), nullptr, 600000));
  bool got = true;
  std::thread([&] {
    // The mark is set on a thread made for this purpose, so the thread running the tests is not
    // taken for the selector thread.
    SelectorThread::markCurrent();
    got = h.session().getResponseLeaseByMsgId(61, 600000) != nullptr;
  }).join();
  EXPECT_FALSE(got);
  // The refused wait also takes its request out of the pending table, just as a wait that timed
  // out does.
  EXPECT_EQ(h.session().pendingCount(), 0u);
}

// Each id is sent before the next is drawn, so all of them are pending together. 100 stays below
// the limit of 128 pending requests.
TEST(IOSessionTest, MessageIdsAreNotReusedWhilePending) {
  SessionHarness h;
  std::set<int32_t> ids;
  for (int i = 0; i < 100; ++i) {
    int32_t id = h.session().nextMsgId();
    EXPECT_GE(id, 0);
    // Ids run from 0 to 2147483646; the largest 32-bit value is left out.
    EXPECT_LT(id, 2147483647);
    ASSERT_TRUE(h.session().sendMsgIfOpen(request(id), nullptr, 600000));
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100u);
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// Expiry is a duration on the session's monotonic clock: the cleaner's round after
// the time-out has passed expires the request; a jump of the wall clock does not.
TEST(IOSessionExpiryTest, ExpiryIsReportedOnlyWithoutAnAnswer) {
  testing::FakeClock clock;
  testing::FakeSleeper sleeper(clock, testing::FakeSleeper::Mode::kFrozen);
  testing::SessionHarness h(clock, sleeper);
  auto& cleaner = ClearIdlMsgPacketRunnable::instance();
  std::atomic<int> expiredUnanswered{0}, expiredAnswered{0}, callbacks{0};
  auto count = [&](const std::shared_ptr<MsgPacket>&) { ++callbacks; };
  // Requests 71 and 72 have the same 50 ms time-out and the same callback; only 72 gets an answer,
  // so the separate expiry counters tell the two apart.
  ASSERT_TRUE(h.session().sendMsgIfOpen(
      std::make_shared<MsgPacket>(BodyValue::json(json::Json::object()), ContentType::JSON,
                                  MsgPacketStatus::SEND_REQUEST, 71, "GET_WEBSITE"),
      count, 50, [&] { ++expiredUnanswered; }));
  ASSERT_TRUE(h.session().sendMsgIfOpen(
      std::make_shared<MsgPacket>(BodyValue::json(json::Json::object()), ContentType::JSON,
                                  MsgPacketStatus::SEND_REQUEST, 72, "GET_WEBSITE"),
      count, 50, [&] { ++expiredAnswered; }));
  h.hostSend(MsgPacket(BodyValue::json(json::Json::object()), ContentType::JSON,
                       MsgPacketStatus::RESPONSE_SUCCESS, 72, "GET_WEBSITE"));
  // The callback has run for 72 and only 71 is left. Without this the cleaner could meet 72 before
  // it was finished.
  ASSERT_TRUE(eventually([&] { return callbacks.load() == 1 && h.session().pendingCount() == 1; }));
  clock.jumpWallClock(std::chrono::hours(24));
  // 49 ms is one short of the time-out and the request stays; the extra millisecond further down
  // makes exactly 50, which is enough to expire it.
  clock.advance(std::chrono::milliseconds(49));
  cleaner.run();
  EXPECT_EQ(expiredUnanswered.load(), 0);
  EXPECT_EQ(h.session().pendingCount(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  cleaner.run();
  EXPECT_EQ(expiredUnanswered.load(), 1);
  EXPECT_EQ(expiredAnswered.load(), 0);
  // Expiry runs only the expiry handler; the answer callback is not called for a request that
  // never got one.
  EXPECT_EQ(callbacks.load(), 1);
  EXPECT_EQ(h.session().pendingCount(), 0u);
}

// A wait moves its request's expiry to the end of the wait: the cleaner leaves the
// request alone past its own time-out while someone still waits for the answer.
TEST(IOSessionExpiryTest, AWaitKeepsItsRequestFromExpiring) {
  testing::FakeClock clock;
  testing::FakeSleeper sleeper(clock, testing::FakeSleeper::Mode::kFrozen);
  testing::SessionHarness h(clock, sleeper);
  std::atomic<int> expired{0};
  ASSERT_TRUE(h.session().sendMsgIfOpen(request(73), nullptr, 50, [&] { ++expired; }));
  auto waiter = std::async(std::launch::async, [&] { return h.session().getResponseLeaseByMsgId(73, 1000); });
  // The wait must have begun before time moves on, since it is the wait that puts the expiry back.
  ASSERT_TRUE(eventually([&] { return !sleeper.parks().empty(); }));  // the wait has begun
  // 500 ms lies past the request's own 50 ms but within the wait's 1000 ms, so the cleaner may
  // remove the request only if the wait did not move its expiry.
  clock.advance(std::chrono::milliseconds(500));
  ClearIdlMsgPacketRunnable::instance().run();
  EXPECT_EQ(h.session().pendingCount(), 1u);
  h.hostSend(answerTo(73));
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(expired.load(), 0);
}

}  // namespace
}  // namespace nivra
