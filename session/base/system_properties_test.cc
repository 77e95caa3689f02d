/*
 * Checks setting and clearing of properties, the fallback of "user.dir", option parsing and
 * environment lookup. The property table is shared by the whole process, so the tests use names of
 * their own or clear a property before relying on its absence.
 */
#include "session/base/system_properties.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace nivra {
namespace {

TEST(SystemProperties, SetGetClear) {
  EXPECT_EQ(SystemProperties::get("sp.test.a"), std::nullopt);
  SystemProperties::set("sp.test.a", "1");
  EXPECT_EQ(SystemProperties::get("sp.test.a"), "1");
  // An empty value still counts as set, unlike a cleared one.
  SystemProperties::set("sp.test.a", "");
  EXPECT_EQ(SystemProperties::get("sp.test.a"), "");
  SystemProperties::clear("sp.test.a");
  EXPECT_EQ(SystemProperties::get("sp.test.a"), std::nullopt);
}

TEST(SystemProperties, UserDirDefaultsToWorkingDirectory) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Clearing drops any value stored earlier, so the next get has to read the directory.
  SystemProperties::clear("user.dir");
  EXPECT_EQ(SystemProperties::get("user.dir"), std::string(cwd));
  SystemProperties::set("user.dir", "/srv/elsewhere");
  EXPECT_EQ(SystemProperties::get("user.dir"), "/srv/elsewhere");
  SystemProperties::clear("user.dir");
  EXPECT_EQ(SystemProperties::get("user.dir"), std::string(cwd));
}

TEST(SystemProperties, TakeOptions) {
  // "-D" and "-D=v" carry no name and "-d" has the wrong case, so they stay among the remaining
  // arguments in their original order.
  std::vector<std::string> rest = SystemProperties::takeOptions(
      {"run", "-Dsp.x=1", "--port", "-Dsp.y=a=b", "-Dsp.flag", "-D", "-D=v", "-d", "last"});
  EXPECT_EQ(rest, (std::vector<std::string>{"run", "--port", "-D", "-D=v", "-d", "last"}));
  EXPECT_EQ(SystemProperties::get("sp.x"), "1");
  EXPECT_EQ(SystemProperties::get("sp.y"), "a=b");
  EXPECT_EQ(SystemProperties::get("sp.flag"), "");
}

TEST(EnvironmentVariable, SetAndUnset) {
  ::setenv("NIVRA_SP_TEST", "v1", 1);
  EXPECT_EQ(environmentVariable("NIVRA_SP_TEST"), "v1");
  ::unsetenv("NIVRA_SP_TEST");
  EXPECT_EQ(environmentVariable("NIVRA_SP_TEST"), std::nullopt);
}

}  // namespace
}  // namespace nivra
