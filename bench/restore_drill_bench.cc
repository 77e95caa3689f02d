// Restore drill benchmark: vaultkeep's restore drill (the capability
// "vaultKeep.restoreDrill" through the stand-in host, the built vaultkeep executable)
// of backups of a large database on a real MariaDB server (NIVRA_TEST_MARIADB_URL /
// _USER / _PASSWORD, as scripts/test-services.sh exports them), next to the MariaDB
// client restoring the same dump in the same run. It prints every figure and ratio and
// exits 0 whether or not a target is met, and also when no server is configured.
//
//   database   nivra_bk_drill_bench of at least --size-mb MiB of dump output (default 500;
//              vaultkeep_bench_support.h), kept for the next run with --keep.
//   backups    one plain and one encrypted backup made by /backupNow, each alone in a
//              directory of its own.
//   baseline   mariadb --init-command=<the drill's session settings> SCRATCH < dump.sql:
//              the plain backup without its CREATE DATABASE and USE lines (they name
//              the live database) into a fresh database; wall time.
//   plain      the drill of the plain backup: wall time as a ratio of the baseline
//              (target <= 1.2); the program's peak resident memory during the drill,
//              VmHWM of /proc/<pid>/status after resetting it (target < 64 MiB).
//   encrypted  the same for the encrypted backup.
// Every timing is the median of --runs runs (default 3); the baseline, the plain and
// the encrypted drill take turns, and the file systems are synced before each.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/vaultkeep_bench_support.h"
#include "session/base/errors.h"
#include "session/base/io_util.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"
#include "vaultkeep/restore/restore_drill_service.h"
#include "vaultkeep/testing/mysqldump_run.h"
#include "vaultkeep/testing/scratch_blog_database.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nivra::bench::BenchOptions;
using nivra::bench::Clock;
using nivra::bench::kMiB;
using nivra::bench::median;
using nivra::bench::secondsSince;
using nivra::bench::timing;
using nivra::bench::Vaultkeep;
using nivra::vaultkeep::testing::ScratchBlogDatabase;

constexpr const char* kPassword = "bench drill password";
constexpr const char* kBaselineDatabase = "nivra_bk_drill_bench_restore";

constexpr const char* kUsage =
      "usage: restore_drill_bench [--size-mb N] [--runs N] [--keep]\n"
      "  --size-mb N  the bench database's dump is at least N MiB (default 500)\n"
      "  --runs N     runs per timing, the median is shown (default 3)\n"
      "  --keep       keep the database nivra_bk_drill_bench for the next run\n";

// The dump without the lines that name the live database.
uint64_t writeBaselineDump(const std::string& backup, const std::string& out) {
  std::ifstream in(backup, std::ios::binary);
  std::ofstream to(out, std::ios::binary | std::ios::trunc);
  std::string line;
  uint64_t bytes = 0;
  while (std::getline(in, line)) {
    if (line.rfind("CREATE DATABASE ", 0) == 0 || line.rfind("USE `", 0) == 0) continue;
    line += '\n';
    to.write(line.data(), static_cast<std::streamsize>(line.size()));
    bytes += line.size();
  }
  if (!to.flush()) throw nivra::IoError("Unable to write " + out);
  return bytes;
}

// mariadb ... DATABASE < dump; its wall time. The password travels in an option file.
double runClient(const ScratchBlogDatabase& db, const std::string& work, const std::string& dump) {
  std::string client = nivra::vaultkeep::testing::findOnPath("mariadb");
  if (client.empty()) throw nivra::IoError("mariadb is not on PATH (Debian package mariadb-client)");
  std::string options = nivra::TempFiles::createFile(work, "client-", ".cnf");  // 0600
  {
    std::ofstream(options) << nivra::vaultkeep::testing::clientOptionFile(db.password());
  }
  std::string errors = work + "/client-errors.log";
  std::vector<std::string> args = {
      client, "--defaults-extra-file=" + options, "-h", db.host(), "-P", std::to_string(db.port()),
      "-u", db.user(),
      std::string("--init-command=") + nivra::vaultkeep::RestoreDrillService::kSessionSettings,
      kBaselineDatabase};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, dump.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  auto started = Clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, client.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) throw nivra::IoError(std::string("Unable to start mariadb: ") + std::strerror(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  double seconds = secondsSince(started);
  fs::remove(options);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("mariadb failed: " + nivra::IOUtil::readFile(errors));
  }
  return seconds;
}

struct Mode {
  const char* label;
  std::string dir;
  std::optional<std::string> password;
  std::vector<double> times;
  long peakKiB = 0;
  std::string outcome;
};

