/*
 * Feeds property texts through the resource table and checks the default port, a parsed one,
 * caching and bad input. The parsed settings, the table and the logger are process-wide, so the
 * fixture resets them around each test. Within a test, a new text takes effect only after
 * reloadForTests().
 */
#include "session/base/config_kit.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/resources.h"
#include "session/base/test_util.h"

namespace nivra {
namespace {

class ConfigKitTest : public ::testing::Test {
 protected:
  ConfigKitTest() : userDir_("user.dir", dir_.path()) {
    LoggerUtil::resetForTests();
    ConfigKit::reloadForTests();
  }
  ~ConfigKitTest() override {
    // The installed table is a member of this fixture, so it is taken out before the fixture goes
    // away.
    Resources::install(nullptr, 0);
    ConfigKit::reloadForTests();
    LoggerUtil::resetForTests();
  }
  void useConfig(std::string_view text) {
    table_[0] = {"/conf.properties", text};
    Resources::install(table_, 1);
  }

  // Must stay declared before userDir_, whose initialiser reads dir_.path(); members are built in
  // declaration order.
  testutil::ScopedTempDir dir_;
  testutil::ScopedProperty userDir_;
  EmbeddedResource table_[1];
};

TEST_F(ConfigKitTest, DefaultPortWithoutFileOrKey) {
  Resources::install(nullptr, 0);
  EXPECT_EQ(ConfigKit::getServerPort(), 9090);
  // Without this, the empty set kept from the first call would answer again and the new text would
  // go unread.
  ConfigKit::reloadForTests();
  useConfig("other=1\n");
  EXPECT_EQ(ConfigKit::getServerPort(), 9090);
}

TEST_F(ConfigKitTest, ReadsServerPort) {
  useConfig("# server\nserver.port = 8088\n");
  EXPECT_EQ(ConfigKit::getServerPort(), 8088);
}

TEST_F(ConfigKitTest, LoadedOnceAtFirstUse) {
  useConfig("server.port=8088");
  EXPECT_EQ(ConfigKit::getServerPort(), 8088);
  useConfig("server.port=7000");
  EXPECT_EQ(ConfigKit::getServerPort(), 8088);
}

TEST_F(ConfigKitTest, NonNumericPortRaises) {
  // A trailing blank is part of the value and fails the parse, and an empty value is not treated
  // as a missing key.
  for (const char* text : {"server.port=80a", "server.port=8080 ", "server.port="}) {
    ConfigKit::reloadForTests();
    useConfig(text);
    EXPECT_THROW(ConfigKit::getServerPort(), NumberFormatError) << text;
  }
}

TEST_F(ConfigKitTest, MalformedFileIsLoggedAndIgnored) {
  // The valid port stands before the bad line, so getting 9090 shows that nothing of the file is
  // kept.
  useConfig("server.port=1\nbad=\\uZZZZ\n");
  EXPECT_EQ(ConfigKit::getServerPort(), 9090);
  std::string log = testutil::readWholeFile(LoggerUtil::getLogFilePath());
  EXPECT_NE(log.find("SEVERE \nIllegalArgumentException: Malformed \\uxxxx encoding."),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace nivra
