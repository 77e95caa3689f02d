/*
 * Creates a scratch blog database, fills it on request and, on a server engine, drops it again.
 * The constructor picks a name and URL, creates the database through admin_ where there is a
 * server, then opens source_ on it and makes the tables. From then on statements go through
 * source_, and writeDbProperties hands the same URL to the host. With a skip reason source_ stays
 * null, so skipReason() has to be checked before a statement is run.
 */
#include "pathscout/testing/blog_database.h"

#include "dataaccess/dao.h"
#include "session/base/id_util.h"
#include "testhost/test_host.h"

namespace nivra::pathscout::testing {

using dao::testing::EngineId;

namespace {

// The URL with its database name replaced.
std::string withDatabase(const std::string& url, const std::string& database) {
  size_t query = url.find('?');
  size_t slash = url.rfind('/', query == std::string::npos ? std::string::npos : query);
  std::string rest = query == std::string::npos ? "" : url.substr(query);
  return url.substr(0, slash + 1) + database + rest;
}

dao::Value optionalText(const std::optional<std::string>& s) { return s ? dao::Value(*s) : dao::Value(); }

}  // namespace

BlogDatabase::BlogDatabase(EngineId engine, const std::string& dir)
    : engine_(dao::testing::testEngine(engine, dir)) {
  if (!engine_.skipReason.empty()) return;
  if (engine == EngineId::SQLITE) {
    name_ = "blog";
    // The random part lets several databases share one directory.
    url_ = "jdbc:sqlite:" + dir + "/blog-" + IdUtil::randomHex(8) + ".db";
  } else {
    name_ = (engine == EngineId::MARIADB ? "nivra_bk_scout_" : "nivra_scout_") + IdUtil::randomHex(12);
    // Uses the engine's configured database, because the new one does not exist yet; kept for the
    // drop in the destructor.
    admin_ = dao::testing::makeSource(engine_);
    admin_->getConnection()->execute("CREATE DATABASE " + name_ +
                                     (engine == EngineId::MARIADB ? " CHARACTER SET utf8mb4" : ""));
    url_ = withDatabase(engine_.url, name_);
  }
  // Keeps the user and password and changes the URL alone.
  dao::testing::TestEngine own = engine_;
  own.url = url_;
  source_ = dao::testing::makeSource(own);
  createTables();
}

BlogDatabase::~BlogDatabase() {
  // Closes the blog's own source before the drop. Without admin_ there is no database to drop:
  // SQLite's file stays in its directory, and a skipped engine created nothing.
  if (source_) source_->close();
  if (!admin_) return;
  try {
    // PostgreSQL refuses to drop a database that still has sessions; FORCE ends them first.
    admin_->getConnection()->execute("DROP DATABASE IF EXISTS " + name_ +
                                     (engine_.id == EngineId::POSTGRESQL ? " WITH (FORCE)" : ""));
  } catch (const std::exception&) {
    // A leftover scratch database harms no other test.
  }
  admin_->close();
}

std::string BlogDatabase::longText() const { return engine_.id == EngineId::MARIADB ? "LONGTEXT" : "TEXT"; }

void BlogDatabase::createTables() {
  const std::string flag = engine_.id == EngineId::MARIADB      ? "TINYINT(1)"
                           : engine_.id == EngineId::POSTGRESQL ? "BOOLEAN"
                                                                : "INTEGER";
  execute("CREATE TABLE website (siteId INTEGER PRIMARY KEY, name VARCHAR(128) NOT NULL, value " + longText() + ")");
  execute("CREATE TABLE log (logId INTEGER PRIMARY KEY, title VARCHAR(255), alias VARCHAR(128), content " +
          longText() + ", markdown " + longText() + ", digest TEXT, keywords VARCHAR(255), privacy " + flag +
          " NOT NULL, rubbish " + flag + " NOT NULL, thumbnail VARCHAR(255))");
}

void BlogDatabase::execute(const std::string& sql) { source_->getConnection()->execute(sql); }

std::vector<dao::Row> BlogDatabase::query(const std::string& sql, const dao::Params& params) {
  return dao::DAO(source_).queryListWithParams(sql, params);
}

// The table has no unique key on name, so the old row is deleted first to keep one row per name.
// std::nullopt still stores a row, with a null value.
void BlogDatabase::setWebsite(const std::string& name, const std::optional<std::string>& value) {
  dao::DAO dao(source_);
  dao.queryFirstObj("DELETE FROM website WHERE name = ?", {name});
  dao.queryFirstObj("INSERT INTO website (siteId, name, value) VALUES (?, ?, ?)",
                    {nextSiteId_++, name, optionalText(value)});
}

void BlogDatabase::addArticle(const ArticleRow& a) { addArticles({a}); }

void BlogDatabase::addArticles(const std::vector<ArticleRow>& articles) {
  dao::DAO dao(source_);
  for (const ArticleRow& a : articles) {
    dao.queryFirstObj(
        "INSERT INTO log (logId, title, alias, content, markdown, digest, keywords, privacy, rubbish, thumbnail) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {a.logId, a.title, optionalText(a.alias), optionalText(a.content), optionalText(a.markdown),
         optionalText(a.digest), optionalText(a.keywords), a.privacy, a.rubbish, optionalText(a.thumbnail)});
  }
}

std::string BlogDatabase::writeDbProperties(testhost::TestHost& host) const {
  // Uses url_, not the engine's own URL, so that pathscout reads the scratch database.
  std::vector<std::pair<std::string, std::string>> entries{{"jdbcUrl", url_}};
  if (engine_.user) entries.emplace_back("user", *engine_.user);
  if (engine_.password) entries.emplace_back("password", *engine_.password);
  return host.services().writeDbProperties(entries);
}

}  // namespace nivra::pathscout::testing