// One drill of the mode's backup; false (with the outcome) when it did not pass.
bool drill(Vaultkeep& program, Mode& mode) {
  program.setBackupSettings(mode.dir, mode.password);
  ::sync();
  program.resetPeak();
  double seconds = 0;
  auto [status, answer] = program.invokeCapability("vaultKeep.restoreDrill", seconds);
  long peak = program.peakKiB();
  const nivra::json::Json& data = answer.is_object() ? answer["data"] : answer;
  if (status != "RESPONSE_SUCCESS" || !data.is_object()) {
    mode.outcome = status + " " + answer.dump().substr(0, 300);
    return false;
  }
  mode.times.push_back(seconds);
  mode.peakKiB = std::max(mode.peakKiB, peak);
  mode.outcome = std::to_string(data.value("restoredTableCount", 0)) + " tables, " +
                 std::to_string(data.value("restoredCoreRowCount", int64_t{0})) + " core rows";
  return true;
}

void run(const BenchOptions& options) {
  ScratchBlogDatabase db({.name = nivra::bench::kDrillBenchDatabase,
                          .reuseExisting = true,
                          .dropAtEnd = !options.keep});
  std::printf("restore_drill_bench: MariaDB %s:%d, database %s, target dump size %d MiB, %d runs\n",
              db.host().c_str(), db.port(), nivra::bench::kDrillBenchDatabase, options.sizeMb,
              options.runs);
  std::fflush(stdout);
  nivra::bench::WorkDir work("restore-drill-bench-");
  uint64_t need = static_cast<uint64_t>(options.sizeMb * kMiB) * 5;
  if (nivra::bench::freeBytes(work.path) < need) {
    std::printf("skipped: %s has %.1f GiB free, the backups and restores need about %.1f GiB\n",
                work.path.c_str(), nivra::bench::freeBytes(work.path) / kMiB / 1024,
                need / kMiB / 1024);
    return;
  }
  nivra::bench::prepareBenchDatabase(db, options.sizeMb, "restore_drill_bench");

  Vaultkeep program(db);
  Mode plain{"plain", nivra::bench::freshDir(work.path, "plain"), std::nullopt, {}, 0, {}};
  Mode encrypted{"encrypted", nivra::bench::freshDir(work.path, "encrypted"), std::string(kPassword),
                 {}, 0, {}};
  std::string plainFile;
  for (Mode* m : {&plain, &encrypted}) {
    nivra::bench::Backup b = program.backupNow(m->dir, m->password);
    if (!b.success) throw std::runtime_error(std::string(m->label) + " backup failed: " + b.message);
    std::printf("backup: %s %s, %.1f MiB stored in %.1f s\n", m->label, b.fileName.c_str(),
                b.storedBytes / kMiB, b.seconds);
    if (m == &plain) plainFile = m->dir + "/" + b.fileName;
  }
  std::string baselineDump = work.path + "/baseline.sql";
  uint64_t dumpBytes = writeBaselineDump(plainFile, baselineDump);
  std::printf("dump size: %llu bytes (%.1f MiB)\n", static_cast<unsigned long long>(dumpBytes),
              dumpBytes / kMiB);
  std::fflush(stdout);

  std::vector<double> baselines;
  bool drills = true;
  for (int i = 0; i < options.runs; ++i) {
    db.execute(std::string("DROP DATABASE IF EXISTS `") + kBaselineDatabase + "`");
    db.execute(std::string("CREATE DATABASE `") + kBaselineDatabase + "` CHARACTER SET utf8mb4");
    ::sync();
    baselines.push_back(runClient(db, work.path, baselineDump));
    db.execute(std::string("DROP DATABASE IF EXISTS `") + kBaselineDatabase + "`");
    for (Mode* m : {&plain, &encrypted}) {
      if (drills && !drill(program, *m)) {
        std::printf("%s: the drill did not pass (%s); its figures are skipped\n", m->label,
                    m->outcome.c_str());
        drills = false;
      }
    }
    std::printf("run %d of %d done\n", i + 1, options.runs);
    std::fflush(stdout);
  }
  double baseline = median(baselines);
  std::printf("baseline: mariadb %s < dump.sql %s (%.1f MiB/s)\n", kBaselineDatabase,
              timing(baselines).c_str(), dumpBytes / kMiB / baseline);
  if (!drills) return;
  for (const Mode* m : {&plain, &encrypted}) {
    std::printf(
        "%s: vaultkeep restore drill %s (%s); time ratio to the baseline %.3f (target <= 1.2); "
        "peak memory during the drill (VmHWM) %.1f MiB (target < 64 MiB)\n",
        m->label, timing(m->times).c_str(), m->outcome.c_str(), median(m->times) / baseline,
        m->peakKiB / 1024.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  nivra::bench::BenchOptions options;
  return nivra::bench::vaultkeepBenchMain("restore_drill_bench", kUsage, argc, argv, options,
                                          [&] { run(options); });
}
