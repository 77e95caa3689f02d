/*
 * Carries a database backup from the host's settings to a file in the backup folder and reports
 * how it went. runBackup() reads the settings, then backup() finds the database, dumps it to a
 * temporary file and passes that to store(), which either moves it into the folder or drops it in
 * favour of a stored backup that matches. The outcome then goes into the history and, on success,
 * into the evidence. exportSql() shares the dump and the matching but leaves the folder alone.
 * Failures travel as exceptions up to runBackup(), which turns them into a result.
 */
#include "vaultkeep/backup/backup_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "session/base/clock.h"
#include "session/base/errors.h"
#include "session/base/file_move.h"
#include "session/base/log.h"
#include "session/base/security.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/kv_repository.h"
#include "session/records/host_records.h"
#include "vaultkeep/backup/backup_files.h"
#include "vaultkeep/backup/backup_matcher.h"
#include "vaultkeep/backup/backup_protection_repository.h"
#include "vaultkeep/backup/backup_turn.h"
#include "vaultkeep/backup/database_target.h"
#include "vaultkeep/backup/leftovers.h"

namespace nivra::vaultkeep {
namespace {

Logger& logger() { return LoggerUtil::getLogger("nivra::vaultkeep::BackupJob"); }

// One mutex for the whole process, created on first use. A member would not do, because separate
// BackupJob objects can update the same stored history.
std::mutex& historyLock() {
  static std::mutex lock;
  return lock;
}

// Retention whenever the scope ends.
class RetentionOnExit {
 public:
  explicit RetentionOnExit(const std::string& dir) : dir_(dir) {}
  ~RetentionOnExit() { BackupFiles::clearFile(dir_); }

