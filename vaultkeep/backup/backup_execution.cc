#include "vaultkeep/backup/backup_execution.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "protocol/records/run_type.h"
#include "session/base/child_process.h"
#include "session/base/clock.h"
#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/log.h"
#include "session/base/path_kit.h"
#include "session/base/resources.h"
#include "session/base/text.h"
#include "vaultkeep/backup/aes_crypto.h"
#include "vaultkeep/backup/dump_file_writer.h"
#include "vaultkeep/backup/dump_stall.h"
#include "vaultkeep/backup/native_utils.h"

namespace nivra::vaultkeep {
namespace {

Logger& logger() { return LoggerUtil::getLogger("nivra::vaultkeep::BackupExecution"); }

constexpr size_t kReadChunk = size_t{256} << 10;
constexpr size_t kSmallRead = size_t{64} << 10;
constexpr auto kGatherPause = std::chrono::milliseconds(1);
constexpr size_t kErrorTailBytes = 4096;
constexpr size_t kErrorTextUnits = 300;
constexpr int kOptionFd = 3;          // the option pipe, as the program sees it
constexpr int kOutputPipeSize = 1 << 20;
constexpr int64_t kNanosPerSecond = 1000000000;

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

// The read end of a pipe that holds `text` and then ends: the option file the
// program reads as /dev/fd/3, so the password never rests on disk. The text is
// written before the program starts; the pipe's buffer holds it.
int optionPipe(const std::string& text) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw IoError(std::string("Unable to make the dump program's option pipe: ") +
                  std::strerror(errno));
  }
  ScopedFd readEnd(fds[0]);
  ScopedFd writeEnd(fds[1]);
  int capacity = ::fcntl(writeEnd.get(), F_GETPIPE_SZ);
  if (capacity < 0 || static_cast<size_t>(capacity) < text.size()) {
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        ::fcntl(writeEnd.get(), F_SETPIPE_SZ, static_cast<int>(text.size())) < 0) {
      throw IoError("The database password is too long for the dump program's option pipe");
    }
  }
  // Never blocks: the text fits, and a full pipe would be an error, not a hang.
  ::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK);
  writeFully(writeEnd.get(), text, "the dump program's option pipe");
  return readEnd.release();
}

// Stores the program's output until it ends. A program that writes nothing for
// `stallSeconds` (blocked on a table lock, say) is stopped and the dump fails.
void storeOutput(ChildProcess& child, DumpFileWriter& writer, int64_t stallSeconds) {
  Clock& clock = Clock::system();
  const int64_t stallNanos = stallSeconds > std::numeric_limits<int64_t>::max() / kNanosPerSecond
                                 ? std::numeric_limits<int64_t>::max()
                                 : stallSeconds * kNanosPerSecond;
  std::string buffer(kReadChunk, '\0');
  int64_t lastOutput = clock.nanoTime();
  for (;;) {
    int64_t quiet = clock.nanoTime() - lastOutput;
    if (quiet >= stallNanos) {
      child.kill();
      throw IoError(DumpStall::message(stallSeconds));
    }
    std::chrono::milliseconds left((stallNanos - quiet) / 1000000 + 1);
    std::optional<size_t> n = child.readFor(buffer.data(), buffer.size(), left);
    if (!n) continue;
    if (*n == 0) return;
    writer.write(buffer.data(), *n);
    lastOutput = clock.nanoTime();  // time spent storing is ours, not the program's
    // The program writes in small pieces. A reader that is ahead of it would be
    // woken for every piece, which costs the program more than the piece itself;
    // pausing briefly lets the pipe gather a large chunk instead.
    if (*n < kSmallRead) std::this_thread::sleep_for(kGatherPause);
  }
}

}  // namespace

