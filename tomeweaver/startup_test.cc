// The description tomeweaver registers with, built from its embedded files.
#include <gtest/gtest.h>

#include <algorithm>

#include "embedded_resources.h"
#include "session/base/resources.h"
#include "session/nio_client.h"
#include "tomeweaver/application.h"
#include "tomeweaver/tome_weaver_client_action_handler.h"

namespace nivra::tomeweaver {
namespace {

// The embedded files are process-wide state, so they are installed once before the first test of
// the suite; the description tests and the direct Resources::find calls both rely on that.
class TomeweaverStartupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { installEmbeddedResources(); }

  static NioClient::Startup startup(const std::vector<std::string>& args) {
    return NioClient::startup(args, {});
  }
};

TEST_F(TomeweaverStartupTest, DescriptionTextsComeFromPluginProperties) {
  Plugin plugin = startup({"8083", "tw-1"}).plugin;
  EXPECT_EQ(plugin.shortName, "tomeweaver");
  EXPECT_EQ(plugin.version, "4.0.118");
  EXPECT_EQ(plugin.name, "tomeweaver");
  EXPECT_EQ(plugin.indexPage, "index");
  EXPECT_EQ(plugin.desc, "将已选文章整理为带目录的聚合页，适合系列文章和文档目录");
  EXPECT_EQ(plugin.paths, std::vector<std::string>{"/"});
  EXPECT_TRUE(plugin.actions.empty());
  EXPECT_TRUE(plugin.dependentService.empty());
  EXPECT_TRUE(plugin.services.empty());
  EXPECT_TRUE(plugin.capabilities.empty());
}

TEST_F(TomeweaverStartupTest, PreviewImageIsTheEmbeddedSvgAsADataUri) {
  Plugin plugin = startup({"8083", "tw-1"}).plugin;
  ASSERT_TRUE(plugin.previewImageBase64);
  const std::string prefix = "data:image/svg+xml;base64,";
  // Searching backwards from position 0 can match only at the very start, so this is a starts-with
  // check.
  ASSERT_EQ(plugin.previewImageBase64->rfind(prefix, 0), 0u);
  EXPECT_EQ(plugin.previewImageBase64->find_first_of(" \r\n"), std::string::npos);
  // The SVG's size fixes the length of the encoded part, padding included: 10 bytes would give (10
  // + 2) / 3 * 4 = 16 characters.
  auto svg = Resources::find("/preview-image.svg");
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("width=\"512\" height=\"512\""), std::string::npos);
  // Base64 of n bytes takes 4 * ceil(n / 3) characters.
  EXPECT_EQ(plugin.previewImageBase64->size() - prefix.size(), (svg->size() + 2) / 3 * 4);
}

TEST_F(TomeweaverStartupTest, PortAndInstanceIdFromTheArguments) {
  NioClient::Startup s = startup({"8083", "tw-1"});
  EXPECT_EQ(s.port, 8083);
  EXPECT_EQ(s.plugin.id, "tw-1");
}

TEST_F(TomeweaverStartupTest, WithoutArgumentsPort9090AndARandomId) {
  NioClient::Startup s = startup({});
  EXPECT_EQ(s.port, 9090);
  ASSERT_TRUE(s.plugin.id);
  // The id is random, so the test can pin its length but not its value.
  EXPECT_EQ(s.plugin.id->size(), 36u);
}

TEST_F(TomeweaverStartupTest, OwnDispatcherAndConnectHandler) {
  auto handler = Application::actionHandler();
  // The cast yields null for the framework's plain ClientActionHandler, so this fails if the
  // program's own routing is no longer installed.
  EXPECT_NE(dynamic_cast<TomeWeaverClientActionHandler*>(handler.get()), nullptr);
  EXPECT_TRUE(Application::connectHandler());
}

TEST_F(TomeweaverStartupTest, ControllerWithItsFourActions) {
  auto controllers = Application::controllers();
  // The assertion stops the test here when the list is empty, before controllers[0] is read.
  ASSERT_EQ(controllers.size(), 1u);
  EXPECT_EQ(controllers[0].name(), "TomeWeaverController");
  for (const char* action : {"index", "json", "update", "widget"}) {
    EXPECT_NE(controllers[0].findAction(action), nullptr) << action;
  }
  // A name missing from the table in controllerClass() must not be reachable as a web action.
  EXPECT_EQ(controllers[0].findAction("renderErrorMessage"), nullptr);
}

TEST_F(TomeweaverStartupTest, EmbeddedPageFilesAgreeOnTheBundle) {
  // The bundle name carries a build-specific part, so a new front-end build means changing it
  // here, in the lookup below and in the cacheable path test together.
  const std::string bundle = "./static/js/main.e9664409.js";
  auto shell = Resources::find("/templates/index.html");
  auto manifest = Resources::find("/templates/asset-manifest.json");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(manifest);
  EXPECT_NE(shell->find("src=\"" + bundle + "\""), std::string::npos);
  EXPECT_NE(manifest->find("\"" + bundle + "\""), std::string::npos);
  EXPECT_TRUE(Resources::find("/templates/static/js/main.e9664409.js"));
  // An absent file turns into an empty string and fails the comparison, where dereferencing the
  // empty optional would be undefined.
  EXPECT_EQ(Resources::find("/templates/403.html").value_or(""), "403");
  EXPECT_TRUE(Resources::find("/widget.ftl"));
}

TEST_F(TomeweaverStartupTest, CacheableStaticPathsComeFromTheManifest) {
  Plugin plugin = startup({"8083", "tw-1"}).plugin;
  // The manifest writes "./static/js/..." while the description must list "/static/js/...",
  // without the dot and without the /templates folder.
  EXPECT_NE(std::find(plugin.cacheableStaticPaths.begin(), plugin.cacheableStaticPaths.end(),
                      "/static/js/main.e9664409.js"),
            plugin.cacheableStaticPaths.end());
}

TEST_F(TomeweaverStartupTest, PluginActionCanBeMade) {
  auto instance = Application::pluginAction().factory();
  ASSERT_TRUE(instance);
  // Starting must simply return; an exception here fails the test.
  instance->start();
}

}  // namespace
}  // namespace nivra::tomeweaver
