// Fragmentation and maintenance on real databases: rows deleted until the engine
// reports reclaimable room (SQLite's free pages, MariaDB's data_free, PostgreSQL's
// dead rows), then the maintenance brings it down. The web-API source against the
// test HTTPS server is named but never queried.
#include "pathscout/database/database_fragment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dataaccess/testing/https_test_server.h"
#include "pathscout/database/database_maintenance.h"
#include "pathscout/database/path_scout_database.h"
#include "pathscout/testing/blog_database.h"
#include "pathscout/testing/scout_host.h"
#include "session/base/display_format.h"
#include "session/base/errors.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"

namespace nivra::pathscout {
namespace {

using dao::testing::EngineId;
using testing::BlogDatabase;
using testing::ScoutHost;

class FragmentTest : public ::testing::TestWithParam<EngineId> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<BlogDatabase>(GetParam(), dir_.path());
    if (!db_->skipReason().empty()) NIVRA_SKIP_OR_FAIL(db_->skipReason());
    db_->writeDbProperties(h_.host());
  }

  // A table of `rows` rows of about 1 KB, all but a quarter deleted again.
  void fragment(const std::string& table, const std::string& options, int rows) {
    db_->execute("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, pad " + db_->longText() + ")" + options);
    std::string pad(1000, 'p');
    std::string values;
    for (int i = 1; i <= rows; ++i) {
      values += (values.empty() ? "" : ", ") + ("(" + std::to_string(i) + ", '" + pad + "')");
      if (i % 100 == 0) {
        db_->execute("INSERT INTO " + table + " (id, pad) VALUES " + values);
        values.clear();
      }
    }
    db_->execute("DELETE FROM " + table + " WHERE id % 4 <> 0");
  }

  DatabaseFragmentResult inspect() { return inspectDatabaseFragment(database_, h_.session()); }

  // PostgreSQL publishes its row counts shortly after the transaction; waits (at most
  // 30 s) until the figure satisfies `done`.
  DatabaseFragmentResult inspectUntil(const std::function<bool(int64_t)>& done) {
    DatabaseFragmentResult r = inspect();
    for (int i = 0; i < 300 && !done(r.value); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      r = inspect();
    }
    return r;
  }

  nivra::testutil::ScopedTempDir dir_;
  ScoutHost h_;
  std::unique_ptr<BlogDatabase> db_;
  PathScoutDatabase database_;
};

INSTANTIATE_TEST_SUITE_P(Engines, FragmentTest,
                         ::testing::Values(EngineId::SQLITE, EngineId::MARIADB, EngineId::POSTGRESQL),
                         dao::testing::EngineLabel{});

TEST_P(FragmentTest, DeletedRowsShowAndMaintenanceWinsThemBack) {
  switch (GetParam()) {
    case EngineId::SQLITE:
      fragment("filler", "", 2000);
      break;
    case EngineId::MARIADB:
      // MyISAM counts the room of deleted rows at once; the quoting of a name with a
      // backquote in it is part of the test.
      fragment("`we``ird`", " ENGINE=MyISAM", 2000);
      break;
    case EngineId::POSTGRESQL:
      fragment("filler", " WITH (autovacuum_enabled = false)", 400);
      db_->execute("SELECT pg_stat_force_next_flush()");
      break;
  }
  DatabaseFragmentResult before = GetParam() == EngineId::POSTGRESQL
                                      ? inspectUntil([](int64_t v) { return v >= 300; })
                                      : inspect();
  EXPECT_TRUE(before.inspectable);
  EXPECT_TRUE(before.canOptimize);
  EXPECT_FALSE(before.unsupportedReason.has_value());
  EXPECT_TRUE(before.samples.empty());
  switch (GetParam()) {
    case EngineId::SQLITE:
      EXPECT_EQ(before.engine, DatabaseEngine::SQLITE);
      EXPECT_EQ(before.engineName, "SQLite");
      EXPECT_EQ(before.value % 4096, 0);
      EXPECT_GE(before.value, 1000 * 1000);
      EXPECT_EQ(before.label, formatFileSize(before.value));
      break;
    case EngineId::MARIADB:
      EXPECT_EQ(before.engine, DatabaseEngine::MYSQL);
      EXPECT_EQ(before.engineName, "MySQL/MariaDB");
      EXPECT_GE(before.value, 1000 * 1000);
      EXPECT_EQ(before.label, formatFileSize(before.value));
      break;
    case EngineId::POSTGRESQL:
      EXPECT_EQ(before.engine, DatabaseEngine::POSTGRESQL);
      EXPECT_EQ(before.engineName, "PostgreSQL");
      EXPECT_EQ(before.value, 300);
      EXPECT_EQ(before.label, "300");
      break;
  }

  DatabaseFragmentResult measured = maintainDatabase(database_, h_.session());
  EXPECT_EQ(measured.engine, before.engine);
  DatabaseFragmentResult after = GetParam() == EngineId::POSTGRESQL
                                     ? inspectUntil([](int64_t v) { return v == 0; })
                                     : inspect();
  EXPECT_EQ(after.value, 0);
  EXPECT_EQ(after.canOptimize, true);  // still offered with nothing to win back
}

