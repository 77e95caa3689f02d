// The data source's choices that need no server: runner selection, H2 recognition,
// the version query, descriptions, driver classes, the default source and DAO errors.
#include <gtest/gtest.h>

#include "dataaccess/dao.h"
#include "dataaccess/data_source.h"
#include "dataaccess/db_error.h"
#include "dataaccess/web_api_query_runner.h"
#include "session/base/errors.h"
#include "session/base/test_util.h"

namespace nivra::dao {
namespace {

// Builds the creation properties for one data source; the key/value pairs are applied in the order
// written.
Properties props(std::initializer_list<std::pair<const char*, const char*>> entries) {
  Properties p;
  for (const auto& [k, v] : entries) p.set(k, v);
  return p;
}

TEST(DataSourceTest, RunnerFollowsThePropertyUrl) {
  // With no jdbcUrl property at all the source still constructs, and it takes a runner other than
  // the web-API one.
  DataSourceWrapperImpl none(Properties(), false);
  EXPECT_FALSE(none.isWebApi());
  EXPECT_EQ(dynamic_cast<WebApiQueryRunner*>(&none.getQueryRunner()), nullptr);
  none.close();  // no MySQL clean-up, no failure

  DataSourceWrapperImpl web(props({{"jdbcUrl", "jdbc:webapi://db.example:8443/q"}}), false);
  EXPECT_TRUE(web.isWebApi());
  EXPECT_NE(dynamic_cast<WebApiQueryRunner*>(&web.getQueryRunner()), nullptr);

  // The prefix match is case-sensitive: the same address with an upper-case JDBC:WEBAPI prefix is
  // not taken for the web API.
  DataSourceWrapperImpl upper(props({{"jdbcUrl", "JDBC:WEBAPI://db.example:8443/q"}}), false);
  EXPECT_FALSE(upper.isWebApi());

  // The URL set on the pool later does not change the runner.
  DataSourceWrapperImpl later(props({{"jdbcUrl", "jdbc:sqlite::memory:"}}), false);
  later.setJdbcUrl("jdbc:webapi://db.example:8443/q");
  EXPECT_FALSE(later.isWebApi());
}

TEST(DataSourceTest, H2IsRecognisedByUrlOrDriverClass) {
  DataSourceWrapperImpl byProperty(props({{"jdbcUrl", "jdbc:h2:mem:blog"}}), false);
  EXPECT_TRUE(byProperty.isH2());
  EXPECT_EQ(byProperty.getDatabaseVersionSql(), "select h2version()");

  // The URL names MySQL here, so the driver class alone must be enough to make the source count as
  // H2.
  DataSourceWrapperImpl byClass(props({{"jdbcUrl", "jdbc:mysql://h:3306/b"}, {"driverClass", "org.h2.Driver"}}), false);
  EXPECT_TRUE(byClass.isH2());
  EXPECT_EQ(byClass.getDatabaseVersionSql(), "select h2version()");

  DataSourceWrapperImpl poolUrl(props({{"jdbcUrl", "jdbc:mysql://h:3306/b"}}), false);
  EXPECT_FALSE(poolUrl.isH2());
  EXPECT_EQ(poolUrl.getDatabaseVersionSql(), "select version()");
  // Unlike the runner, which is fixed at construction, isH2() follows the URL set on the pool: the
  // same object answers false before this call and true after it.
  poolUrl.setJdbcUrl("jdbc:h2:file:/tmp/x");
  EXPECT_TRUE(poolUrl.isH2());

  // Opening an H2 database is a clear error at the first query.
  DataSourceWrapperImpl h2(props({{"jdbcUrl", "jdbc:h2:mem:blog"}}), false);
  h2.setJdbcUrl("jdbc:h2:mem:blog");
  try {
    DAO(h2).queryFirstObj("select 1");
    FAIL() << "no error";
  } catch (const DbError& e) {
    // The text is compared whole: a connection that could not be opened is reported without the
    // "Query: ... Parameters: ..." ending that a failed statement gets.
    EXPECT_STREQ(e.what(), "H2 databases cannot be opened: this build has no H2 driver");
  }
}

TEST(DataSourceTest, WebApiDescribesItselfWithoutContactingTheService) {
  // Port 9 on loopback answers nothing; a request would fail, not answer.
  DataSourceWrapperImpl web(props({{"jdbcUrl", "jdbc:webapi://127.0.0.1:9/q"}}), false);
  // Both calls must return text instead of throwing, even though this address has no service
  // behind it.
  EXPECT_EQ(web.getProjectVersion(), "unknown");
  EXPECT_EQ(web.getDbInfo(), "webapi/unknown");
}

TEST(DataSourceTest, DriverClassesComeFromAFixedTable) {
  DataSourceWrapperImpl source(Properties(), false);
  // The order of this list matters: org.h2.Driver comes last, so it is the name still in force
  // when the refused one is tried below.
  for (const char* known : {"com.mysql.cj.jdbc.Driver", "com.mysql.jdbc.Driver", "org.mariadb.jdbc.Driver",
                            "org.postgresql.Driver", "org.sqlite.JDBC", "org.h2.Driver"}) {
    EXPECT_NO_THROW(source.setDriverClassName(known)) << known;
  }
  try {
    // An unknown class name is refused by the setter itself with ArgumentError, not later with a
    // DbError when a connection is opened.
    source.setDriverClassName("com.example.EvilDriver");
    FAIL() << "no error";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Failed to load driver class com.example.EvilDriver: not a known database driver");
  }
  EXPECT_EQ(source.getDriverClassName(), "org.h2.Driver");  // the refused name was not taken

  DataSourceWrapperImpl mismatch(Properties(), false);
  // Each of the two settings is accepted on its own; the conflict shows only when openConnection()
  // compares the driver's engine with the URL's.
  mismatch.setDriverClassName("org.postgresql.Driver");
  mismatch.setJdbcUrl("jdbc:sqlite::memory:");
  try {
    DAO(mismatch).queryFirstObj("select 1");
    FAIL() << "no error";
  } catch (const DbError& e) {
    // Only the URL's prefix is quoted, so jdbc:sqlite::memory: appears as "jdbc:sqlite:" followed
    // by three dots.
    EXPECT_STREQ(e.what(), "Driver org.postgresql.Driver does not accept the URL jdbc:sqlite:...");
  }
}

TEST(DataSourceTest, MissingOrUnknownUrlFailsAtFirstQuery) {
  // Construction without a URL succeeds; openConnection() raises the error when the first query
  // needs a connection.
  DataSourceWrapperImpl none(Properties(), false);
  try {
    DAO(none).queryFirstObj("select 1");
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "jdbcUrl is required");
  }
  DataSourceWrapperImpl oracle(Properties(), false);
  oracle.setJdbcUrl("jdbc:oracle:thin:scott/tiger@host:1521:orcl");
  try {
    DAO(oracle).queryFirstObj("select 1");
    FAIL() << "no error";
  } catch (const DbError& e) {
    // The URL's credentials never appear in the text.
    EXPECT_STREQ(e.what(), "No suitable driver found for jdbc:oracle:...");
  }
  // getDbInfo() meets the same connection failure but reports it as "Unknown" instead of throwing.
  EXPECT_EQ(oracle.getDbInfo(), "Unknown");
}

TEST(DataSourceTest, SqliteInMemoryAnswersThroughTheDao) {
  auto source = std::make_shared<DataSourceWrapperImpl>(props({{"jdbcUrl", "jdbc:sqlite::memory:"}}), false);
  source->setJdbcUrl("jdbc:sqlite::memory:");
  DAO dao(source);
  // The bound 41 must arrive as a number for the sum to come back as the integer 42.
  EXPECT_EQ(dao.queryFirstObj("select ? + 1", {41}), Value(42));
  auto list = dao.queryListWithParams("select 1 as a union all select 2 order by a");
  ASSERT_EQ(list.size(), 2u);
  // Emptying the returned vector must not affect later queries, so the next one still has to give
  // both rows.
  list.clear();  // the caller's own list
  EXPECT_EQ(dao.queryListWithParams("select 1 as a union all select 2").size(), 2u);
}

TEST(DataSourceTest, DaoNeedsASource) {
  try {
    // A null source is refused in the constructor with ArgumentError, whereas a missing default
    // source is a StateError.
    DAO dao(std::shared_ptr<DataSourceWrapper>{});
    FAIL() << "no error";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "The data source must not be null");
  }
  // The default source outlives a single test, so it is cleared first to make the outcome
  // independent of what ran before.
  setDefaultDataSource(nullptr);
  try {
    DAO dao;
    FAIL() << "no error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "No default data source has been registered");
  }
  auto source = std::make_shared<DataSourceWrapperImpl>(props({{"jdbcUrl", "jdbc:sqlite::memory:"}}), false);
  source->setJdbcUrl("jdbc:sqlite::memory:");
  setDefaultDataSource(source);
  EXPECT_EQ(DAO().queryFirstObj("select 'default'"), Value("default"));
  // Leaves no default registered, so later tests do not pick up this source by accident.
  setDefaultDataSource(nullptr);
}

}  // namespace
}  // namespace nivra::dao
