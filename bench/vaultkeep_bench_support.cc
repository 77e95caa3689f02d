/*
 * Reads a benchmark's command line, grows or keeps its database, and times requests to a vaultkeep
 * process that runs under a test host. vaultkeepBenchMain fills the options before it calls `run`,
 * so `run` can rely on them. The size in `bench_info` decides whether prepareBenchDatabase keeps a
 * database, and fill writes it after the last article, so an interrupted fill is not taken for a
 * finished one. Vaultkeep's constructor must see the process register before the plugin key is
 * read, because the settings are stored under that key. A request without an answer comes back as
 * a message with its time, not as an exception.
 */
#include "bench/vaultkeep_bench_support.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "session/base/errors.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"

namespace nivra::bench {
namespace {

namespace fs = std::filesystem;
using vaultkeep::testing::ScratchBlogDatabase;

// Articles per INSERT statement. At about 4 KB each, a full batch is some 20 MB of text, and
// progress is reported after each one.
constexpr int kBatchRows = 5000;

// One article per sequence value: varied text (digests of the number), Chinese, an
// emoji, quotes, backslashes, tabs and line feeds, about 4 KB in all.
std::string articleInsert(int64_t from, int64_t to) {
  // Returns an SQL expression, not text: the server works it out for each `seq`. The salt makes
  // `content` and `markdown` differ for the same article. Escapes pass through C++ first and SQL
  // second, so the four backslashes before `bench` end up as one in the row.
  auto chunk = [](const char* salt) {
    return std::string("CONCAT(SHA2(CONCAT('") + salt + "', seq), 512), ' 第', seq, '篇 备份 🌱 ', " +
           "SHA2(CONCAT(seq, '" + salt + "'), 512), ' it''s \"quoted\" C:\\\\bench\\t', MD5(seq), '\\n')";
  };
  // Both ends of the range are included and ids are 100 + seq, so 1 to 100 gives `logId` 101 to
  // 200. Ranges must not overlap within one database. All values come from `seq`, so the same
  // range gives the same articles in each run.
  return "INSERT INTO `log` (`logId`, `typeId`, `userId`, `alias`, `title`, `keywords`, `digest`, "
         "`content`, `markdown`, `canComment`, `privacy`, `rubbish`, `click`, `releaseTime`, "
         "`last_update_date`) SELECT 100 + seq, 1 + seq % 2, 1, CONCAT('bench-', seq), "
         "CONCAT('Bench article ', seq, ' 文章'), 'bench', CONCAT('<p>', MD5(seq), '</p>'), "
         "CONCAT('<p>', REPEAT(" + chunk("c") + ", 6), '</p>'), REPEAT(" + chunk("m") + ", 5), "
         "1, 0, 0, seq % 1000, TIMESTAMP'2024-01-01 00:00:00' + INTERVAL seq MINUTE, "
         "TIMESTAMP'2024-01-01 00:00:00' + INTERVAL seq MINUTE FROM seq_" +
         std::to_string(from) + "_to_" + std::to_string(to);
}

// The size the database was made for, or nothing when it was not made by a bench.
std::optional<int> madeForSize(ScratchBlogDatabase& db) {
  try {
    auto rows = db.query("SELECT `size_mb` FROM `bench_info`");
    if (rows.empty()) return std::nullopt;
    auto v = rows[0].value(0).asInt64();
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
  } catch (const std::exception&) {
    // A database without a `bench_info` table makes the query throw; that counts as "not made by a
    // bench" and leads to a refill.
    return std::nullopt;
  }
}

// Grows the article table until the text alone reaches the target dump size.
void fill(ScratchBlogDatabase& db, int sizeMb, const char* bench) {
  const double target = sizeMb * kMiB;
  auto started = Clock::now();
  // A first few articles tell how many are needed.
  constexpr int64_t kSample = 100;
  db.execute(articleInsert(1, kSample));
  // LENGTH counts bytes, not characters, which is what a dump's size depends on. The 100 is an
  // allowance for the rest of the row, and the WHERE leaves out articles that the sample blog
  // brought along.
  auto rows = db.query(
      "SELECT AVG(LENGTH(`content`) + LENGTH(`markdown`) + LENGTH(`title`) + LENGTH(`alias`) + "
      "LENGTH(`digest`) + 100) FROM `log` WHERE `logId` > 100");
  double perRow = rows.at(0).value(0).asDouble().value_or(4000);
  // The cast rounds down, so one more article makes sure the target is reached: 500 MiB at 4000
  // bytes a row is 131072, plus 1. It never goes below the sample, which is already in the table.
  auto total = std::max<int64_t>(kSample, static_cast<int64_t>(target / perRow) + 1);
  // Goes on after the sample: 101 to 5100, then 5101 to 10100, with the last batch cut off at
  // `total`. When the sample was enough, the loop does not run.
  for (int64_t from = kSample + 1; from <= total; from += kBatchRows) {
    int64_t to = std::min<int64_t>(total, from + kBatchRows - 1);
    db.execute(articleInsert(from, to));
    std::fprintf(stderr, "\r%s: filling %s: %lld of %lld articles", bench, db.name().c_str(),
                 static_cast<long long>(to), static_cast<long long>(total));
  }
  std::fprintf(stderr, "\n");
  db.execute("CREATE TABLE `bench_info` (`size_mb` INT NOT NULL) ENGINE=InnoDB");
  db.execute("INSERT INTO `bench_info` VALUES (" + std::to_string(sizeMb) + ")");
  std::printf("database: %s made in %.1f s: %lld articles of about %.0f bytes of text each\n",
              db.name().c_str(), secondsSince(started), static_cast<long long>(db.rowCount("log")),
              perRow);
}

}  // namespace

std::string timing(const std::vector<double>& runs) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f s (runs", median(runs));
  std::string out = b;
  // Appended one run at a time, so the small buffer has to hold a single number, however many runs
  // there are.
  for (size_t i = 0; i < runs.size(); ++i) {
    std::snprintf(b, sizeof b, "%s %.2f", i ? "," : "", runs[i]);
    out += b;
  }
  return out + ")";
}

uint64_t freeBytes(const std::string& dir) {
  struct statvfs s {};
  // A failed call gives 0, which a caller cannot tell from a full file system.
  if (::statvfs(dir.c_str(), &s) != 0) return 0;
  // `f_bavail` counts units of `f_frsize` bytes. Widening first keeps the product in 64 bits:
  // 2,000,000 units of 4096 are 8,192,000,000 bytes.
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

std::string freshDir(const std::string& work, const std::string& name) {
  std::string dir = work + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void prepareBenchDatabase(ScratchBlogDatabase& db, int sizeMb, const char* bench) {
  // The size must match exactly: a database made for 500 is rebuilt when 200 is asked for, since
  // timings depend on it.
  auto made = db.reused() ? madeForSize(db) : std::nullopt;
  if (made && *made == sizeMb) {
    std::printf("database: %s kept from an earlier run (%lld articles)\n", db.name().c_str(),
                static_cast<long long>(db.rowCount("log")));
  } else {
    db.recreate();
    fill(db, sizeMb, bench);
  }
  std::fflush(stdout);
}

WorkDir::WorkDir(const char* prefix)
    : path(TempFiles::createDirectory(TempFiles::systemTempDir(), prefix)) {}
WorkDir::~WorkDir() { TempFiles::removeTree(path); }

Vaultkeep::Vaultkeep(ScratchBlogDatabase& db) {
  // Written before the launch, so the program finds the database properties when it starts.
  db.writeDbProperties(host_);
  host_.launch(VAULTKEEP_PROGRAM, "vaultkeep-bench");
  if (!host_.waitForRegistration(std::chrono::seconds(30))) {
    // When this throws, the destructor does not run, as the object was never completed; `host_` is
    // still destroyed as a member.
    throw IoError("vaultkeep did not register: " + host_.programStderr());
  }
  key_ = host_.pluginKey();
}

Vaultkeep::~Vaultkeep() { host_.stop(); }

void Vaultkeep::setBackupSettings(const std::string& dir, const std::optional<std::string>& password) {
  host_.services().setSetting(key_, "backupFilePath", dir);
  // No password is sent as JSON null instead of being skipped, so both settings are written before
  // each backup.
  host_.services().setSetting(key_, "backupPassword", password ? json::Json(*password) : json::Json());
}

Backup Vaultkeep::backupNow(const std::string& dir, const std::optional<std::string>& password) {
  setBackupSettings(dir, password);
  Backup b;
  ::sync();  // what earlier runs wrote is on disk, so no run pays for another's
  auto started = Clock::now();
  auto answer = host_.get("/backupNow", kLongWait);
  // Taken before the answer is parsed, so decoding JSON is not part of the timing.
  b.seconds = secondsSince(started);
  if (!answer) {
    b.message = "no answer (" + host_.closeReason() + ")";
    return b;
  }
  auto body = answer->json();
  if (!body.is_object()) {
    b.message = answer->text().substr(0, 200);
    return b;
  }
  // The result may sit under "data" or be the body itself. In the flat form both success checks
  // below read the same flag; in the nested form both levels must say true.
  const auto& data = body.contains("data") ? body["data"] : body;
  b.success = body.value("success", false) && data.value("success", false);
  b.newFile = data.value("newFile", false);
  b.fileName = data.value("fileName", std::string());
  b.message = data.value("message", body.value("message", std::string()));
  std::error_code ec;
  if (!b.fileName.empty()) b.storedBytes = fs::file_size(dir + "/" + b.fileName, ec);
  return b;
}

std::pair<std::string, json::Json> Vaultkeep::invokeCapability(const std::string& key,
                                                                double& seconds) {
  json::Json request{{"pluginId", "vaultkeep-bench"}, {"capabilityKey", key}, {"source", "bench"}};
  auto started = Clock::now();
  auto answer = host_.request("CAPABILITY_INVOKE", ContentType::JSON, BodyValue::json(request),
                              kLongWait);
  seconds = secondsSince(started);
  if (!answer) return {"no answer (" + host_.closeReason() + ")", json::Json()};
  // A failing status is returned by name like any other; the caller has to check it.
  return {std::string(statusName(answer->status)), answer->json()};
}

void Vaultkeep::setBlogDir(const std::string& dir) {
  BlogRunTime info;
  info.version = "bench";
  info.path = dir;
  host_.services().setBlogRunTime(info);
}

Download Vaultkeep::siteExportDownload(const std::vector<std::pair<std::string, std::string>>& params) {
  Download d;
  ::sync();
  auto started = Clock::now();
  auto answer = host_.get("/siteExportDownload", kLongWait, params);
  d.seconds = secondsSince(started);
  if (!answer) {
    d.message = "no answer (" + host_.closeReason() + ")";
  } else if (answer->contentType != ContentType::FILE || !answer->fileCopy || answer->fileCopy->empty()) {
    d.message = answer->text().substr(0, 300);
  } else {
    d.success = true;
    d.file = *answer->fileCopy;
  }
  return d;
}

std::string Vaultkeep::programLog() const {
  std::string out;
  std::error_code ec;
  // A missing log folder gives an empty string. Files come in directory order, which is
  // unspecified, so lines from different files may not be in order of time.
  for (const auto& e : fs::directory_iterator(host_.scratchDir() + "/log", ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

long Vaultkeep::peakKiB() const {
  std::ifstream in("/proc/" + std::to_string(host_.pid()) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The line looks like "VmHWM:   123456 kB": 6 skips the label, and strtol passes over the
    // blanks and stops before the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

bool Vaultkeep::resetPeak() const {
  int fd = ::open(("/proc/" + std::to_string(host_.pid()) + "/clear_refs").c_str(),
                  O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Linux takes a 5 written here as the request to reset the peak. Without it, peakKiB still
  // includes whatever ran before.
  bool ok = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return ok;
}

int vaultkeepBenchMain(const char* name, const char* usageText, int argc, char** argv,
                       BenchOptions& options, const std::function<void()>& run) {
  std::vector<std::pair<std::string, int*>> numbers = {{"--size-mb", &options.sizeMb},
                                                       {"--runs", &options.runs}};
  numbers.insert(numbers.end(), options.moreNumbers.begin(), options.moreNumbers.end());
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto number = std::find_if(numbers.begin(), numbers.end(),
                               [&](const auto& n) { return n.first == arg; });
    if (number != numbers.end()) {
      // Takes the next argument as the value and steps past it. A name at the very end, text that
      // is no number, and 0 all end in the error below.
      auto v = i + 1 < argc ? text::parseInt32(argv[++i]) : std::nullopt;
      if (!v || *v < 1) {
        std::fprintf(stderr, "%s: %s needs a positive number\n", name, arg.c_str());
        return 2;
      }
      *number->second = *v;
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(usageText, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n", name, arg.c_str());
      std::fputs(usageText, stderr);
      return 2;
    }
  }
  // Looked up after the arguments, so --help and bad arguments behave the same without a server.
  // Skipping exits 0 and does not count as a failure.
  auto server = vaultkeep::testing::MariaDbServer::fromEnvironment();
  if (!server.skipReason.empty()) {
    std::printf(
        "%s: skipped: NIVRA_TEST_MARIADB_URL is not set. Start a server with\n"
        "  d=$(mktemp -d); eval \"$(scripts/test-services.sh start $d)\"\n"
        "and stop it afterwards with scripts/test-services.sh stop $d\n",
        name);
    return 0;
  }
  try {
    run();
  } catch (const std::exception& e) {
    std::printf("%s: FAILED: %s\n", name, describe(e).c_str());
    return 1;
  }
  return 0;
}

}  // namespace nivra::bench
