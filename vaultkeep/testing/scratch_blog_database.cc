/*
 * Provides a throwaway MariaDB database filled from the sample blog script. admin_ is opened on
 * the environment's URL and issues CREATE and DROP; database_ is opened on the scratch database
 * and serves the scripts and queries. The constructor either adopts an existing database or goes
 * through recreate, which drops and then creates. Without a configured server both sources stay
 * null and the SQL methods throw StateError.
 */
#include "vaultkeep/testing/scratch_blog_database.h"

#include <random>

#include "dataaccess/dao.h"
#include "dataaccess/data_source.h"
#include "dataaccess/driver.h"
#include "dataaccess/testing/test_engines.h"
#include "session/base/errors.h"
#include "session/base/hex.h"
#include "session/base/io_util.h"
#include "testhost/test_host.h"
#include "vaultkeep/testing/sql_script.h"

namespace nivra::vaultkeep::testing {

namespace {

// Eight random bytes become 16 hex digits, so the name has 25 characters and passes checkName.
std::string randomName() {
  std::random_device random;
  uint8_t bytes[8];
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return "nivra_bk_" + toHexLower(bytes, sizeof bytes);
}

// The name is pasted unescaped into backquoted SQL and into the JDBC URL, so this narrow alphabet
// is what keeps both well formed. "blog_1" passes; "Blog_1", "blog-1" and names over 64 characters
// are refused.
void checkName(const std::string& name) {
  bool ok = !name.empty() && name.size() <= 64;
  for (char c : name) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (!ok) throw ArgumentError("not a scratch database name: " + name);
}

std::shared_ptr<dao::DataSourceWrapperImpl> sourceFor(const MariaDbServer& server,
                                                      const std::string& url) {
  dao::testing::TestEngine engine;
  engine.id = dao::testing::EngineId::MARIADB;
  engine.name = dao::testing::engineName(engine.id);
  engine.url = url;
  engine.user = server.user;
  engine.password = server.password;
  return dao::testing::makeSource(engine);
}

}  // namespace

ScratchBlogDatabase::ScratchBlogDatabase() : ScratchBlogDatabase(Options{}) {}

ScratchBlogDatabase::ScratchBlogDatabase(Options options)
    : server_(MariaDbServer::fromEnvironment()),
      name_(options.name.empty() ? randomName() : options.name),
      dropAtEnd_(options.dropAtEnd) {
  // Not an error: admin_ stays null, which the destructor and recreate take as the sign that there
  // is no server.
  if (!server_.skipReason.empty()) return;
  checkName(name_);
  // Opened on the environment's own database, since the scratch one may not exist yet.
  admin_ = sourceFor(server_, server_.url);
  // A reused database keeps the contents it has; the sample script is not loaded again.
  if (options.reuseExisting && exists(server_, name_)) {
    reused_ = true;
    database_ = sourceFor(server_, jdbcUrl());
    return;
  }
  recreate();
}

// admin_ is closed last because drop() still needs it. After drop() database_ is null, so its
// close here applies only to a database that is kept.
ScratchBlogDatabase::~ScratchBlogDatabase() {
  if (!admin_) return;
  try {
    if (dropAtEnd_) drop();
    if (database_) database_->close();
    admin_->close();
  } catch (...) {
    // A database left behind is only a name on a scratch server.
  }
}

void ScratchBlogDatabase::drop() {
  // Our own source is closed before its database disappears, and the null pointer makes later SQL
  // calls throw instead of using it.
  if (database_) {
    database_->close();
    database_.reset();
  }
  admin_->getConnection()->execute("DROP DATABASE IF EXISTS `" + name_ + "`");
}

// Expects the name to be free, as there is no IF NOT EXISTS; recreate drops first. The source is
// made only after CREATE DATABASE because its URL names the new database.
void ScratchBlogDatabase::create() {
  admin_->getConnection()->execute("CREATE DATABASE `" + name_ +
                                   "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  database_ = sourceFor(server_, jdbcUrl());
  executeScript(IOUtil::readFile(fixturePath()));
}

void ScratchBlogDatabase::recreate() {
  if (!admin_) throw StateError("no MariaDB server: " + server_.skipReason);
  reused_ = false;
  drop();
  create();
}

void ScratchBlogDatabase::execute(const std::string& sql) {
  if (!database_) throw StateError("no MariaDB server: " + server_.skipReason);
  database_->getConnection()->execute(sql);
}

// The connection is separate from database_ and belongs to the caller; drop() does not close it.
std::unique_ptr<dao::DriverConnection> ScratchBlogDatabase::openOwnConnection() const {
  if (!database_) throw StateError("no MariaDB server: " + server_.skipReason);
  dao::ConnectSettings settings;
  settings.url = jdbcUrl();
  settings.user = server_.user;
  settings.password = server_.password;
  return dao::openConnection(settings);
}

void ScratchBlogDatabase::executeScript(const std::string& script) {
  if (!database_) throw StateError("no MariaDB server: " + server_.skipReason);
  auto connection = database_->getConnection();
  // All statements share one connection, so a session setting made early in the script still holds
  // for the later ones.
  for (const auto& statement : splitSqlStatements(script)) connection->execute(statement);
}

std::vector<dao::Row> ScratchBlogDatabase::query(const std::string& sql,
                                                 const dao::Params& params) {
  if (!database_) throw StateError("no MariaDB server: " + server_.skipReason);
  return dao::DAO(*database_).queryListWithParams(sql, params);
}

int64_t ScratchBlogDatabase::rowCount(const std::string& table) {
  auto rows = query("SELECT COUNT(*) AS n FROM `" + table + "`");
  // COUNT(*) always gives one row, so at(0) is valid; -1 means the value could not be read as an
  // integer.
  return rows.at(0).get("n").asInt64().value_or(-1);
}

std::string ScratchBlogDatabase::writeDbProperties(testhost::TestHost& host) const {
  return host.services().writeDbProperties(
      {{"jdbcUrl", jdbcUrl()}, {"user", user()}, {"password", password()}});
}

// Static, so it can run without an instance and opens a short-lived source of its own. The name is
// bound as a parameter here, not pasted into the SQL.
bool ScratchBlogDatabase::exists(const MariaDbServer& server, const std::string& name) {
  auto source = sourceFor(server, server.url);
  auto found = dao::DAO(*source).queryFirstObj(
      "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?", {name});
  source->close();
  return found.has_value();
}

std::string ScratchBlogDatabase::fixturePath() { return VAULTKEEP_SAMPLE_BLOG_SQL; }

}  // namespace nivra::vaultkeep::testing
