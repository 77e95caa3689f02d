// The source's configuration from the host's GET_DB_PROPERTIES answer, over a real
// connection to the stand-in host.
#include "pathscout/database/path_scout_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "pathscout/testing/scout_host.h"
#include "session/base/errors.h"
#include "session/base/test_util.h"

namespace nivra::pathscout {
namespace {

using testing::ScoutHost;

// Each test gets its own host, directory and unconfigured database, so nothing carries over
// through the process-wide one.
class PathScoutDatabaseTest : public ::testing::Test {
 protected:
  // Folds both outcomes into one string, the exception's text or "(configured)", so a test can
  // compare either with one EXPECT_EQ.
  std::string failure() {
    try {
      database_.ensureConfigured(h_.session());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(configured)";
  }

  std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = dir_.path() + "/" + name;
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the path is returned.
    std::ofstream(path) << content;
    return path;
  }

  // Declared first and so destroyed last, after the database whose files lie in it.
  nivra::testutil::ScopedTempDir dir_;
  ScoutHost h_;
  PathScoutDatabase database_;
};

// The same database runs through the failures in turn. Had one of them set the flag, each later
// call would answer "(configured)" without asking the host.
TEST_F(PathScoutDatabaseTest, ConfigurationFailuresNameTheirCause) {
  EXPECT_EQ(failure(), "db.properties path is empty");
  h_.host().services().setDbPropertiesPath("   ");
  EXPECT_EQ(failure(), "db.properties path is empty");
  std::string missing = " " + dir_.path() + "/none.properties";  // looked up as answered
  h_.host().services().setDbPropertiesPath(missing);
  EXPECT_EQ(failure(), "db.properties not found: " + missing);
  h_.host().services().setDbPropertiesPath(dir_.path());  // a directory cannot be read as a file
  EXPECT_EQ(failure(), "read db.properties failed: " + dir_.path());
  // The host's error arrives unwrapped, since only the file load is inside the try that rewords
  // failures.
  h_.host().script("GET_DB_PROPERTIES", testhost::Answer::error(), 1);
  EXPECT_EQ(failure(), "some error");

  // Each failure left it unconfigured: a good file now works.
  h_.host().services().setDbPropertiesPath(
      writeFile("db.properties", "jdbcUrl=jdbc\\:sqlite\\:" + dir_.path() + "/blog.db\n"));
  // This file writes its colons as "\:", the escaped form of properties files, while the other
  // tests write them plain.
  EXPECT_EQ(failure(), "(configured)");
  EXPECT_EQ(database_.queryFirstObj(h_.session(), "SELECT 1 + 1")->asInt64(), 2);
}

TEST_F(PathScoutDatabaseTest, DriverClassIsOnlyLookedUpNeverLoaded) {
  h_.host().services().setDbPropertiesPath(writeFile(
      "db.properties", "jdbcUrl=jdbc:sqlite:" + dir_.path() + "/blog.db\ndriverClass= /tmp/evil.so \n"));
  // The message holds the name without the blanks written around it in the file, which shows that
  // it was trimmed before the lookup.
  EXPECT_EQ(failure(), "Failed to load driver class /tmp/evil.so: not a known database driver");
  h_.host().services().setDbPropertiesPath(writeFile(
      "db2.properties", "jdbcUrl=jdbc:sqlite:" + dir_.path() + "/blog.db\ndriverClass=org.sqlite.JDBC\n"));
  EXPECT_EQ(failure(), "(configured)");
}

TEST_F(PathScoutDatabaseTest, PropertiesAreReadOncePerProcess) {
  h_.host().services().setDbPropertiesPath(
      writeFile("db.properties", "jdbcUrl=jdbc:sqlite:" + dir_.path() + "/first.db\n"));
  // Concurrent first use: one configuration, every caller sees the source.
  std::vector<std::future<std::shared_ptr<dao::DataSourceWrapperImpl>>> users;
  for (int i = 0; i < 6; ++i) {
    // std::launch::async gives each caller a thread of its own; a deferred call would run one
    // after the other inside get().
    users.push_back(std::async(std::launch::async, [&] { return database_.dataSource(h_.session()); }));
  }
  std::shared_ptr<dao::DataSourceWrapperImpl> first = users[0].get();
  for (size_t i = 1; i < users.size(); ++i) EXPECT_EQ(users[i].get(), first);
  h_.host().services().setDbPropertiesPath(dir_.path() + "/gone.properties");
  // The host now names a missing file, so a second read would throw here.
  EXPECT_EQ(database_.dataSource(h_.session()), first);
  // Six concurrent callers and one later call led to a single request.
  EXPECT_EQ(h_.host().received("GET_DB_PROPERTIES").size(), 1u);
  EXPECT_EQ(database_.properties(h_.session()).get("jdbcUrl"), "jdbc:sqlite:" + dir_.path() + "/first.db");
}

}  // namespace
}  // namespace nivra::pathscout
