/*
 * Exercises the client in two ways. Most tests call the static start-up functions and compare the
 * resulting description, without opening a connection. The last two run connectServer in full, one
 * against a small host thread on loopback and one against a port with no listener, using an exit
 * hook to count endings instead of losing the test process. That hook and the installed resources
 * are shared by the whole process, so tests must put them back.
 */
#include "session/nio_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "embedded_resources.h"
#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"
#include "protocol/testing/fake_session.h"
#include "protocol/testing/loopback.h"
#include "session/render.h"

namespace nivra {
namespace {

using testing::errorOf;

// Gives ServiceClass::of a type to work with; these tests never dispatch a packet to it.
struct NoService : IPluginService {
  void handle(IOSession&, const std::shared_ptr<MsgPacket>&) override {}
};

class NioClientTest : public ::testing::Test {
 protected:
  // Runs before each test, which also restores the files after the test that installs an empty
  // set.
  void SetUp() override { installEmbeddedResources(); }
};

TEST_F(NioClientTest, DescriptionFromTheEmbeddedFiles) {
  auto s = NioClient::startup({"8081", "abc"}, {});
  const Plugin& p = s.plugin;
  EXPECT_EQ(s.port, 8081);
  EXPECT_EQ(p.id, "abc");
  EXPECT_EQ(p.shortName, "sample");
  EXPECT_EQ(p.name, "示例");
  EXPECT_EQ(p.paths, (std::vector<std::string>{"surface", "surfaceAction"}));
  EXPECT_TRUE(p.actions.empty());
  EXPECT_TRUE(p.dependentService.empty());
  EXPECT_EQ(p.previewImageBase64, "");
  EXPECT_EQ(p.cacheableStaticPaths,
            (std::vector<std::string>{"/static/app.css", "/static/js/main.1158058a.js",
                                      "/static/css/main.css"}));
  std::string text = json::toText(p);
  // An empty list must be written as an empty array, not left out of the text sent to the host.
  EXPECT_NE(text.find(R"("actions":[])"), std::string::npos);
}

TEST_F(NioClientTest, PortAndInstanceIdFromTheArguments) {
  auto none = NioClient::startup({}, {});
  auto again = NioClient::startup({}, {});
  EXPECT_EQ(none.port, 9090);
  // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens. Two starts without an id
  // must also differ from each other.
  EXPECT_EQ(none.plugin.id->size(), 36u);
  EXPECT_NE(none.plugin.id, again.plugin.id);
  auto one = NioClient::startup({"8081"}, {});
  EXPECT_EQ(one.port, 8081);
  EXPECT_EQ(one.plugin.id->size(), 36u);
  EXPECT_EQ(errorOf([] { NioClient::startup({"abc"}, {}); }), "For input string: \"abc\"");
}

TEST_F(NioClientTest, CapabilitiesFromTheDeclarations) {
  CapabilityDecl cap;
  cap.key = "backup.run";
  cap.type = "action";
  cap.riskLevel = "high";
  cap.readOnly = true;
  cap.requiresConfirmation = true;
  cap.exposure = {"console", "agent"};
  cap.channel = "ops";
  cap.timeoutSeconds = 30;
  ScheduledCapabilityDecl sched;
  sched.key = "backup.run";
  sched.defaultCron = "0 2 * * *";
  sched.timezone = "Asia/Shanghai";
  sched.timeoutSeconds = 600;
  sched.concurrency = 1;
  // Covers the four combinations of declarations. All four service names are listed, but the last
  // service declares no capability, so only three entries result, in the order of the services.
  std::vector<ServiceClass> services = {
      ServiceClass::of<NoService>("Both", ServiceDecl{"backup"}, cap, sched),
      ServiceClass::of<NoService>("OnlyScheduled", ServiceDecl{"drill"}, std::nullopt,
                                  ScheduledCapabilityDecl{"drill.run", "", "", "0 3 * * 0", "", 1800, 1}),
      ServiceClass::of<NoService>("OnlyCapability", ServiceDecl{"plain"}, cap),
      ServiceClass::of<NoService>("None", ServiceDecl{"none"}),
  };
  auto s = NioClient::startup({"1", "inst"}, services);
  ASSERT_EQ(s.plugin.capabilities.size(), 3u);
  EXPECT_EQ(s.plugin.services, (std::vector<std::string>{"backup", "drill", "plain", "none"}));
  // Both declarations are merged: the risk and the read-only flag come from cap, the rest from
  // sched. The timeout is therefore 600 and not 30, and the channel "ops" is gone.
  const auto& both = s.plugin.capabilities[0];
  EXPECT_EQ(both.type, "scheduled");
  EXPECT_EQ(both.exposure, (std::vector<std::string>{"scheduler"}));
  EXPECT_EQ(both.riskLevel, "high");
  EXPECT_EQ(both.readOnly, true);
  EXPECT_EQ(both.timeoutSeconds, 600);
  EXPECT_EQ(both.defaultCron, "0 2 * * *");
  EXPECT_FALSE(both.channel);
  EXPECT_EQ(both.pluginId, "inst");
  EXPECT_EQ(both.pluginName, "sample");
  // Without a capability declaration the risk falls back to "low" and both flags to false.
  const auto& scheduled = s.plugin.capabilities[1];
  EXPECT_EQ(scheduled.riskLevel, "low");
  EXPECT_EQ(scheduled.readOnly, false);
  EXPECT_EQ(scheduled.requiresConfirmation, false);
  const auto& plain = s.plugin.capabilities[2];
  EXPECT_EQ(plain.type, "action");
  EXPECT_EQ(plain.exposure, (std::vector<std::string>{"console", "agent"}));
  EXPECT_EQ(plain.channel, "ops");
  EXPECT_FALSE(plain.defaultCron);

  // cap still has "backup.run", so the two keys now disagree and start-up must fail, naming the
  // class.
  sched.key = "other";
  EXPECT_EQ(errorOf([&] {
              NioClient::startup({}, {ServiceClass::of<NoService>("Mismatch", ServiceDecl{"x"}, cap, sched)});
            }),
            "@Capability key must equal @ScheduledCapability key in Mismatch");
  EXPECT_EQ(errorOf([&] {
              NioClient::startup({}, {ServiceClass::of<NoService>("Bare", std::nullopt)});
            }),
            "forget add @Service in the Class Bare");
}

TEST_F(NioClientTest, CacheablePathNormalisation) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  } cases[] = {
      {"static/app.css?v=3#top", "/static/app.css"},
      {"./static/js/main.js", "/static/js/main.js"},
      {"/assets/x.js", std::nullopt},
      {"./index.html", std::nullopt},
      {"  ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NioClient::normalizeCacheableStaticPath(c.in), c.out);
  EXPECT_EQ(NioClient::commaList(std::string("/")), (std::vector<std::string>{"/"}));
  EXPECT_TRUE(NioClient::commaList(std::string("")).empty());
}

TEST_F(NioClientTest, MissingDescriptionStopsTheStart) {
  // Leaves no embedded files at all, so start-up fails at the first one it requires.
  Resources::install(nullptr, 0);
  EXPECT_EQ(errorOf([] { NioClient::startup({}, {}); }),
            "not found properties file /plugin.properties");
}

// A host that accepts one connection, answers the registration and hangs up.
TEST_F(NioClientTest, RegistersAndExitsWhenTheHostHangsUp) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the system pick a free one; getsockname reads it back for the
  // client.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);

  // Written by the host thread and read here only after join, so it needs no lock.
  std::shared_ptr<MsgPacket> registration;
  std::thread host([&] {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    SocketChannel channel(fd);
    testing::FakeCodecSession session(&channel);
    testing::InlineExecutor ex;
    SocketDecode decoder(ex, std::make_shared<SocketPacketMemoryBudget>(1 << 20));
    // If decoding fails, registration stays null and the host still hangs up, so the client's loop
    // ends and the test fails at its assertion rather than hanging.
    if (testing::decodeOne(decoder, session, channel)) registration = session.packets.at(0);
    if (registration) {
      MsgPacket answer(BodyValue::json(json::Json{{"runType", "BLOG"}}), ContentType::JSON,
                       MsgPacketStatus::RESPONSE_SUCCESS, registration->msgId, "INIT_CONNECT");
      SocketEncode().doEncode(session, answer);
    }
    // Leaves the client time to handle the answer before the connection drops.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    channel.close();
    session.releaseAll();
  });
  // Atomic because exitPlugin may be called from a thread other than this one.
  std::atomic<int> exits{0};
  NioClient::setExitForTests([&](int status) {
    EXPECT_EQ(status, 0);
    ++exits;
  });
  NioClient client(nullptr, std::make_shared<SimpleTemplateRender>());
  // Blocks until the host hangs up, and comes back only because the hook is set.
  client.connectServer({std::to_string(port), "instance-1"}, {}, PluginActionClass{}, {});
  host.join();
  ::close(listener);
  // The hook refers to the local counter, so it is removed before the first ASSERT that could
  // leave the test early. The join comes earlier for a like reason: destroying a joinable thread
  // ends the process.
  NioClient::setExitForTests(nullptr);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->methodStr, "INIT_CONNECT");
  EXPECT_EQ(registration->status, MsgPacketStatus::SEND_REQUEST);
  auto description = json::parse(registration->getDataStr());
  EXPECT_EQ(description["id"], "instance-1");
  EXPECT_EQ(description["shortName"], "sample");
  EXPECT_EQ(exits.load(), 1);
}

TEST_F(NioClientTest, RefusedConnectionExitsOnce) {
  std::atomic<int> exits{0};
  NioClient::setExitForTests([&](int) { ++exits; });
  NioClient client(nullptr, std::make_shared<SimpleTemplateRender>());
  // The connect error is caught inside the client and turned into a single exit, so nothing is
  // thrown here.
  client.connectServer({"1", "x"}, {}, PluginActionClass{}, {});  // nothing listens on port 1
  NioClient::setExitForTests(nullptr);
  EXPECT_EQ(exits.load(), 1);
}

}  // namespace
}  // namespace nivra
