#include "protocol/records/run_type.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nivra {
namespace {

// The first use reads the environment, so each case runs in a fresh process.
TEST(RunTypeTest, StartsFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* env;  // nullptr: unset
    RunType expected;
  };
  const Case cases[] = {
      {"DEV", RunType::DEV},   {"dev", RunType::BLOG},  {"DEV ", RunType::BLOG},
      {"", RunType::BLOG},     {"AGENT", RunType::BLOG}, {nullptr, RunType::BLOG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    EXPECT_EXIT(
        {
          if (c.env) {
            setenv("PLUGIN_RUN_TYPE", c.env, 1);
          } else {
            unsetenv("PLUGIN_RUN_TYPE");
          }
          std::exit(RunConstants::runType() == c.expected &&
                            RunConstants::isDev() == (c.expected == RunType::DEV)
                        ? 0
                        : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST(RunTypeTest, SetRunTypeChangesItForTheProcess) {
  const RunType before = RunConstants::runType();
  RunConstants::setRunType(RunType::DEV);
  EXPECT_TRUE(RunConstants::isDev());
  setenv("PLUGIN_RUN_TYPE", "BLOG", 1);  // read only once
  EXPECT_EQ(RunConstants::runType(), RunType::DEV);
  RunConstants::setRunType(RunType::AGENT);
  EXPECT_EQ(RunConstants::runType(), RunType::AGENT);
  EXPECT_FALSE(RunConstants::isDev());
  EXPECT_EQ(json::enumName(RunType::AGENT), "AGENT");
  RunConstants::setRunType(before);
}

}  // namespace
}  // namespace nivra
