// What the vaultkeep benchmarks (backup_bench, restore_drill_bench, site_export_bench)
// share: the bench database, vaultkeep on a stand-in host of its own, and their
// timing and disk helpers.
//
//   database   the sample blog with its article table (`log`) grown by INSERT ...
//              SELECT from the sequence engine to at least `sizeMb` MiB of dump output;
//              kept from an earlier run when it was made for the same size
//              (Options::reuseExisting), otherwise made afresh. Each benchmark has a
//              database of its own (nivra_bk_bench, nivra_bk_drill_bench,
//              nivra_bk_export_bench), so that two can run at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/json/json_record.h"
#include "testhost/test_host.h"
#include "vaultkeep/testing/scratch_blog_database.h"

namespace nivra::bench {

inline constexpr const char* kBenchDatabase = "nivra_bk_bench";
inline constexpr const char* kDrillBenchDatabase = "nivra_bk_drill_bench";
inline constexpr const char* kExportBenchDatabase = "nivra_bk_export_bench";
inline constexpr double kMiB = 1024.0 * 1024.0;
inline constexpr auto kLongWait = std::chrono::hours(2);

// "5.21 s (runs 5.30, 5.21, 5.18)"
std::string timing(const std::vector<double>& runs);
// Bytes free for an unprivileged user in the file system of `dir`.
uint64_t freeBytes(const std::string& dir);
// A fresh, empty directory `name` below `work`.
std::string freshDir(const std::string& work, const std::string& name);

// The command line every vaultkeep benchmark takes, and what it reads it into.
struct BenchOptions {
  int sizeMb = 500;  // --size-mb N: the bench database's size
  int runs = 3;      // --runs N: runs per timing, the median is shown
  bool keep = false; // --keep: keep the bench database for the next run
  // Further numbers of one benchmark (--media-mb N, say).
  std::vector<std::pair<std::string, int*>> moreNumbers;
};

// main() of a vaultkeep benchmark called `name`: reads the arguments into `options`
// (--help prints `usageText`; a bad one says why and exits 2), says "skipped" without
// the test MariaDB server, and runs `run`, reporting a failure on stdout with exit 1.
int vaultkeepBenchMain(const char* name, const char* usageText, int argc, char** argv,
                       BenchOptions& options, const std::function<void()>& run);

// Keeps the bench database when `db` found it made for `sizeMb`, else makes it afresh
// and fills it; says which on stdout (`bench` names the benchmark in progress lines).
void prepareBenchDatabase(vaultkeep::testing::ScratchBlogDatabase& db, int sizeMb,
                          const char* bench);

// A private temporary directory for the run, removed at its end.
struct WorkDir {
  explicit WorkDir(const char* prefix);
  ~WorkDir();
  std::string path;
};

struct Backup {
  bool success = false;
  bool newFile = false;
  std::string fileName;
  std::string message;
  double seconds = 0;
  uint64_t storedBytes = 0;
};

struct Download {
  bool success = false;
  double seconds = 0;
  std::string file;     // the host's copy of the FILE answer
  std::string message;  // why it failed
};

// One vaultkeep process on a stand-in host of its own, told about the database.
class Vaultkeep {
 public:
  explicit Vaultkeep(vaultkeep::testing::ScratchBlogDatabase& db);
  ~Vaultkeep();

  void setBackupSettings(const std::string& dir, const std::optional<std::string>& password);
  // GET /backupNow into `dir` with `password` (none: plain), timed; file systems
  // synced first, so no run pays for what an earlier one left to write.
  Backup backupNow(const std::string& dir, const std::optional<std::string>& password);
  // CAPABILITY_INVOKE of `key`: the status name and the answer's JSON (null when none
  // came), timed in `seconds`.
  std::pair<std::string, json::Json> invokeCapability(const std::string& key, double& seconds);

  // The blog folder the host names (BLOG_RUN_TIME): media files are in its "attached".
  void setBlogDir(const std::string& dir);
  // GET /siteExportDownload with the page's parameters, timed until the FILE answer
  // is in the host's hands.
  Download siteExportDownload(const std::vector<std::pair<std::string, std::string>>& params);
  // The program's own log lines so far.
  std::string programLog() const;

  // The program's peak resident memory so far (VmHWM), in KiB; 0 when unreadable.
  long peakKiB() const;
  // Resets that peak to the current resident size; false when refused.
  bool resetPeak() const;

 private:
  testhost::TestHost host_;
  std::string key_;
};

}  // namespace nivra::bench
