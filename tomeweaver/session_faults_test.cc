// The framework under faults, through the real tomeweaver program and the stand-in
// host: a host that stops reading, a reset connection, a refused registration, and
// the end of the process (host hang-up, SIGTERM) while received files wait in the
// queue. Each way out leaves an honest log and nothing behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "protocol/testing/packet_bytes.h"
#include "session/base/io_util.h"
#include "testhost/test_host.h"
#include "testhost/testing/program_checks.h"

namespace nivra::tomeweaver {
namespace {

namespace fs = std::filesystem;
using testhost::TestHost;

constexpr auto kWait = testhost::kProgramWait;

class SessionFaultsTest : public ::testing::Test {
 protected:
  void launch() {
    tmp_ = host_.dataDir() + "/program-tmp";
    fs::create_directories(tmp_);
    host_.launch(TOMEWEAVER_PROGRAM, "tomeweaver-faults", {}, {{"TMPDIR", tmp_}});
    ASSERT_TRUE(host_.waitForRegistration(kWait)) << host_.programStderr();
  }

  // Everything the program logged.
  std::string log() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(host_.scratchDir() + "/log", ec)) {
      all += IOUtil::readFile(e.path().string());
    }
    return all;
  }

  std::vector<std::string> receivedFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(tmp_, ec)) out.push_back(e.path().string());
    return out;
  }

  // Four saves the host never confirms: the four message handlers wait 15 s each.
  void occupyEveryHandler() {
    host_.script("SET_WEBSITE", testhost::Answer::silence());
    HttpRequestInfo save;
    save.uri = "/update.action";
    save.httpMethod = HttpMethod::POST;
    save.userId = 1;
    save.userName = "admin";
    save.param = json::StringMap<std::vector<std::string>>{{"mainColor", {"#722ed1"}}};
    uint64_t before = host_.lastSeq();
    for (int i = 0; i < 4; ++i) host_.send("HTTP_METHOD", ContentType::JSON, BodyValue::record(save));
    ASSERT_TRUE(host_.waitFor([&] {
      int n = 0;
      for (const auto& p : host_.received("SET_WEBSITE")) n += p.seq > before;
      return n == 4;
    }, kWait));
  }

  // FILE packets that wait in the handlers' queue, each a received file on disk.
  void queueFiles(int count) {
    std::string source = host_.dataDir() + "/upload.bin";
    std::ofstream(source, std::ios::binary) << std::string(200000, 'u');
    for (int i = 0; i < count; ++i) host_.send("HTTP_FILE", ContentType::FILE, BodyValue::file(source));
    ASSERT_TRUE(host_.waitFor([&] { return receivedFiles().size() >= 2u * count; }, kWait))
        << receivedFiles().size();
  }

  TestHost host_;
  std::string tmp_;
};

TEST_F(SessionFaultsTest, AHostThatStopsReadingIsLoggedBeforeTheSessionCloses) {
  launch();
  host_.pauseReading(true);
  HttpRequestInfo bundle;
  bundle.uri = "/static/js/main.e9664409.js";
  bundle.httpMethod = HttpMethod::GET;
  for (int i = 0; i < 1000 && host_.running(); ++i) {
    host_.send("HTTP_FILE", ContentType::JSON, BodyValue::record(bundle));
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  auto status = host_.waitForExit(std::chrono::seconds(30));
  ASSERT_TRUE(status) << "still running with a host that reads nothing";
  EXPECT_TRUE(status->success()) << status->text();
  std::string text = log();
  size_t failed = text.find("SEVERE [tomeweaver] Unable to send plugin message");
  size_t closed = text.find("INFO Plugin session closed");
  ASSERT_NE(failed, std::string::npos) << text;
  ASSERT_NE(closed, std::string::npos) << text;
  EXPECT_LT(failed, closed);
  EXPECT_NE(text.find("Socket write exceeded the 5000 ms deadline"), std::string::npos);
}

// A request larger than the data maximum is read past and answered with its error;
// the program goes on.
TEST_F(SessionFaultsTest, AnOversizedRequestFailsAloneAndTheProgramGoesOn) {
  launch();
  // Our own encoder refuses such a body, so the packet is written by hand.
  std::string body = R"({"uri":"/13.html","header":{"X-Pad":")" + std::string(33u << 20, 'p') + "\"}}";
  host_.sendRaw(testing::packetBytes(0, 4242, "HTTP_METHOD", 0, testing::bytesOf(body)));
  auto answer = host_.waitForPacket(
      [](const testhost::RecordedPacket& p) { return p.received() && p.msgId == 4242; }, kWait);
  ASSERT_TRUE(answer) << host_.programStderr();
  EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_EQ(answer->contentType, ContentType::HTML);
  EXPECT_NE(log().find("Refused HTTP_METHOD packet"), std::string::npos);
  EXPECT_NE(log().find("Invalid JSON socket packet data length: 346"), std::string::npos) << log();
  testhost::expectProbeAnsweredWithEmptyBytes(host_);
  EXPECT_TRUE(host_.running());
}