TEST(MariaDbMaintenance, AnErrorRowInTheReportFails) {
  nivra::testutil::ScopedTempDir dir;
  BlogDatabase db(EngineId::MARIADB, dir.path());
  if (!db.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db.skipReason());
  ScoutHost h;
  db.writeDbProperties(h.host());
  // A MERGE table over a table that does not exist: OPTIMIZE answers "Error" rows.
  db.execute("CREATE TABLE broken (id INT) ENGINE=MERGE UNION=(nosuch)");
  PathScoutDatabase database;
  try {
    runDatabaseOptimize(database, h.session(), DatabaseEngine::MYSQL);
    FAIL() << "reported as done";
  } catch (const StateError& e) {
    std::string text = e.what();
    EXPECT_EQ(text.rfind("OPTIMIZE TABLE `broken` failed: ", 0), 0u) << text;
    EXPECT_NE(text.find("doesn't exist"), std::string::npos) << text;
  }
  // Every result set was read: the pooled connections answer the next statement.
  EXPECT_EQ(database.queryFirstObj(h.session(), "SELECT COUNT(*) FROM website")->asInt64(), 0);
}

TEST(WebApiFragment, NamedButNeverQueried) {
  dao::testing::HttpsTestServer server;
  nivra::testutil::ScopedProperty trust("nivra.dao.webapi.caFile", server.caFile());
  ScoutHost h;
  h.host().services().writeDbProperties(
      {{"jdbcUrl", server.jdbcUrl("/query")}, {"user", "reader"}, {"password", "s3cret"}});
  PathScoutDatabase database;
  DatabaseFragmentResult r = inspectDatabaseFragment(database, h.session());
  EXPECT_EQ(r.engine, DatabaseEngine::WEBAPI);
  EXPECT_EQ(r.engineName, "webapi / D1");
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.label, "N/A");
  EXPECT_FALSE(r.inspectable);
  EXPECT_FALSE(r.canOptimize);
  EXPECT_EQ(r.unsupportedReason, "remoteWebApi");
  runDatabaseOptimize(database, h.session(), DatabaseEngine::SQLITE);  // nothing for a web-API source
  maintainDatabase(database, h.session());
  EXPECT_TRUE(server.requests().empty());
}

TEST(UnknownEngine, NeitherMeasuredNorMaintained) {
  nivra::testutil::ScopedTempDir dir;
  ScoutHost h;
  // A URL no driver knows: the version query fails, so the engine stays unknown.
  h.host().services().writeDbProperties({{"jdbcUrl", "jdbc:oracle:thin:@127.0.0.1:1:blog"}});
  PathScoutDatabase database;
  DatabaseFragmentResult r = inspectDatabaseFragment(database, h.session());
  EXPECT_EQ(r.engine, DatabaseEngine::UNKNOWN);
  EXPECT_EQ(r.engineName, "Unknown");
  EXPECT_EQ(r.label, "Unknown");
  EXPECT_EQ(r.unsupportedReason, "unsupportedEngine");
  EXPECT_FALSE(r.canOptimize);
  maintainDatabase(database, h.session());  // runs nothing
}

}  // namespace
}  // namespace nivra::pathscout
