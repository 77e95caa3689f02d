#include "vaultkeep/backup/backup_execution.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "protocol/records/run_type.h"
#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/log.h"
#include "session/base/path_kit.h"
#include "session/base/resources.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"
#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/dump_file_writer.h"
#include "vaultkeep/backup/dump_process.h"
#include "vaultkeep/backup/native_utils.h"

namespace nivra::vaultkeep {
namespace {

Logger& logger() { return LoggerUtil::getLogger("nivra::vaultkeep::BackupExecution"); }

constexpr size_t kReadChunk = size_t{256} << 10;
constexpr size_t kSmallRead = size_t{64} << 10;
constexpr auto kGatherPause = std::chrono::milliseconds(1);
constexpr size_t kErrorTailBytes = 4096;
constexpr size_t kErrorTextUnits = 300;

// Removes a file when the scope ends, unless released.
class FileGuard {
 public:
  explicit FileGuard(std::string path) : path_(std::move(path)) {}
  ~FileGuard() {
    if (!path_.empty()) TempFiles::removeIfExists(path_);
  }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  void release() { path_.clear(); }

 private:
  std::string path_;
};

// The last non-empty line of the program's error output, cut short.
std::string errorTail(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  std::streamoff from = size > static_cast<std::streamoff>(kErrorTailBytes)
                            ? size - static_cast<std::streamoff>(kErrorTailBytes)
                            : 0;
  in.seekg(from);
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string last;
  for (const std::string& line : text::split(text::replaceAll(tail, "\r", "\n"), "\n")) {
    if (!text::isBlank(line)) last = text::trim(line);
  }
  last = text::sanitizeUtf8(last);
  if (text::utf16Length(last) > kErrorTextUnits) last = text::utf16Prefix(last, kErrorTextUnits) + "...";
  return last;
}

bool isBlankPassword(const std::optional<std::string>& password) {
  return !password || text::trim(*password).empty();
}

}  // namespace

std::vector<std::string> BackupExecution::dumpArguments(const std::optional<std::string>& optionFile,
                                                        const std::optional<std::string>& host,
                                                        int port,
                                                        const std::optional<std::string>& user,
                                                        const std::string& dbName) {
  std::vector<std::string> args;
  if (optionFile) args.push_back("--defaults-extra-file=" + *optionFile);
  args.push_back("-f");
  if (host && !host->empty()) args.push_back("-h" + *host);
  args.push_back("-P" + std::to_string(port));
  if (user && !user->empty()) args.push_back("-u" + *user);
  args.push_back("--databases");
  args.push_back(dbName);
  return args;
}

std::string BackupExecution::optionFileText(const std::string& password) {
  std::string quoted;
  quoted.reserve(password.size() + 2);
  for (char c : password) {
    switch (c) {
      case '\\': quoted += "\\\\"; break;
      case '"': quoted += "\\\""; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\b': quoted += "\\b"; break;
      default: quoted += c;
    }
  }
  return "[client]\npassword=\"" + quoted + "\"\n";
}

BackupFileInfo BackupExecution::dumpToFile(const std::optional<std::string>& user, int port,
                                           const std::optional<std::string>& host,
                                           const std::optional<std::string>& dbName,
                                           const std::optional<std::string>& dbPassword,
                                           const std::optional<std::string>& backupPassword) {
  if (!dbName || dbName->empty()) throw ArgumentError("The database URL names no database");
  if ((*dbName)[0] == '-') {
    throw ArgumentError("Invalid database name \"" + *dbName + "\": it must not begin with \"-\"");
  }
  std::string tmp = PathKit::getTmpPath();
  std::error_code ec;
  std::filesystem::create_directories(tmp, ec);

  std::string plainPath = TempFiles::createFile(tmp, "temp", ".sql");
  FileGuard plainGuard(plainPath);
  bool encrypting = !isBlankPassword(backupPassword);
  std::optional<AESCrypto> cipher;
  if (encrypting) cipher.emplace(backupPassword);
  std::string outPath = encrypting ? plainPath + ".encrypted" : plainPath;
  ScopedFd out(encrypting ? TempFiles::createExclusive(outPath)
                         : ::open(plainPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (out.get() < 0) throw IoError("Unable to open the dump file " + outPath);
  FileGuard outGuard(encrypting ? outPath : std::string());

  if (RunConstants::isDev()) logger().info("DumpFile start");
  std::string program = getBinFile();

  std::optional<std::string> optionFile;
  std::optional<FileGuard> optionGuard;
  if (dbPassword) {
    optionFile = TempFiles::createFile(tmp, "mysqldump-", ".cnf");
    optionGuard.emplace(*optionFile);
    ScopedFd fd(::open(optionFile->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) throw IoError("Unable to write the dump program's option file");
    writeFully(fd.get(), optionFileText(*dbPassword), "the dump program's option file");
  }
  std::vector<std::string> argv{program};
  for (auto& a : dumpArguments(optionFile, host, port, user, *dbName)) argv.push_back(std::move(a));
  if (RunConstants::isDev()) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    logger().info(line);
  }

  std::string errPath = TempFiles::createFile(tmp, "mysqldump-", ".err");
  FileGuard errGuard(errPath);
  DumpFileWriter writer(out.get(), cipher ? &*cipher : nullptr);
  int status = -1;
  {
    DumpProcess process(argv, program == kProgramName, errPath);
    std::string buffer(kReadChunk, '\0');
    for (;;) {
      size_t n = process.read(buffer.data(), buffer.size());
      if (n == 0) break;
      writer.write(buffer.data(), n);
      // The program writes in small pieces. A reader that is ahead of it would be
      // woken for every piece, which costs the program more than the piece itself;
      // pausing briefly lets the pipe gather a large chunk instead.
      if (n < kSmallRead) std::this_thread::sleep_for(kGatherPause);
    }
    status = process.wait();
  }
  optionGuard.reset();  // the password leaves the disk as soon as the dump ends
  writer.finish();
  if (::fsync(out.get()) != 0 && errno != EINVAL) {
    throw IoError(std::string("Unable to write the dump file: ") + std::strerror(errno));
  }
  out.close();

  if (!DumpProcess::succeeded(status)) {
    std::string detail = errorTail(errPath);
    throw IoError("mysqldump failed (" + DumpProcess::describeStatus(status) + ")" +
                  (detail.empty() ? "" : ": " + detail));
  }
  if (writer.plainLength() == 0) throw IoError("mysqldump wrote nothing");
  if (!writer.sawCompletionLine()) {
    // Exit status 0, yet the dump ends before its last line: never a backup.
    throw IoError("mysqldump stopped before the end of the dump (no \"-- Dump completed on\" line)");
  }

  BackupFileInfo info;
  info.file = outPath;
  info.md5 = writer.plainMd5();
  info.plainLength = writer.plainLength();
  info.storedSha256 = writer.storedSha256();
  info.encrypted = encrypting;
  if (encrypting) {
    info.backupPassword = backupPassword;
    outGuard.release();  // the plain file (empty) goes, the encrypted one stays
  } else {
    plainGuard.release();
  }
  return info;
}

bool BackupExecution::testMysqlDumpInstalled() {
  try {
    DumpProcess::startAndEnd(kProgramName, true);
    return true;
  } catch (const std::exception& e) {
    if (RunConstants::isDev()) logger().severe("UnSupport mysqldump", e);
    return false;
  }
}

std::string BackupExecution::getBinFile() {
  if (testMysqlDumpInstalled()) return kProgramName;
  std::string relative = NativeUtils::getRealFileArch() + "/" + kProgramName;
  std::string target = PathKit::getTmpPath() + "/" + relative;
  if (RunConstants::isDev()) logger().info("Temp file " + target + ", path " + relative);
  copyInternalFileTo("/lib/" + relative, target);
  if (relative.find("Windows") == std::string::npos) {
    ::chmod(target.c_str(), S_IRWXU);
  }
  return target;
}

void BackupExecution::copyInternalFileTo(const std::string& resourcePath,
                                         const std::string& target) {
  std::optional<std::string_view> data = Resources::find(resourcePath);
  if (!data) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
  // A fresh file beside the target, renamed over it: a copy that is running keeps
  // its own bytes, and nobody ever runs a half-written program.
  std::string staging = target + ".part";
  try {
    TempFiles::removeIfExists(staging);
    ScopedFd fd(TempFiles::createExclusive(staging));
    constexpr size_t kChunk = 1024;
    for (size_t at = 0; at < data->size(); at += kChunk) {
      size_t n = std::min(kChunk, data->size() - at);
      writeFully(fd.get(), data->substr(at, n), target);
    }
    fd.close();
    if (::rename(staging.c_str(), target.c_str()) != 0) {
      throw IoError(std::string("Unable to replace ") + target + ": " + std::strerror(errno));
    }
  } catch (const std::exception& e) {
    TempFiles::removeIfExists(staging);
    logger().severe("stream error", e);
  }
}

}  // namespace nivra::vaultkeep
