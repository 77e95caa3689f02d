// Site export benchmark: vaultkeep's whole-site export (GET /siteExportDownload
// through the stand-in host, the built vaultkeep executable) of a large blog on a real
// MariaDB server (NIVRA_TEST_MARIADB_URL / _USER / _PASSWORD, as
// scripts/test-services.sh exports them) with media files on disk, next to `zip -r -6`
// plus `sha256sum` over the same files in the same run. It prints every figure and
// ratio and exits 0 whether or not a target is met, and also when no server is
// configured.
//
//   database   nivra_bk_export_bench: the sample blog with its articles grown to at
//              least --size-mb MiB of text (default 200; vaultkeep_bench_support.h),
//              kept for the next run with --keep.
//   media      --media-mb MiB (default 200) of incompressible files of 512 KiB in the
//              blog folder's attached/, as photos are.
//   export     the download with the default options: the wall time until the FILE
//              answer is in the host's hands, and the time the program took to write
//              the package (its log line); the program's peak resident memory during
//              the export, VmHWM of /proc/<pid>/status after resetting it (target
//              < 128 MiB whatever the media size).
//   baseline   the package unpacked, then `zip -r -6 -q` of that folder plus
//              `sha256sum` of every file in it; the export's time as a ratio of it
//              (target <= 1.3).
//   precheck   the import precheck of the package (the examination the program runs
//              on a fetched package, here in this process with the blog's aliases).
// Every timing is the median of --runs runs (default 3); the file systems are synced
// before each.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/vaultkeep_bench_support.h"
#include "session/base/child_process.h"
#include "session/base/text.h"
#include "vaultkeep/export/site_import_precheck_service.h"
#include "vaultkeep/testing/scratch_blog_database.h"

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

constexpr size_t kMediaFileBytes = size_t{512} << 10;

constexpr const char* kUsage =
      "usage: site_export_bench [--size-mb N] [--media-mb N] [--runs N] [--keep]\n"
      "  --size-mb N   the articles hold at least N MiB of text (default 200)\n"
      "  --media-mb N  N MiB of media files (default 200)\n"
      "  --runs N      runs per timing, the median is shown (default 3)\n"
      "  --keep        keep the database nivra_bk_export_bench for the next run\n";

// Incompressible media in year/month folders; returns their total size.
uint64_t writeMedia(const std::string& attached, int mediaMb) {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  size_t count = static_cast<size_t>(mediaMb) * 2;
  std::vector<uint64_t> block(kMediaFileBytes / sizeof(uint64_t));
  uint64_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    fs::path dir = fs::path(attached) / "image" / std::to_string(2020 + i % 5) / std::to_string(1 + i % 12);
    fs::create_directories(dir);
    for (uint64_t& w : block) w = nivra::bench::nextXorshift(state);
    std::ofstream out(dir / ("photo-" + std::to_string(i) + ".jpg"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kMediaFileBytes));
    total += kMediaFileBytes;
  }
  return total;
}

// A tool's wall time; it must succeed.
double timed(const std::vector<std::string>& argv, const std::string& workDir) {
  nivra::ChildProcess::Options o;
  o.argv = argv;
  o.searchPath = true;
  o.workDir = workDir;
  auto started = Clock::now();
  nivra::ChildProcess child(o);
  nivra::ExitStatus status = child.wait();
  double seconds = secondsSince(started);
  if (!status.success()) throw std::runtime_error(argv[0] + " failed: " + status.text());
  return seconds;
}

