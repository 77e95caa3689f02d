// The description pathscout registers with, built from its embedded files.
#include <gtest/gtest.h>

#include "embedded_resources.h"
#include "pathscout/application.h"
#include "session/nio_client.h"

namespace nivra::pathscout {
namespace {

// Lets the tests turn an argument list into a Startup and read the port and the Plugin description
// from it.
class PathscoutStartupTest : public ::testing::Test {
 protected:
  // Runs once before the first test, since the description is read from the embedded files.
  static void SetUpTestSuite() { installEmbeddedResources(); }

  static NioClient::Startup startup(const std::vector<std::string>& args) {
    return NioClient::startup(args, {});
  }
};

TEST_F(PathscoutStartupTest, DescriptionTextsComeFromPluginProperties) {
  Plugin plugin = startup({"8082", "ps-1"}).plugin;
  EXPECT_EQ(plugin.shortName, "pathscout");
  EXPECT_EQ(plugin.version, "4.0.27");
  EXPECT_EQ(plugin.name, "pathscout");
  EXPECT_EQ(plugin.indexPage, "index");
  EXPECT_EQ(plugin.desc, "检查站点公开页面的 SEO、静态资源、开放接口和运行状态");
  // The author is optional, so it must be set before it is dereferenced; its text is not compared.
  ASSERT_TRUE(plugin.author);
  EXPECT_FALSE(plugin.author->empty());
  EXPECT_EQ(plugin.paths, (std::vector<std::string>{"surface", "surfaceAction"}));
  EXPECT_TRUE(plugin.actions.empty());
  EXPECT_TRUE(plugin.dependentService.empty());
  // The bundle named by the embedded asset manifest.
  EXPECT_EQ(plugin.cacheableStaticPaths, (std::vector<std::string>{"/static/js/main.d9b14c85.js"}));
}

TEST_F(PathscoutStartupTest, NoPreviewImageNoServicesNoCapabilities) {
  Plugin plugin = startup({"8082", "ps-1"}).plugin;
  EXPECT_EQ(plugin.previewImageBase64, "");
  EXPECT_TRUE(plugin.services.empty());
  EXPECT_TRUE(plugin.capabilities.empty());
}

// The first argument is the port, the second the plugin id.
TEST_F(PathscoutStartupTest, PortAndInstanceIdFromTheArguments) {
  NioClient::Startup s = startup({"8082", "ps-1"});
  EXPECT_EQ(s.port, 8082);
  EXPECT_EQ(s.plugin.id, "ps-1");
}

TEST_F(PathscoutStartupTest, OneArgumentGivesThePortAndARandomId) {
  NioClient::Startup s = startup({"8082"});
  EXPECT_EQ(s.port, 8082);
  // Stops here when no id was made, as the next line dereferences it. The id is random, so its
  // length is compared and not its text.
  ASSERT_TRUE(s.plugin.id);
  EXPECT_EQ(s.plugin.id->size(), 36u);
}

TEST_F(PathscoutStartupTest, WithoutArgumentsPort9090) {
  EXPECT_EQ(startup({}).port, 9090);
}

TEST_F(PathscoutStartupTest, ControllerHasTheFourWebActions) {
  auto controllers = Application::controllers();
  // Fatal on a mismatch, because controllers[0] is used below.
  ASSERT_EQ(controllers.size(), 1u);
  EXPECT_EQ(controllers[0].name(), "PathScoutController");
  for (const char* name : {"index", "json", "surface", "surfaceAction"}) {
    EXPECT_NE(controllers[0].findAction(name), nullptr) << name;
  }
  // An unknown name gives a null action, not an error.
  EXPECT_EQ(controllers[0].findAction("check"), nullptr);
}

TEST_F(PathscoutStartupTest, PluginActionCanBeMade) {
  auto instance = Application::pluginAction().factory();
  // Without an instance the calls below would dereference null. They pass when neither throws.
  ASSERT_TRUE(instance);
  instance->install();
  instance->uninstall();
}

}  // namespace
}  // namespace nivra::pathscout
