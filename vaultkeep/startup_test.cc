// The description vaultkeep registers with, built from its embedded files and the
// parts its entry point hands to the client.
#include <gtest/gtest.h>

#include "embedded_resources.h"
#include "session/action_handler.h"
#include "session/base/resources.h"
#include "session/base/security.h"
#include "session/nio_client.h"
#include "vaultkeep/application.h"
#include "vaultkeep/restore_drill_capability_service.h"

namespace nivra::vaultkeep {
namespace {

// The fixture holds no per-test state: each test builds its own startup description, and the only
// thing shared is the set of embedded files installed once for the suite.
class VaultkeepStartupTest : public ::testing::Test {
 protected:
  // Has to run before any test body, because the bundle test looks its files up through
  // Resources::find.
  static void SetUpTestSuite() { installEmbeddedResources(); }

  // The arguments are positional, first the port and then the instance id; an empty list selects
  // the defaults. The services come from Application::services(), so the tests see the
  // application's own list and not a copy that could drift.
  static NioClient::Startup startup(const std::vector<std::string>& args) {
    return NioClient::startup(args, Application::services());
  }
};

TEST_F(VaultkeepStartupTest, DescriptionTextsComeFromPluginProperties) {
  Plugin plugin = startup({"8081", "vk-1"}).plugin;
  EXPECT_EQ(plugin.shortName, "vaultkeep");
  EXPECT_EQ(plugin.version, "4.0.131");
  EXPECT_EQ(plugin.indexPage, "index");
  EXPECT_EQ(plugin.desc, "导出 MySQL 数据库备份文件，支持手动、定时、本地保留、站点导出和私有存储同步");
  // ASSERT rather than EXPECT, so that an unset name ends the test before the dereference on the
  // next line.
  ASSERT_TRUE(plugin.name);
  EXPECT_FALSE(plugin.name->empty());
  ASSERT_TRUE(plugin.author);
  EXPECT_FALSE(plugin.author->empty());
  EXPECT_TRUE(plugin.paths.empty());
  EXPECT_TRUE(plugin.actions.empty());
  EXPECT_TRUE(plugin.dependentService.empty());
}

TEST_F(VaultkeepStartupTest, PreviewImageIsAPngDataUri) {
  Plugin plugin = startup({"8081", "vk-1"}).plugin;
  ASSERT_TRUE(plugin.previewImageBase64);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test: it
  // yields 0 on a match and npos otherwise.
  EXPECT_EQ(plugin.previewImageBase64->rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  // Base64 encoders often wrap their output; a single space or line break inside the URI fails
  // here.
  EXPECT_EQ(plugin.previewImageBase64->find_first_of(" \r\n"), std::string::npos);
}

TEST_F(VaultkeepStartupTest, PortAndInstanceIdFromTheArguments) {
  NioClient::Startup s = startup({"8081", "vk-1"});
  EXPECT_EQ(s.port, 8081);
  EXPECT_EQ(s.plugin.id, "vk-1");
}

TEST_F(VaultkeepStartupTest, WithoutArgumentsPort9090AndARandomId) {
  NioClient::Startup first = startup({});
  NioClient::Startup second = startup({});
  EXPECT_EQ(first.port, 9090);
  // The id is random, so the test can fix only its length and the fact that two startups get
  // different ones.
  ASSERT_TRUE(first.plugin.id);
  EXPECT_EQ(first.plugin.id->size(), 36u);
  EXPECT_NE(first.plugin.id, second.plugin.id);
}

TEST_F(VaultkeepStartupTest, ANonNumericPortFailsStartup) {
  // A port that is present but unreadable must not fall back to the 9090 used when it is absent.
  // Any exception type passes.
  EXPECT_ANY_THROW(startup({"abc", "vk-1"}));
}

TEST_F(VaultkeepStartupTest, BothServicesAreListed) {
  Plugin plugin = startup({"8081", "vk-1"}).plugin;
  // Vector equality also checks the order: backup first, drill second. The capability tests below
  // index by the same order.
  EXPECT_EQ(plugin.services,
            (std::vector<std::string>{"vaultKeep.backup", "vaultKeep.restoreDrill"}));
}

TEST_F(VaultkeepStartupTest, ScheduledBackupCapability) {
  Plugin plugin = startup({"8081", "vk-1"}).plugin;
  // Guards the indexing below, which would be undefined on an empty list.
  ASSERT_EQ(plugin.capabilities.size(), 2u);
  // The reference points into the local plugin. Binding it straight to
  // startup(...).plugin.capabilities[0] would leave it dangling once the temporary is gone.
  const PluginCapability& c = plugin.capabilities[0];
  EXPECT_EQ(c.pluginId, "vk-1");
  EXPECT_EQ(c.pluginName, "vaultkeep");
  EXPECT_EQ(c.key, "vaultKeep.backup");
  EXPECT_EQ(c.serviceName, "vaultKeep.backup");
  EXPECT_EQ(c.type, "scheduled");
  EXPECT_EQ(c.label, "执行数据库备份");
  EXPECT_EQ(c.description, "导出 MySQL 备份文件；产生新文件时同步到私有存储。");
  EXPECT_EQ(c.exposure, std::vector<std::string>{"scheduler"});
  EXPECT_EQ(c.riskLevel, "medium");
  EXPECT_EQ(c.readOnly, false);
  EXPECT_EQ(c.requiresConfirmation, false);
  // Ten minutes for a backup; the restore drill gets 1800 seconds, half an hour.
  EXPECT_EQ(c.timeoutSeconds, 600);
  EXPECT_EQ(c.concurrency, 1);
  EXPECT_EQ(c.enabled, true);
  EXPECT_FALSE(c.channel);
  EXPECT_FALSE(c.legacy);
  EXPECT_FALSE(c.generated);
  // Cron fields are minute, hour, day of month, month and weekday, so this is 02:00 every day,
  // read in the time zone checked next.
  EXPECT_EQ(c.defaultCron, "0 2 * * *");
  EXPECT_EQ(c.timezone, "Asia/Shanghai");
}

TEST_F(VaultkeepStartupTest, ScheduledRestoreDrillCapability) {
  Plugin plugin = startup({"8081", "vk-1"}).plugin;
  ASSERT_EQ(plugin.capabilities.size(), 2u);
  const PluginCapability& c = plugin.capabilities[1];
  EXPECT_EQ(c.pluginId, "vk-1");
  EXPECT_EQ(c.pluginName, "vaultkeep");
  EXPECT_EQ(c.key, "vaultKeep.restoreDrill");
  EXPECT_EQ(c.serviceName, "vaultKeep.restoreDrill");
  EXPECT_EQ(c.type, "scheduled");
  EXPECT_EQ(c.label, "验证数据库备份可恢复性");
  EXPECT_EQ(c.description,
            "把最新备份恢复到同一 MySQL 服务的随机临时数据库，验证核心表后立即删除。");
  EXPECT_EQ(c.exposure, std::vector<std::string>{"scheduler"});
  EXPECT_EQ(c.riskLevel, "high");
  EXPECT_EQ(c.readOnly, false);
  EXPECT_EQ(c.requiresConfirmation, false);
  EXPECT_EQ(c.timeoutSeconds, 1800);
  EXPECT_EQ(c.concurrency, 1);
  EXPECT_EQ(c.enabled, true);
  EXPECT_FALSE(c.channel);
  // 03:00 on Sundays (weekday 0). The daily backup is due at 02:00 in the same zone, so the drill
  // is scheduled one hour after that day's backup.
  EXPECT_EQ(c.defaultCron, "0 3 * * 0");
  EXPECT_EQ(c.timezone, "Asia/Shanghai");
}

TEST_F(VaultkeepStartupTest, RestoreDrillConstants) {
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
  // addresses. The values must stay equal to the key and cron the drill capability reports above.
  EXPECT_STREQ(RestoreDrillCapabilityService::CAPABILITY_KEY, "vaultKeep.restoreDrill");
  EXPECT_STREQ(RestoreDrillCapabilityService::DEFAULT_CRON, "0 3 * * 0");
}

TEST_F(VaultkeepStartupTest, ServicesAnswerToTheirNamesAndKeys) {
  auto services = Application::services();
  ASSERT_EQ(services.size(), 2u);
  EXPECT_TRUE(ClientActionHandler::supportServiceName(services[0], "vaultKeep.backup"));
  // A service must refuse the other one's name, otherwise a call could be handed to the wrong
  // service.
  EXPECT_FALSE(ClientActionHandler::supportServiceName(services[0], "vaultKeep.restoreDrill"));
  EXPECT_TRUE(ClientActionHandler::supportServiceName(services[1], "vaultKeep.restoreDrill"));
  // Calls the factory and checks that it yields a non-null instance; the service itself is not
  // run.
  EXPECT_TRUE(services[0].factory());
  EXPECT_TRUE(services[1].factory());
}

TEST_F(VaultkeepStartupTest, ControllerWithTheWebActions) {
  auto controllers = Application::controllers();
  ASSERT_EQ(controllers.size(), 1u);
  EXPECT_EQ(controllers[0].name(), "BackupController");
  for (const char* action : {"index", "files", "json", "history", "backupNow", "exportSqlFile",
                             "downfile", "update", "notificationChannels",
                             "saveNotificationChannels"}) {
    // The action name is streamed into the message because the line is the same for every pass.
    // EXPECT lets the loop go on, so one run lists all missing actions.
    EXPECT_NE(controllers[0].findAction(action), nullptr) << action;
  }
  // An unknown name gives null, and renderPage must count as unknown: it is not to be callable as
  // a web action.
  EXPECT_EQ(controllers[0].findAction("renderPage"), nullptr);
}

// The shell and the manifest name the same bundle files, each named after the first
// eight hexadecimal digits of its content's SHA-256 (so a changed file gets a new
// name and no cache keeps the old one), and the manifest's files are cacheable.
TEST_F(VaultkeepStartupTest, EmbeddedPageFilesAgreeOnTheBundle) {
  auto shell = Resources::find("/templates/index.html");
  auto manifestText = Resources::find("/templates/asset-manifest.json");
  ASSERT_TRUE(shell);
  ASSERT_TRUE(manifestText);
  json::Json manifest = json::parse(*manifestText);
  Plugin plugin = startup({"8081", "vk-1"}).plugin;
  for (const char* key : {"main.js", "main.css"}) {
    std::string bundle = manifest["files"][key];
    // The leading "./" is what the substr(1) calls below rely on, so anything else ends the test.
    // For example "./static/main.1a2b3c4d.js" becomes "/static/main.1a2b3c4d.js", looked up as
    // "/templates/static/main.1a2b3c4d.js".
    ASSERT_EQ(bundle.rfind("./static/", 0), 0u) << bundle;
    // The quotes are part of the search, so the shell must carry exactly this path as a whole
    // quoted value, not as a piece of a longer one.
    EXPECT_NE(shell->find("\"" + bundle + "\""), std::string::npos) << bundle;
    auto content = Resources::find("/templates" + bundle.substr(1));
    ASSERT_TRUE(content) << bundle;
    // Skips the five characters of "main." and takes the next eight: "main.1a2b3c4d.js" gives
    // "1a2b3c4d".
    std::string stem = bundle.substr(bundle.find("main.") + 5, 8);
    EXPECT_EQ(stem, SecurityUtils::sha256(*content).substr(0, 8)) << bundle << " was changed: rename it";
    // Cacheable paths are listed without the dot and without "/templates", as in
    // "/static/main.1a2b3c4d.js".
    EXPECT_NE(std::find(plugin.cacheableStaticPaths.begin(), plugin.cacheableStaticPaths.end(),
                        bundle.substr(1)),
              plugin.cacheableStaticPaths.end())
        << bundle;
  }
  // The data goes into the hidden element the script reads, the theme into the body.
  EXPECT_NE(shell->find("<pre id=\"pluginInfo\" style=\"display:none\">${data}</pre>"), std::string::npos);
  EXPECT_NE(shell->find("<body class=\"${theme}\">"), std::string::npos);
  // Only the start of the title is fixed; text may follow the placeholder.
  EXPECT_NE(shell->find("<title>${_plugin.name}"), std::string::npos);
}

TEST_F(VaultkeepStartupTest, PluginActionCanBeMade) {
  PluginActionClass action = Application::pluginAction();
  auto instance = action.factory();
  ASSERT_TRUE(instance);
  // No result is checked here: the test passes when start followed by stop on a fresh instance
  // throws nothing.
  instance->start();
  instance->stop();
}

}  // namespace
}  // namespace nivra::vaultkeep
