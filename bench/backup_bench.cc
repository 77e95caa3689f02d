// Backup benchmark: vaultkeep's manual backup (GET /backupNow through the stand-in
// host, the built vaultkeep executable) of a large database on a real MariaDB server
// (NIVRA_TEST_MARIADB_URL / _USER / _PASSWORD, as scripts/test-services.sh exports
// them), next to mysqldump alone measured in the same run. It prints every figure and
// ratio and exits 0 whether or not a target is met, and also when no server is
// configured (it says so).
//
//   database   nivra_bk_bench of at least --size-mb MiB of dump output
//              (vaultkeep_bench_support.h); kept from an earlier run with --keep when it
//              was made for the same size, otherwise made afresh.
//   baseline   mysqldump -f -h -P -u --databases nivra_bk_bench writing to a file, the
//              password in a --defaults-extra-file option file: wall time; and the
//              "synced baseline", that time plus syncing the file to disk, as the
//              backup does before it reports success.
//   plain      /backupNow into a fresh directory, no backup password: wall time as a
//              ratio of the baseline (target <= 1.15); the program's peak resident
//              memory, VmHWM of /proc/<pid>/status (target < 64 MiB).
//   encrypted  the same with a backup password set.
//   history    20 small changes with a backup after each into one directory, then for
//              each run one more change: a backup into that directory (20 earlier
//              states stored) against the same backup into an empty directory, the two
//              taking turns at going first (target ratio <= 1.05).
// Every timing is the median of --runs runs (default 3). Before each timed run the
// file systems are synced, so no run pays for what an earlier one left to write.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "session/base/errors.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"
#include "testhost/test_host.h"
#include "vaultkeep/testing/mysqldump_run.h"
#include "bench/vaultkeep_bench_support.h"
#include "vaultkeep/testing/scratch_blog_database.h"

namespace {

namespace fs = std::filesystem;
using nivra::vaultkeep::testing::ScratchBlogDatabase;
using nivra::bench::Clock;
using nivra::bench::secondsSince;

using nivra::bench::Backup;
using nivra::bench::BenchOptions;
using nivra::bench::freeBytes;
using nivra::bench::freshDir;
using nivra::bench::kMiB;
using nivra::bench::median;
using nivra::bench::timing;
using nivra::bench::Vaultkeep;

constexpr const char* kDatabase = nivra::bench::kBenchDatabase;
constexpr const char* kPassword = "bench backup password";
constexpr int kHistory = 20;

constexpr const char* kUsage =
      "usage: backup_bench [--size-mb N] [--runs N] [--keep]\n"
      "  --size-mb N  the bench database's dump is at least N MiB (default 500)\n"
      "  --runs N     runs per timing, the median is shown (default 3)\n"
      "  --keep       keep the database nivra_bk_bench for the next run\n";

// ---- vaultkeep through the stand-in host ------------------------------------------------

void require(const Backup& b, const char* what) {
  if (!b.success) throw std::runtime_error(std::string(what) + ": backupNow failed: " + b.message);
}

// One measured mode of the backup: its own vaultkeep process and its run times.
struct Mode {
  Mode(const char* name, std::optional<std::string> backupPassword, ScratchBlogDatabase& db)
      : label(name), password(std::move(backupPassword)), program(std::make_unique<Vaultkeep>(db)) {}

  const char* label;
  std::optional<std::string> password;
  std::unique_ptr<Vaultkeep> program;
  std::vector<double> times;
  uint64_t stored = 0;
};

// One backup of the mode into a fresh directory, removed afterwards.
Backup measure(Mode& mode, const std::string& work) {
  std::string dir = freshDir(work, mode.label);
  Backup b = mode.program->backupNow(dir, mode.password);
  fs::remove_all(dir);
  if (!b.success) return b;
  if (!b.newFile) {
    throw std::runtime_error(std::string(mode.label) + ": no new file stored in an empty directory");
  }
  mode.times.push_back(b.seconds);
  mode.stored = b.storedBytes;
  return b;
}

void report(const Mode& mode, double baseline, double durableBaseline) {
  std::printf(
      "%s: vaultkeep backupNow %s; time ratio to the baseline %.3f (target <= 1.15), to the "
      "synced baseline %.3f; peak memory (VmHWM) %.1f MiB (target < 64 MiB); stored %.1f MiB\n",
      mode.label, timing(mode.times).c_str(), median(mode.times) / baseline,
      median(mode.times) / durableBaseline,
      mode.program->peakKiB() / 1024.0, mode.stored / kMiB);
}

void history(ScratchBlogDatabase& db, const std::string& work, const BenchOptions& options) {
  Vaultkeep program(db);
  std::string stored = freshDir(work, "history");
  int change = 0;
  auto changeData = [&] {
    ++change;
    db.execute("UPDATE `log` SET `click` = " + std::to_string(100000 + change) +
               " WHERE `logId` = 1");
  };
  auto started = Clock::now();
  for (int i = 0; i < kHistory; ++i) {
    changeData();
    Backup b = program.backupNow(stored, std::nullopt);
    require(b, "history");
  }
  std::printf("history: %d backups of earlier states stored in %.1f s\n", kHistory,
              secondsSince(started));
  std::fflush(stdout);

  // After each change the two backups take turns at going first: the first backup
  // after a change is the slower one on average, whichever directory it goes to, and
  // that must not always count against the same side.
  std::vector<double> withHistory, empty;
  for (int run = 0; run < options.runs; ++run) {
    changeData();
    auto intoHistory = [&] {
      Backup b = program.backupNow(stored, std::nullopt);
      require(b, "history");
      if (!b.newFile) throw std::runtime_error("history: the changed database was not stored");
      withHistory.push_back(b.seconds);
    };
    auto intoEmpty = [&] {
      std::string dir = freshDir(work, "history-empty");
      Backup e = program.backupNow(dir, std::nullopt);
      require(e, "history");
      empty.push_back(e.seconds);
      fs::remove_all(dir);
    };
    if (run % 2 == 0) {
      intoHistory();
      intoEmpty();
    } else {
      intoEmpty();
      intoHistory();
    }
  }
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(stored)) ++files;
  double ratio = median(withHistory) / median(empty);
  std::printf(
      "history: backup with %d earlier backups stored %s; into an empty directory %s; time "
      "ratio %.3f (target <= 1.05); %zu files in the directory afterwards\n",
      kHistory, timing(withHistory).c_str(), timing(empty).c_str(), ratio, files);
  std::fflush(stdout);
  fs::remove_all(stored);
}