std::vector<std::string> BackupExecution::dumpArguments(
    const DatabaseTarget& target, const std::optional<std::string>& optionFile) {
  std::vector<std::string> args;
  if (optionFile) args.push_back("--defaults-extra-file=" + *optionFile);
  args.push_back("-f");
  if (target.host && !target.host->empty()) args.push_back("-h" + *target.host);
  args.push_back("-P" + std::to_string(target.port));
  if (target.user && !target.user->empty()) args.push_back("-u" + *target.user);
  args.push_back("--databases");
  args.push_back(target.database);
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

BackupFileInfo BackupExecution::dumpToFile(const DatabaseTarget& target,
                                           const BackupEncryption& encryption) {
  const std::string& dbName = target.database;
  if (dbName.empty()) throw ArgumentError("The database URL names no database");
  if (dbName[0] == '-') {
    throw ArgumentError("Invalid database name \"" + dbName + "\": it must not begin with \"-\"");
  }
  const int64_t stallSeconds = DumpStall::configuredSeconds();
  std::string tmp = PathKit::getTmpPath();

  // Every temporary file is guarded from the moment it exists: removed when the dump
  // fails, and before the process ends (SIGTERM, the host hanging up) while it runs.
  TempFileGuard plainGuard(TempFiles::createFile(tmp, "temp", ".sql"));
  const std::string plainPath = plainGuard.path();
  const bool encrypting = encryption.encrypts();
  std::optional<AESCrypto> cipher;
  if (encrypting) cipher.emplace(encryption.password());
  std::string outPath = encrypting ? plainPath + ".encrypted" : plainPath;
  ScopedFd out(encrypting ? TempFiles::createExclusive(outPath)
                         : ::open(plainPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (out.get() < 0) throw IoError("Unable to open the dump file " + outPath);
  TempFileGuard outGuard(encrypting ? outPath : std::string());

  if (RunConstants::isDev()) logger().info("DumpFile start");
  std::string program = getBinFile();

  std::optional<std::string> optionFile;
  std::optional<ScopedFd> options;
  if (target.password) {
    options.emplace(optionPipe(optionFileText(*target.password)));
    optionFile = "/dev/fd/" + std::to_string(kOptionFd);
  }
  std::vector<std::string> argv{program};
  for (auto& a : dumpArguments(target, optionFile)) argv.push_back(std::move(a));
  if (RunConstants::isDev()) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    logger().info(line);
  }

  TempFileGuard errGuard(TempFiles::createFile(tmp, "mysqldump-", ".err"));
  DumpFileWriter writer(out.get(), cipher ? &*cipher : nullptr);
  ExitStatus status;
  {
    ChildProcess::Options run;
    run.argv = argv;
    run.searchPath = program == kProgramName;
    run.stdoutTo = ChildProcess::Output::kPipe;
    run.stderrPath = errGuard.path();
    if (options) run.passFds = {options->get()};
    ChildProcess child(run);
    options.reset();  // the program holds the pipe now
    // A larger pipe lets the program run ahead while a chunk is being stored.
    ::fcntl(child.stdoutFd(), F_SETPIPE_SZ, kOutputPipeSize);
    storeOutput(child, writer, stallSeconds);
    status = child.wait();
  }
  writer.finish();
  if (::fsync(out.get()) != 0 && errno != EINVAL) {
    throw IoError(std::string("Unable to write the dump file: ") + std::strerror(errno));
  }
  out.close();

  if (!status.success()) {
    std::string detail = errorTail(errGuard.path());
    throw IoError("mysqldump failed (" + status.text() + ")" +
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
  info.encryption = encryption;
  if (encrypting) {
    info.guard = std::move(outGuard);  // the plain file (empty) goes, the encrypted one stays
  } else {
    info.guard = std::move(plainGuard);
  }
  return info;
}

bool BackupExecution::testMysqlDumpInstalled() {
  try {
    ChildProcess::Options probe;
    probe.argv = {kProgramName};
    probe.searchPath = true;
    ChildProcess child(probe);
    child.kill();
    child.wait();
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