TEST_F(SessionFaultsTest, AResetConnectionIsLoggedAsAnError) {
  launch();
  host_.reset();
  auto status = host_.waitForExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  std::string text = log();
  EXPECT_NE(text.find("SEVERE"), std::string::npos) << text;
  EXPECT_NE(text.find("Connection reset by peer"), std::string::npos) << text;
  EXPECT_EQ(text.find("Plugin session closed"), std::string::npos) << text;
}

TEST_F(SessionFaultsTest, ARefusedRegistrationEndsTheProgram) {
  host_.script("INIT_CONNECT", testhost::Answer::error());
  launch();
  auto status = host_.waitForExit(kWait);
  ASSERT_TRUE(status) << "a program the host refused stays connected";
  EXPECT_TRUE(status->success()) << status->text();
  std::string text = log();
  EXPECT_NE(text.find("SEVERE"), std::string::npos) << text;
  EXPECT_NE(text.find("The host refused the registration (INIT_CONNECT RESPONSE_ERROR)"),
            std::string::npos)
      << text;
}

TEST_F(SessionFaultsTest, QueuedFilesAreDeletedWhenTheHostHangsUp) {
  launch();
  occupyEveryHandler();
  queueFiles(3);
  host_.close();
  auto status = host_.waitForExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  EXPECT_EQ(receivedFiles(), std::vector<std::string>{});
}

TEST_F(SessionFaultsTest, FilesOfAKilledRunAreSweptAtTheNextStart) {
  launch();
  occupyEveryHandler();
  queueFiles(3);
  host_.kill();  // kill -9: nothing of ours runs
  std::vector<std::string> left = receivedFiles();
  ASSERT_EQ(left.size(), 6u) << ::testing::PrintToString(left);
  std::vector<std::string> dirs;
  for (const auto& e : fs::directory_iterator(tmp_)) dirs.push_back(e.path().string());
  // One made just now is left alone (its owner may not hold it yet): these are older.
  for (const std::string& dir : dirs) {
    fs::last_write_time(dir, fs::last_write_time(dir) - std::chrono::minutes(2));
  }
  fs::create_directory(tmp_ + "/nivra-plugin-file-other-name");  // not a name we make
  launch();
  const std::vector<std::string> theirs{tmp_ + "/nivra-plugin-file-other-name"};
  EXPECT_TRUE(host_.waitFor([&] { return receivedFiles() == theirs; }, kWait))
      << ::testing::PrintToString(receivedFiles());
  EXPECT_TRUE(host_.waitFor([&] {
    std::string text = log();
    return std::all_of(dirs.begin(), dirs.end(), [&](const std::string& dir) {
      return text.find("Removed " + dir + ", left behind by an earlier run") != std::string::npos;
    });
  }, kWait)) << log();
}

TEST_F(SessionFaultsTest, SigtermEndsTheProgramCleanly) {
  launch();
  occupyEveryHandler();
  queueFiles(3);
  ASSERT_EQ(::kill(host_.pid(), SIGTERM), 0);
  auto status = host_.waitForExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();
  EXPECT_EQ(receivedFiles(), std::vector<std::string>{});
  EXPECT_NE(log().find("INFO Plugin stopping on SIGTERM"), std::string::npos) << log();
}

}  // namespace
}  // namespace nivra::tomeweaver
