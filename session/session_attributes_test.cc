#include "session/session_attributes.h"

#include <gtest/gtest.h>

#include "protocol/socket_decode.h"
#include "session/io_session.h"
#include "session/testing/session_harness.h"

namespace nivra {
namespace {

struct NoopController : Controller {
  using Controller::Controller;
  void index() {}
};

struct CountingConnect : IConnectHandler {
  int calls = 0;
  void handler(IOSession&) override { ++calls; }
};

ControllerClass controller(const std::string& name) {
  return ControllerClass::of<NoopController>(name, {{"index", &NoopController::index}});
}

// A reader holds the table it was handed; setting the attribute again swaps the
// whole table and leaves that reader's copy as it was.
TEST(SessionAttributesTest, TablesAreSharedAndSwappedWhole) {
  testing::SessionHarness h;
  IOSession& s = h.session();
  EXPECT_EQ(SessionAttributes::controllers(s), nullptr);
  SessionAttributes::setControllers(s, {controller("First")});
  auto first = SessionAttributes::controllers(s);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SessionAttributes::controllers(s), first);  // the same table, not a copy
  SessionAttributes::setControllers(s, {controller("Second"), controller("Third")});
  auto second = SessionAttributes::controllers(s);
  ASSERT_EQ(second->size(), 2u);
  EXPECT_EQ(second->at(0).name(), "Second");
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->at(0).name(), "First");
}

TEST(SessionAttributesTest, EachPartUnderItsName) {
  testing::SessionHarness h;
  IOSession& s = h.session();
  EXPECT_EQ(SessionAttributes::pluginAction(s), nullptr);
  EXPECT_EQ(SessionAttributes::services(s), nullptr);
  EXPECT_EQ(SessionAttributes::connectHandler(s), nullptr);
  SessionAttributes::setPluginAction(s, PluginActionClass{"Action", nullptr});
  SessionAttributes::setServices(s, {ServiceClass{"Named", ServiceDecl{"named"}, {}, {}, nullptr}});
  auto connect = std::make_shared<CountingConnect>();
  SessionAttributes::setConnectHandler(s, connect);
  EXPECT_TRUE(s.attributes().contains("_pluginClass"));
  EXPECT_TRUE(s.attributes().contains("_pluginServices"));
  EXPECT_TRUE(s.attributes().contains("_connectHandle"));
  EXPECT_EQ(SessionAttributes::pluginAction(s)->name, "Action");
  EXPECT_EQ(SessionAttributes::services(s)->at(0).service->value, "named");
  EXPECT_EQ(SessionAttributes::connectHandler(s), connect);
  // A value of another type under the name reads as absent.
  s.attributes().put(SessionAttributes::kActionClassList, std::vector<ControllerClass>{});
  EXPECT_EQ(SessionAttributes::controllers(s), nullptr);
  // The system table holds the connection's parts.
  EXPECT_NE(SessionAttributes::decoder(s), nullptr);
  EXPECT_FALSE(s.attributes().contains(SessionAttributes::kDecode));
}

}  // namespace
}  // namespace nivra