 private:
  // A reference, not a copy: the string must outlive this object, as the dir parameter of backup()
  // does.
  const std::string& dir_;
};

// False for an empty path, a missing file, a directory or a file of 0 bytes; stat() follows
// symbolic links, so a link counts as its target.
bool nonEmptyFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Moves the dump onto `to`, replacing it; across file systems through a synced
// staging copy beside the target, so the target never holds half a file.
void moveReplacing(const std::string& from, const std::string& to) {
  try {
    FileMove::moveReplacing(from, to);
  } catch (const IoError& e) {
    // Adds the target path to the reason; exceptions of other types pass through unchanged.
    throw IoError("Unable to store the backup " + to + ": " + e.what());
  }
}

// Makes the backup folder with its parents; IoError with the system's reason.
void createFolder(const std::string& dir) {
  // A folder that already exists sets no error, so this can run before every backup.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw IoError("Unable to create the backup folder " + dir + ": " + ec.message());
}

}  // namespace

// The host answers with the path of a properties file, not with the connection data, which are
// then read from that file. A missing answer and a blank path raise different messages, so the
// history shows which one happened.
DatabaseTarget BackupJob::databaseTarget() {
  std::optional<DbPropertiesResponse> answer =
      HostCalls(session_).getResponseSync<DbPropertiesResponse>(
          BodyValue::json(json::Json::object()), ActionType::GET_DB_PROPERTIES);
  if (!answer) throw StateError("No answer from the host to GET_DB_PROPERTIES");
  if (!answer->dbProperties || text::isBlank(*answer->dbProperties)) {
    throw StateError("db.properties path is empty");
  }
  return DatabaseTarget::fromPropertiesFile(*answer->dbProperties);
}

BackupResultVO BackupJob::store(const std::string& dir, const std::string& dbName,
                                BackupFileInfo& info) {
  std::string target =
      BackupFiles::join(dir, BackupFiles::buildSqlFileName(dbName, info.encryption.encrypts()));
  // Taken from the joined path, so repeated slashes are already collapsed: "/b//" becomes "/b",
  // and the entries listed below carry that form.
  std::string targetDir = std::filesystem::path(target).parent_path().string();
  createFolder(targetDir);
  Leftovers::sweepBackupFolder(targetDir);

  BackupMatcher matcher(info);
  for (const std::string& entry : BackupFiles::list(targetDir)) {
    BackupMatcher::Match match = matcher.matches(entry);
    if (!match.matched) continue;
    // The first match wins. The fresh dump is now surplus, and the stored file is returned with
    // newFile false.
    TempFiles::removeIfExists(info.file);
    BackupResultVO result{entry, false, dbName, std::nullopt};
    // storedSha256 belongs to the fresh dump, so it describes the entry only if the stored bytes
    // are equal. Otherwise the hash stays unset and runBackup() computes it from the file.
    if (match.sameStoredBytes) result.fileSha256 = info.storedSha256;
    return result;
  }
  moveReplacing(info.file, target);
  return BackupResultVO{target, true, dbName, info.storedSha256};
}

BackupResultVO BackupJob::backup(const std::string& dir, const BackupEncryption& encryption) {
  BackupTurn turn;
  // Declared after the turn, so it is destroyed first: old files are deleted while the turn is
  // still held. It also precedes the dump, so retention runs even if the dump fails.
  RetentionOnExit retention(dir);
  DatabaseTarget target = databaseTarget();
  BackupFileInfo info = BackupExecution::dumpToFile(target, encryption);
  // Only store() needs this cleanup, since before it there is no info.file to remove. The original
  // exception goes on to the caller.
  try {
    return store(dir, target.database, info);
  } catch (...) {
    TempFiles::removeIfExists(info.file);
    throw;
  }
}

BackupResultVO BackupJob::backupThenStoreToPrivateStore(const std::string& dir,
                                                        const BackupEncryption& encryption) {
  BackupResultVO result = backup(dir, encryption);
  if (!nonEmptyFile(result.file)) throw StateError(kEmptyFile);
  // A stored twin is not sent again; only a new file is uploaded.
  if (!result.newFile) return result;
  json::Json body = json::Json::object();
  // The entry is "path,database/name": for blog and "/b/x.sql" it reads "/b/x.sql,blog/x.sql".
  body["fileInfo"] = json::Json::array(
      {result.file + "," + result.dbName + "/" + BackupFiles::fileName(result.file)});
  body["name"] = kUploadService;
  // The backup is already stored at this point, so a failed send is only logged and the result
  // still counts as a success.
  if (!HostCalls(session_).sendWithoutWaiting(ContentType::JSON, BodyValue::json(std::move(body)),
                                              ActionType::SERVICE)) {
    logger().severe("UploadToPrivate error", StateError("Unable to send the upload request"));
  }
  return result;
}

SqlExportFile BackupJob::exportSql(const std::string& dir) {
  BackupTurn turn;
  DatabaseTarget target = databaseTarget();
  const std::string& dbName = target.database;
  BackupFileInfo info = BackupExecution::dumpToFile(target, BackupEncryption(std::nullopt));
  BackupMatcher matcher(info);
  for (const std::string& entry : BackupFiles::list(dir)) {
    // The empty guard matters: the caller gets a file of the backup folder, which must survive the
    // end of the result.
    if (matcher.matches(entry).matched) return SqlExportFile{entry, false, TempFileGuard()};
  }
  // The download is named as a backup would be; the rename stays inside tmp/.
  std::string named = BackupFiles::join(std::filesystem::path(info.file).parent_path().string(),
                                        BackupFiles::buildSqlFileName(dbName, false));
  std::error_code ec;
  std::filesystem::rename(info.file, named, ec);
  if (ec) throw IoError("Unable to name the SQL export " + named + ": " + ec.message());
  // The new name gets its guard before the old one is released, so the file is never without an
  // owner. If the rename fails, info.guard still covers the dump.
  SqlExportFile out{named, true, TempFileGuard(named)};
  info.guard.release();
  return out;
}

BackupRunResult BackupJob::run() { return runBackup(true, kScheduledSuccess, kScheduledFailure); }

BackupRunResult BackupJob::runBackup(bool upload, const std::string& successMessage,
                                     const std::string& failurePrefix) {
  // From the settings read to the evidence, so the history and the evidence follow
  // the order in which the runs stored or found their files.
  BackupTurn turn;
  BackupRunResult result;
  try {
    // No answer means we cannot know whether to encrypt: the run fails rather than
    // writing a plain file the administrator asked to have encrypted.
    json::Json stored =
        SessionKvRepository::of(session_).readByKeyExpressionOrThrow("backupPassword,backupFilePath");
    BackupConfigValues values = json::fromJson<BackupConfigValues>(stored);
    std::string dir = BackupFiles::resolveBackupFilePath(values);
    const BackupEncryption encryption(values.backupPassword);
    BackupResultVO vo = upload ? backupThenStoreToPrivateStore(dir, encryption)
                               : backup(dir, encryption);
    if (!nonEmptyFile(vo.file)) throw StateError(kEmptyFile);
    // backup() has returned, so retention has already run: a folder of 20 that gained a file
    // reports 20, not 21, once the oldest is deleted.
    int32_t filesCount = BackupFiles::countSqlFiles(dir);
    std::string message = vo.newFile ? successMessage : kSkipped;
    recordBackupHistory(true, filesCount, message);
    result.success = true;
    result.filesCount = filesCount;
    result.fileName = BackupFiles::fileName(vo.file);
    // Hashes the file on disk when a twin matched without equal stored bytes; an unavailable hash
    // becomes an empty string.
    result.fileSha256 = vo.fileSha256 ? *vo.fileSha256 : SecurityUtils::sha256ByFile(vo.file).value_or("");
    result.newFile = vo.newFile;
    result.completedAt = Clock::system().currentTimeMillis();
    result.message = message;
    // Comes last because it takes the completed result; a failed run records no evidence.
    BackupProtectionRepository::recordBackup(session_, result);
    return result;
  } catch (const UriSyntaxError& e) {
    // Must be caught ahead of std::exception, or the message would get the caller's prefix instead
    // of this one.
    result.message = std::string("jdbcUrl error: ") + e.what();
    logger().severe("jdbcUrl error", e);
  } catch (const std::exception& e) {
    result.message = failurePrefix + ": " + e.what();
    logger().severe("", e);
  }
  // Both handlers set the message before control arrives here, so the optional is safe to
  // dereference.
  recordBackupHistory(false, 0, *result.message);
  result.success = false;
  return result;
}

void BackupJob::recordBackupHistory(bool success, int32_t filesCount, const std::string& message) {
  // Covers the read, the insert and the write together; two overlapping updates would otherwise
  // start from the same list, and one entry would be lost.
  std::lock_guard<std::mutex> guard(historyLock());
  try {
    SessionKvRepository settings = SessionKvRepository::of(session_);
    // Without an answer the stored entries are unknown: writing would replace them.
    BackupConfigValues values =
        json::fromJson<BackupConfigValues>(settings.readByKeyExpressionOrThrow("syncHistory"));
    json::Json history = json::Json::array();
    if (values.syncHistory && !text::isBlank(*values.syncHistory)) {
      json::Json parsed = json::parse(*values.syncHistory);
      // A stored JSON null counts as an empty history, like absent or blank text. Any other value
      // that is not a list throws before anything is written.
      if (!parsed.is_null()) {
        if (!parsed.is_array()) throw StateError("The stored history is not a JSON array");
        history = std::move(parsed);
      }
    }
    json::Json entry = json::Json::object();
    entry["time"] = formatLocalTime(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S");
    entry["success"] = success;
    entry["filesCount"] = filesCount;
    entry["message"] = message;
    // The newest entry goes first, so trimming from the end drops the oldest: 15 stored entries
    // plus this one make 16, and the last is erased.
    history.insert(history.begin(), std::move(entry));
    while (history.size() > static_cast<size_t>(kMaxHistory)) history.erase(history.end() - 1);
    json::Json update = json::Json::object();
    // The list is saved as text inside the update object, which is why reading it back takes a
    // second parse.
    update["syncHistory"] = json::writeHtmlSafe(history);  // as all JSON sent to the host
    settings.writeOrThrow(update);
  } catch (const std::exception& e) {
    logger().severe("Failed to record backup history", e);
  }
}

}  // namespace nivra::vaultkeep
