/*
 * Runs a restore drill from choosing the backup to storing the evidence. run() picks and hashes
 * the newest file, asks the host for the database settings and hands both to restoreAndVerify(),
 * which does the work over one connection. The steps after CREATE DATABASE lean on that
 * connection's state: USE and the session settings must come before the dump, and the core-table
 * counts use unqualified names. Steps report failure by throwing, and run() turns each exception
 * into the result's message.
 */
#include "vaultkeep/restore/restore_drill_service.h"

#include <sys/stat.h>

#include <chrono>
#include <limits>

#include "dataaccess/driver.h"
#include "dataaccess/jdbc_url.h"
#include "session/base/clock.h"
#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/properties.h"
#include "session/base/security.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/kv_repository.h"
#include "session/records/host_records.h"
#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/backup_files.h"
#include "vaultkeep/backup/backup_protection_repository.h"
#include "vaultkeep/backup/backup_reader.h"
#include "vaultkeep/restore/dump_statement_policy.h"
#include "vaultkeep/restore/mysql_dump_statements.h"
#include "vaultkeep/restore/scratch_databases.h"

namespace nivra::vaultkeep {
namespace {

Logger& logger() { return LoggerUtil::getLogger("nivra::vaultkeep::RestoreDrillService"); }

class HostSettingsRecorder : public VerificationRecorder {
 public:
  void record(IOSession& session, const RestoreDrillResult& result) override {
    BackupProtectionRepository::recordVerification(session, result);
  }
};

// The largest statement Connector/C sends in one call.
constexpr int64_t kClientPacketLimit = int64_t{1} << 30;

// The URL passed in has had its database removed, so the session starts without one and needs a
// USE before it can run unqualified statements.
std::unique_ptr<dao::DriverConnection> connect(const std::string& serverUrl, const std::string& user,
                                               const std::string& password) {
  dao::ConnectSettings settings;
  settings.url = serverUrl;
  settings.user = user;
  settings.password = password;
  return dao::openMariaDb(dao::parseJdbcUrl(serverUrl), settings);
}

// Gives 0 for no row, for NULL and for a value that is not an integer, so callers cannot tell
// these from a real count of 0 and must treat 0 as "not there".
int64_t countOf(dao::DriverConnection& connection, const std::string& sql,
                const std::vector<dao::Value>& params) {
  std::vector<dao::Row> rows = connection.query(sql, params, 1);
  if (rows.empty() || rows[0].empty()) return 0;
  return rows[0].value(0).asInt64().value_or(0);
}

// The scratch database gone again. When the drill's connection broke (a statement
// the server cut off), over a fresh one.
void dropScratch(dao::DriverConnection& connection, const std::string& serverUrl,
                 const std::string& user, const std::string& password, const std::string& name) {
  // IF EXISTS also covers the second attempt below, in case the first one took effect before the
  // connection broke.
  const std::string sql = "DROP DATABASE IF EXISTS " + ScratchDatabases::quoted(name);
  try {
    connection.execute(sql);
  } catch (const std::exception&) {
    // On a working connection the error is the server's answer, and a new connection would not
    // change it.
    if (!connection.isBroken()) throw;
    connect(serverUrl, user, password)->execute(sql);
  }
}

}  // namespace

// Defined here because HostSettingsRecorder is visible in this file only.
RestoreDrillService::RestoreDrillService() : recorder_(std::make_unique<HostSettingsRecorder>()) {}
RestoreDrillService::~RestoreDrillService() = default;

std::string RestoreDrillService::errorText(const std::exception& error) {
  std::string text = error.what();
  if (!text.empty()) return text;
  // Reached for an error without text, so that the result's message still says something.
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->kind();
  return "Exception";
}

std::string RestoreDrillService::resolveBackupPath(const BackupConfigValues& values) {
  // isBlank() is also true for an absent path, which is what makes the dereference below valid.
  if (text::isBlank(values.backupFilePath)) return BackupFiles::defaultBackupDir();
  return *values.backupFilePath;
}

std::string RestoreDrillService::latestBackup(const std::string& dir) {
  std::vector<std::string> files;
  try {
    files = BackupFiles::list(dir);
  } catch (const std::exception& e) {
    // Logged and not raised: the list stays empty and the caller gets kNoBackup.
    logger().warning("restore drill cannot list the backup folder", e);
  }
  std::optional<std::string> latest;
  int64_t latestMillis = std::numeric_limits<int64_t>::min();
  for (const std::string& file : files) {
    struct stat st {};
    // A file that vanished after the listing is passed over instead of failing the drill.
    if (::stat(file.c_str(), &st) != 0) continue;
    // Whole milliseconds: 1700000000 s and 250000000 ns give 1700000000250. Files changed within
    // the same millisecond count as equal, and the strict ">" below keeps the first of them.
    int64_t millis = int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
    if (!latest || millis > latestMillis) {
      latest = file;
      latestMillis = millis;
    }
  }
  if (!latest) throw StateError(kNoBackup);
  return *latest;
}

std::string RestoreDrillService::sha256(const std::string& file) {
  std::optional<std::string> digest = SecurityUtils::sha256ByFile(file);
  if (!digest) throw IoError("Unable to read " + file);
  return *digest;
}

std::string RestoreDrillService::serverJdbcUrl(const std::string& url) {
  const size_t prefix = std::char_traits<char>::length(kUrlPrefix);
  if (url.compare(0, prefix, kUrlPrefix) != 0) throw ArgumentError(kOnlyMysql);
  size_t slash = url.find('/', prefix);
  if (slash == std::string::npos) return url + "/";
  std::string out = url.substr(0, slash + 1);
  size_t query = url.find('?', slash);
  if (query != std::string::npos) out += url.substr(query);
  return out;
}

std::unique_ptr<BackupReader> RestoreDrillService::backupReader(
    const std::string& file, const std::optional<std::string>& backupPassword) {
  // The file's name decides, not its content.
  if (!BackupFiles::isSqlEncryptedFile(BackupFiles::fileName(file))) return BackupReader::plain(file);
  if (text::isBlank(backupPassword)) throw StateError(kPasswordRequired);
  return BackupReader::decrypting(file, AESCrypto(*backupPassword));
}

void RestoreDrillService::applySessionSettings(dao::DriverConnection& connection) {
  // Session settings end with the connection, so they must be set on the one that runs the dump.
  // NO_AUTO_VALUE_ON_ZERO keeps a stored 0 in an AUTO_INCREMENT column from becoming a new number,
  // and without foreign key checks a table may be created before the one it refers to.
  connection.execute(kSessionSettings);
}

int64_t RestoreDrillService::executeDump(dao::DriverConnection& connection, BackupReader& dump,
                                         size_t maxStatementBytes) {
  int64_t ran = 0;
  // Called from within feed() and finish(); an exception thrown here passes through the splitter
  // and ends the restore. What ran before stays in the database, and dropping it is the caller's
  // task.
  MysqlDumpStatements::Sink sink = [&](const std::string& statement) {
    // Judged before anything is sent, so an unsupported statement does not reach the server.
    switch (DumpStatementPolicy::judge(statement)) {
      case DumpStatementKind::kSkip:
        return;
      case DumpStatementKind::kUnsupported:
        throw StateError(DumpStatementPolicy::unsupportedMessage(statement));
      case DumpStatementKind::kRun:
        connection.execute(statement);
        ++ran;
        return;
    }
  };
  MysqlDumpStatements splitter(maxStatementBytes);
  std::string block;
  for (;;) {
    dump.read(BackupReader::kBlock, block);
    splitter.feed(block, sink);
    // A block shorter than asked for marks the end. When the dump fills its blocks exactly, one
    // more read gives an empty block, which adds nothing and ends the loop.
    if (block.size() < BackupReader::kBlock) break;
  }
  splitter.finish(sink);
  // Checked after finish(), which may still run a last statement without its ";".
  if (ran == 0) throw StateError(kNothingToRestore);
  return ran;
}

int32_t RestoreDrillService::tableCount(dao::DriverConnection& connection,
                                        const std::string& database) {
  int64_t count = countOf(connection,
                          "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=?",
                          {dao::Value(database)});
  if (count == 0) throw StateError(kNoTables);
  return static_cast<int32_t>(count);
}

int64_t RestoreDrillService::verifyCoreTables(dao::DriverConnection& connection,
                                              const std::string& database) {
  int64_t total = 0;
  for (const char* table : {"log", "user", "website"}) {
    // Asked first, so that a missing table gives the drill's own message with its name and not a
    // server error from the count below.
    int64_t found = countOf(
        connection,
        "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=? AND table_name=?",
        {dao::Value(database), dao::Value(table)});
    if (found != 1) throw StateError(std::string(kMissingCoreTable) + table);
    // The table name is unqualified and resolves through the connection's current database, so
    // that must be the same as `database`, where the existence check looks.
    total += countOf(connection, "SELECT COUNT(*) FROM " + ScratchDatabases::quoted(table), {});
  }
  return total;
}

void RestoreDrillService::restoreAndVerify(const std::string& file,
                                           const std::optional<std::string>& backupPassword,
                                           const Properties& properties,
                                           RestoreDrillResult& result) {
  std::optional<std::string> url = properties.get("jdbcUrl");
  if (!url) throw StateError(kUrlRequired);
  std::optional<std::string> user = properties.get("user");
  if (!user) throw StateError(kUserRequired);
  // Unlike the URL and the user, a missing password is accepted and taken as empty.
  std::string password = properties.get("password").value_or("");
  // One time for both the new name and the clean-up, so ages are measured from the same moment.
  int64_t createdAt = Clock::system().currentTimeMillis();
  std::string name = ScratchDatabases::newName(createdAt);
  std::string serverUrl = serverJdbcUrl(*url);

  std::unique_ptr<dao::DriverConnection> connection = connect(serverUrl, *user, password);
  for (const std::string& dropped : ScratchDatabases::cleanupStaleDatabases(*connection, createdAt)) {
    logger().info("restore drill dropped the stale scratch database " + dropped);
  }
  // Outside the try block: when the creation fails there is no database of this drill to drop.
  connection->execute("CREATE DATABASE " + ScratchDatabases::quoted(name) + " CHARACTER SET utf8mb4");
  logger().info("restore drill restores " + BackupFiles::fileName(file) + " into " + name);
  try {
    connection->execute("USE " + ScratchDatabases::quoted(name));
    // A limit of 16777216 gives statements of up to 16777215 bytes. If the query yields 0, the
    // subtraction gives -1 and the clamp raises it to 1, which keeps the conversion to an unsigned
    // size from wrapping to a huge limit.
    int64_t serverLimit =
        countOf(*connection, "SELECT @@max_allowed_packet", {});
    // A statement takes the packet with its command byte.
    size_t maxStatement = static_cast<size_t>(std::clamp<int64_t>(
        std::min(serverLimit, kClientPacketLimit) - 1, 1, kClientPacketLimit));
    applySessionSettings(*connection);
    // A missing password for an encrypted file comes to light here, after the scratch database was
    // created, so this has to stay inside the try block.
    std::unique_ptr<BackupReader> dump = backupReader(file, backupPassword);
    executeDump(*connection, *dump, maxStatement);
    dump.reset();
    // Stored before the core tables are checked, so a result that fails there still carries the
    // table count.
    result.restoredTableCount = tableCount(*connection, name);
    result.restoredCoreRowCount = verifyCoreTables(*connection, name);
  } catch (...) {
    try {
      dropScratch(*connection, serverUrl, *user, password, name);
    } catch (const std::exception& dropError) {
      // Logged and not raised, so that the rethrow below passes on the error that stopped the
      // restore.
      logger().severe("restore drill could not drop the scratch database " + name, dropError);
    }
    throw;
  }
  // Outside the try block: a failed drop after a good restore reaches run() and makes the drill a
  // failure, since a database was left behind.
  dropScratch(*connection, serverUrl, *user, password, name);
}

RestoreDrillResult RestoreDrillService::run(IOSession& session) {
  RestoreDrillResult result;
  result.startedAt = session.clock().currentTimeMillis();
  try {
    BackupConfigValues values = json::fromJson<BackupConfigValues>(
        SessionKvRepository::of(session).readByKeyExpression("backupPassword,backupFilePath"));
    std::string file = latestBackup(resolveBackupPath(values));
    // Set as soon as it is known, so that the evidence of a later failure names the file.
    result.fileName = BackupFiles::fileName(file);
    result.fileSha256 = sha256(file);
    std::optional<DbPropertiesResponse> db = HostCalls(session).getResponseSync<DbPropertiesResponse>(
        BodyValue::json(json::Json::object()), ActionType::GET_DB_PROPERTIES);
    if (!db || text::isBlank(db->dbProperties)) throw StateError(kNoDatabaseSettings);
    Properties properties = Properties::load(*db->dbProperties);
    restoreAndVerify(file, values.backupPassword, properties, result);
    // Comes last, after the scratch database was dropped.
    result.success = true;
    result.message = kSuccess;
  } catch (const std::exception& e) {
    result.success = false;
    result.message = errorText(e);
    logger().severe("restore drill failed", e);
  }
  // Taken before recording, because the stored evidence contains it.
  result.completedAt = session.clock().currentTimeMillis();
  try {
    // Outside the first try block, so failed drills are recorded as well.
    recorder_->record(session, result);
  } catch (const std::exception& e) {
    // Keeps the drill's own outcome in front: "Restore drill completed successfully; Failed to
    // record restore verification evidence: ..." goes with `success` false, as a drill without
    // stored evidence does not count.
    std::string prefix = text::isBlank(result.message) ? "" : *result.message + "; ";
    result.success = false;
    result.message = prefix + kRecordFailed + errorText(e);
    logger().severe("restore drill evidence not recorded", e);
  }
  return result;
}

}  // namespace nivra::vaultkeep