// ---- The run ------------------------------------------------------------------------------

void run(const BenchOptions& options) {
  ScratchBlogDatabase db({.name = kDatabase, .reuseExisting = true, .dropAtEnd = !options.keep});
  std::printf("backup_bench: MariaDB %s:%d, database %s, target dump size %d MiB, %d runs each\n",
              db.host().c_str(), db.port(), kDatabase, options.sizeMb, options.runs);
  std::fflush(stdout);
  nivra::bench::prepareBenchDatabase(db, options.sizeMb, "backup_bench");

  nivra::bench::WorkDir work("backup-bench-");
  nivra::vaultkeep::testing::DumpRun dump;
  // mysqldump alone writing a file; and the same file then synced to disk, which the
  // backup does before it reports success (the second baseline shows what that costs).
  std::vector<double> durable;
  auto baselineDump = [&] {
    std::string out = work.path + "/baseline.sql";
    ::sync();
    dump = nivra::vaultkeep::testing::runMysqldump(db.server(), kDatabase, out);
    auto syncStarted = Clock::now();
    int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    durable.push_back(dump.seconds + secondsSince(syncStarted));
    fs::remove(out);
    if (!dump.status.success() || !dump.errorOutput.empty()) {
      throw std::runtime_error("mysqldump: " + dump.status.text() + ": " + dump.errorOutput);
    }
    return dump.seconds;
  };
  std::vector<double> baselines{baselineDump()};
  std::printf("dump size: %llu bytes (%.1f MiB)\n", static_cast<unsigned long long>(dump.bytes),
              dump.bytes / kMiB);
  std::fflush(stdout);

  // Baseline, plain and encrypted take turns, so that a change in the machine's load
  // touches all three alike.
  Mode plain("plain", std::nullopt, db);
  Mode encrypted("encrypted", std::string(kPassword), db);
  uint64_t need = dump.bytes * 3;
  bool measured = freeBytes(work.path) >= need;
  if (!measured) {
    std::printf("vaultkeep: skipped: %s has %.1f GiB free, the backups need about %.1f GiB\n",
                work.path.c_str(), freeBytes(work.path) / kMiB / 1024, need / kMiB / 1024);
  } else if (Backup b = measure(plain, work.path); !b.success) {
    std::printf("vaultkeep: /backupNow did not back up (%s); its figures are skipped\n",
                b.message.c_str());
    measured = false;
  }
  for (int run = 0; run < options.runs; ++run) {
    if (run > 0) baselines.push_back(baselineDump());
    if (!measured) continue;
    if (run > 0) require(measure(plain, work.path), "plain");
    require(measure(encrypted, work.path), "encrypted");
  }
  double baseline = median(baselines);
  std::printf("baseline: mysqldump alone to a file %s (%.0f MiB/s)\n", timing(baselines).c_str(),
              dump.bytes / kMiB / baseline);
  double durableBaseline = median(durable);
  std::printf("synced baseline: the same file then synced to disk %s\n", timing(durable).c_str());
  if (!measured) return;
  report(plain, baseline, durableBaseline);
  report(encrypted, baseline, durableBaseline);
  std::fflush(stdout);
  plain.program.reset();
  encrypted.program.reset();

  need = dump.bytes * (kHistory + 3);
  if (freeBytes(work.path) < need) {
    std::printf("history: skipped: %s has %.1f GiB free, %d stored backups need about %.1f GiB\n",
                work.path.c_str(), freeBytes(work.path) / kMiB / 1024, kHistory,
                need / kMiB / 1024);
    return;
  }
  history(db, work.path, options);
}

}  // namespace

int main(int argc, char** argv) {
  nivra::bench::BenchOptions options;
  return nivra::bench::vaultkeepBenchMain("backup_bench", kUsage, argc, argv, options,
                                          [&] { run(options); });
}
