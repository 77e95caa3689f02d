// Test support: a blog database of its own on one engine, holding the tables
// pathscout reads ("website" with name and value, "log" with the article columns),
// dropped again at the end.
//
//   BlogDatabase db(EngineId::MARIADB, dir.path());   // nivra_bk_scout_<hex>
//   if (!db.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db.skipReason());
//   db.setWebsite("title", "My blog");
//   db.addArticle({.logId = 1, .title = "Hello", .alias = "hello"});
//   db.writeDbProperties(host);                        // the host names it to pathscout
//
// SQLite is a file in `dir`; MariaDB and PostgreSQL come from NIVRA_TEST_MARIADB_* and
// NIVRA_TEST_PG_* (scripts/test-services.sh) and get a database of their own
// (MariaDB's name starts with nivra_bk_, where the test user may create databases).
// Failures are DbError. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/data_source.h"
#include "dataaccess/testing/test_engines.h"

namespace nivra::testhost {
class TestHost;
}

namespace nivra::pathscout::testing {

struct ArticleRow {
  int64_t logId = 0;
  std::string title;
  std::optional<std::string> alias;
  std::optional<std::string> content;
  std::optional<std::string> markdown;
  std::optional<std::string> digest = std::string("A digest");
  std::optional<std::string> keywords = std::string("k1,k2");
  std::optional<std::string> thumbnail;
  bool privacy = false;
  bool rubbish = false;
};

class BlogDatabase {
 public:
  BlogDatabase(dao::testing::EngineId engine, const std::string& dir);
  ~BlogDatabase();
  BlogDatabase(const BlogDatabase&) = delete;
  BlogDatabase& operator=(const BlogDatabase&) = delete;

  const std::string& skipReason() const { return engine_.skipReason; }
  dao::testing::EngineId engineId() const { return engine_.id; }
  const std::string& jdbcUrl() const { return url_; }
  const std::string& name() const { return name_; }

  void execute(const std::string& sql);
  std::vector<dao::Row> query(const std::string& sql, const dao::Params& params = {});
  void setWebsite(const std::string& name, const std::optional<std::string>& value);
  void addArticle(const ArticleRow& article);
  void addArticles(const std::vector<ArticleRow>& articles);

  // The text type of a long column on this engine (LONGTEXT on MariaDB).
  std::string longText() const;

  // Writes the host's db.properties (jdbcUrl, user, password) naming this database.
  std::string writeDbProperties(testhost::TestHost& host) const;

 private:
  void createTables();

  dao::testing::TestEngine engine_;
  std::string name_;
  std::string url_;
  std::shared_ptr<dao::DataSourceWrapperImpl> admin_;
  std::shared_ptr<dao::DataSourceWrapperImpl> source_;
  int64_t nextSiteId_ = 1;
};

}  // namespace nivra::pathscout::testing
