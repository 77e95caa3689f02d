// The host's side of one connection, against a program side played by the test over a
// real loopback connection: who answers which request, and that the reading goes on
// while answers take their time.
#include "testhost/host_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"
#include "protocol/testing/fake_session.h"
#include "protocol/testing/loopback.h"

namespace nivra::testhost {
namespace {

constexpr auto kWait = std::chrono::seconds(10);

// Answers "SLOW" requests only once released (counting those it holds), every other
// request at once; answersAtOnce says so.
class Responders {
 public:
  Answer answer(const RecordedPacket& request) {
    if (request.method == "SLOW") {
      std::unique_lock<std::mutex> lock(mu_);
      held_.insert(request.msgId);
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_ > 0; });
      --released_;
      held_.erase(request.msgId);
    }
    return Answer::json(json::Json{{"id", request.msgId}});
  }
  void release(int count) {
    std::lock_guard<std::mutex> lock(mu_);
    released_ += count;
    changed_.notify_all();
  }
  // Waits until exactly `count` requests are held.
  bool holding(size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, kWait, [&] { return held_.size() == count; });
  }
  // Waits until request `msgId` is held.
  bool holds(int32_t msgId) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, kWait, [&] { return held_.count(msgId) != 0; });
  }
  std::set<int32_t> held() {
    std::lock_guard<std::mutex> lock(mu_);
    return held_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::set<int32_t> held_;
  int released_ = 0;
};

class HostConnectionTest : public ::testing::Test {
 protected:
  HostConnectionTest()
      : pair_(testing::makeLoopbackPair()),
        log_(signal_),
        program_(pair_.local.get()),
        decoder_(executor_, SocketPacketMemoryBudget::forConnection()) {
    HostConnection::Context ctx;
    ctx.index = 1;
    ctx.log = &log_;
    ctx.signal = &signal_;
    ctx.responder = [this](HostConnection&, const RecordedPacket& r) { return responders_.answer(r); };
    ctx.answersAtOnce = [](const RecordedPacket& r) { return r.method != "SLOW"; };
    host_ = std::make_unique<HostConnection>(::dup(pair_.peer->fd()), std::move(ctx));
    host_->start();
    send("INIT_CONNECT", R"({"shortName":"t"})", 1);
    EXPECT_TRUE(answerOf(1));
  }
  ~HostConnectionTest() override {
    responders_.release(100);  // no answer stays held
    host_.reset();
    program_.releaseAll();
  }

  void send(const std::string& method, const std::string& body, int32_t msgId,
            MsgPacketStatus status = MsgPacketStatus::SEND_REQUEST) {
    MsgPacket p(BodyValue::json(json::parse(body)), ContentType::JSON, status, msgId, method);
    encoder_.doEncode(program_, p);
  }
  // The next packet the host sent; null on time-out.
  std::shared_ptr<MsgPacket> next() {
    if (!testing::decodeOne(decoder_, program_, *pair_.local, 10000)) return nullptr;
    return program_.packets.back();
  }
  // Whether the next packet is the success answer to `msgId`.
  ::testing::AssertionResult answerOf(int32_t msgId) {
    auto p = next();
    if (!p) return ::testing::AssertionFailure() << "no answer to " << msgId;
    if (p->msgId != msgId || p->status != MsgPacketStatus::RESPONSE_SUCCESS) {
      return ::testing::AssertionFailure() << "expected the answer to " << msgId << ", got "
                                           << p->toString();
    }
    return ::testing::AssertionSuccess();
  }

  testing::LoopbackPair pair_;
  ChangeSignal signal_;
  PacketLog log_;
  Responders responders_;
  testing::FakeCodecSession program_;
  testing::InlineExecutor executor_;
  SocketDecode decoder_;
  SocketEncode encoder_;
  std::unique_ptr<HostConnection> host_;
};

TEST_F(HostConnectionTest, QuickAnswersComeInRequestOrderWhileASlowOneIsHeld) {
  send("SLOW", "{}", 10);
  ASSERT_TRUE(responders_.holding(1));
  for (int32_t id = 11; id <= 30; ++id) send("QUICK", "{}", id);
  for (int32_t id = 11; id <= 30; ++id) ASSERT_TRUE(answerOf(id));
  responders_.release(1);
  EXPECT_TRUE(answerOf(10));
}

TEST_F(HostConnectionTest, FourRequestsAreAnsweredAtOnceTheFifthWaitsAndReadingGoesOn) {
  for (int32_t id = 10; id < 15; ++id) send("SLOW", "{}", id);
  ASSERT_TRUE(responders_.holding(4));
  // The host still reads: its own request gets the program's answer.
  std::optional<RecordedPacket> answer;
  std::thread asking([&] {
    answer = host_->request("PLUGIN_PROCESS_QUERY", ContentType::JSON,
                            BodyValue::json(json::Json::object()), kWait);
  });
  auto request = next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->methodStr, "PLUGIN_PROCESS_QUERY");
  send("PLUGIN_PROCESS_QUERY", R"({"alive":true})", request->msgId,
       MsgPacketStatus::RESPONSE_SUCCESS);
  asking.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->json()["alive"], true);
  // The fifth came before that answer, yet waits for one of the four.
  EXPECT_EQ(responders_.held(), (std::set<int32_t>{10, 11, 12, 13}));
  responders_.release(1);
  auto first = next();
  ASSERT_TRUE(first);
  ASSERT_TRUE(responders_.holds(14));
  responders_.release(4);
  std::set<int32_t> answered{first->msgId};
  for (int i = 0; i < 4; ++i) {
    auto p = next();
    ASSERT_TRUE(p);
    answered.insert(p->msgId);
  }
  EXPECT_EQ(answered, (std::set<int32_t>{10, 11, 12, 13, 14}));
}

}  // namespace
}  // namespace nivra::testhost