// The regular files below `dir`, relative to it.
std::vector<std::string> filesBelow(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The milliseconds of the program's last "Site export package ... in N ms" line.
double packageSeconds(const std::string& log) {
  size_t at = log.rfind("Site export package ");
  if (at == std::string::npos) return 0;
  size_t in = log.find(" in ", at);
  size_t ms = log.find(" ms", in);
  if (in == std::string::npos || ms == std::string::npos) return 0;
  return nivra::text::parseInt64(log.substr(in + 4, ms - in - 4)).value_or(0) / 1000.0;
}

void run(const BenchOptions& options, int mediaMb) {
  ScratchBlogDatabase db({.name = nivra::bench::kExportBenchDatabase,
                          .reuseExisting = true,
                          .dropAtEnd = !options.keep});
  std::printf("site_export_bench: MariaDB %s:%d, database %s, %d MiB of articles, %d MiB of media, "
              "%d runs\n",
              db.host().c_str(), db.port(), nivra::bench::kExportBenchDatabase, options.sizeMb,
              mediaMb, options.runs);
  std::fflush(stdout);
  nivra::bench::WorkDir work("site-export-bench-");
  // The media, a package, the host's copy of it, the package unpacked and the
  // baseline's zip, with room to spare.
  uint64_t need = static_cast<uint64_t>((options.sizeMb + mediaMb) * kMiB) * 6;
  if (nivra::bench::freeBytes(work.path) < need) {
    std::printf("skipped: %s has %.1f GiB free, the run needs about %.1f GiB\n", work.path.c_str(),
                nivra::bench::freeBytes(work.path) / kMiB / 1024, need / kMiB / 1024);
    return;
  }
  nivra::bench::prepareBenchDatabase(db, options.sizeMb, "site_export_bench");
  int64_t articles = db.rowCount("log");
  auto textRows = db.query(
      "SELECT SUM(LENGTH(`content`) + LENGTH(`markdown`) + LENGTH(`title`) + LENGTH(`alias`) + "
      "COALESCE(LENGTH(`digest`), 0)) FROM `log`");
  double textMiB = textRows.at(0).value(0).asDouble().value_or(0) / kMiB;
  std::string blog = nivra::bench::freshDir(work.path, "blog");
  uint64_t mediaBytes = writeMedia(blog + "/attached", mediaMb);
  std::printf("blog: %lld articles with %.1f MiB of text, %.1f MiB of media in %d files\n",
              static_cast<long long>(articles), textMiB, mediaBytes / kMiB, mediaMb * 2);
  std::fflush(stdout);

  Vaultkeep program(db);
  program.setBlogDir(blog);
  std::vector<double> downloads;
  std::vector<double> packages;
  long peakKiB = 0;
  std::string package;
  uint64_t packageBytes = 0;
  for (int i = 0; i < options.runs; ++i) {
    program.resetPeak();
    nivra::bench::Download d = program.siteExportDownload({});
    long peak = program.peakKiB();
    if (!d.success) throw std::runtime_error("the export failed: " + d.message);
    downloads.push_back(d.seconds);
    packages.push_back(packageSeconds(program.programLog()));
    peakKiB = std::max(peakKiB, peak);
    packageBytes = fs::file_size(d.file);
    if (package.empty()) {
      package = work.path + "/package.zip";
      fs::rename(d.file, package);
    } else {
      fs::remove(d.file);
    }
    std::printf("export run %d of %d: %.2f s (package written in %.2f s), peak %.1f MiB\n", i + 1,
                options.runs, d.seconds, packages.back(), peak / 1024.0);
    std::fflush(stdout);
  }

  std::string unpacked = nivra::bench::freshDir(work.path, "unpacked");
  timed({"unzip", "-q", package, "-d", unpacked}, work.path);
  std::vector<std::string> files = filesBelow(unpacked);
  std::vector<std::string> sha = {"sha256sum", "--"};
  sha.insert(sha.end(), files.begin(), files.end());
  std::vector<double> baselines;
  for (int i = 0; i < options.runs; ++i) {
    fs::remove(work.path + "/baseline.zip");
    ::sync();
    double z = timed({"zip", "-r", "-6", "-q", work.path + "/baseline.zip", "."}, unpacked);
    ::sync();
    double s = timed(sha, unpacked);
    baselines.push_back(z + s);
    std::printf("baseline run %d of %d: zip -r -6 %.2f s + sha256sum %.2f s\n", i + 1, options.runs, z, s);
    std::fflush(stdout);
  }
  uint64_t baselineBytes = fs::file_size(work.path + "/baseline.zip");

  std::unordered_set<std::string> aliases;
  for (const auto& row : db.query(nivra::vaultkeep::SiteImportPrecheckService::kAliasQuery)) {
    aliases.insert(row.value(0).toString());
  }
  std::vector<double> prechecks;
  nivra::vaultkeep::SiteImportPrecheckResponse report;
  for (int i = 0; i < options.runs; ++i) {
    auto started = Clock::now();
    report = nivra::vaultkeep::SiteImportPrecheckService::examine(package, [&] { return aliases; });
    prechecks.push_back(secondsSince(started));
  }

  double baseline = median(baselines);
  std::printf("package: %.1f MiB, %zu files; zip -r -6 of the same files: %.1f MiB\n",
              packageBytes / kMiB, files.size(), baselineBytes / kMiB);
  std::printf("baseline: zip -r -6 + sha256sum %s\n", timing(baselines).c_str());
  std::printf("export: download %s, ratio %.3f; package written %s, ratio %.3f (target <= 1.3)\n",
              timing(downloads).c_str(), median(downloads) / baseline, timing(packages).c_str(),
              median(packages) / baseline);
  std::printf("export: peak memory of the program (VmHWM) %.1f MiB (target < 128 MiB)\n", peakKiB / 1024.0);
  std::printf("precheck: %s; valid %s, %lld article rows, %lld alias conflicts, %zu paths\n",
              timing(prechecks).c_str(), report.validPackage ? "yes" : "no",
              static_cast<long long>(report.articleRows), static_cast<long long>(report.articleAliasConflicts),
              report.packagePaths.size());
}

}  // namespace

int main(int argc, char** argv) {
  nivra::bench::BenchOptions options;
  options.sizeMb = 200;
  int mediaMb = 200;
  options.moreNumbers = {{"--media-mb", &mediaMb}};
  return nivra::bench::vaultkeepBenchMain("site_export_bench", kUsage, argc, argv, options,
                                          [&] { run(options, mediaMb); });
}
