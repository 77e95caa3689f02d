// Article scan benchmark on a real MariaDB server (NIVRA_TEST_MARIADB_URL / _USER /
// _PASSWORD, as scripts/test-services.sh exports them): pathscout's article scan over
// a blog of --articles articles (10000) of about --kb KB of HTML each (20), against a
// bare gumbo parse of the same documents in the same run.
//
//   scan      scanArticleHealth through a session connected to the stand-in host
//             (GET_DB_PROPERTIES, BLOG_RUN_TIME), the articles streamed from the
//             database, each article's HTML parsed and its local links checked
//             against a static directory; in a child process of its own, whose peak
//             resident memory (VmHWM) is reported. Target: < 64 MiB.
//   baseline  gumbo_parse and gumbo_destroy_output of each document (regenerated
//             from the same seed, only the parse timed). Target: scan / baseline
//             <= 1.5.
//
// The database nivra_bk_scan_bench is made and filled when it does not hold the
// asked number of articles; --keep keeps it for the next run (otherwise it is
// dropped at the end). The program exits 0 whether or not a target is met, and also
// when no server is configured (it says so).
#include <gumbo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "dataaccess/dao.h"
#include "dataaccess/testing/test_engines.h"
#include "pathscout/articles/article_scan.h"
#include "pathscout/database/path_scout_database.h"
#include "pathscout/testing/scout_host.h"
#include "session/base/temp_files.h"

namespace {

using namespace nivra::bench;
using nivra::dao::DAO;
using nivra::dao::Value;
// A double, so that byte counts divided by it keep their fraction in the report.
constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char* kDatabase = "nivra_bk_scan_bench";
constexpr int kImagePool = 4000;  // image names the articles draw from; the even ones exist

struct Options {
  int articles = 10000;
  int kb = 20;
  bool keep = false;
};

const char* const kWords[] = {
    "site",    "page",   "search", "engine", "article", "static",  "render",  "server",  "client", "cache",
    "request", "header", "index",  "link",   "image",   "layout",  "theme",   "plugin",  "backup", "schema",
    "table",   "column", "query",  "stream", "memory",  "thread",  "session", "account", "route",  "archive",
    "feed",    "update", "notice", "draft",  "comment", "outline", "chapter", "reading", "editor", "markdown"};

// Produces the same text for the same index, which lets baselineSeconds rebuild the documents that
// prepareDatabase stored without reading them back. Each draw advances the one state, so adding,
// dropping or reordering a draw changes everything after it in the article.
class Writer {
 public:
  // Multiplying by an odd constant modulo 2^64 keeps different indexes apart, so no two articles
  // start from the same state.
  explicit Writer(int index) : state_(0x9E3779B97F4A7C15ULL ^ (static_cast<uint64_t>(index) + 1) * 0x100000001B3ULL) {}

  // Gives 0 to bound - 1; bound must not be 0.
  uint64_t next(uint64_t bound) { return nextXorshift(state_) % bound; }
  const char* word() { return kWords[next(sizeof kWords / sizeof kWords[0])]; }

  void words(std::string& out, int n) {
    for (int i = 0; i < n; ++i) {
      if (i) out += ' ';
      out += word();
    }
  }

  void paragraph(std::string& out) {
    out += "<p>";
    // Between 40 and 79 words: a draw of 0 gives 40, a draw of 39 gives 79.
    int n = 40 + static_cast<int>(next(40));
    for (int i = 0; i < n; ++i) {
      out += ' ';
      // Four of the fourteen values wrap the word in an element, so roughly two words in seven
      // carry markup and the parser gets inline nodes as well as text.
      switch (next(14)) {
        case 0: out += "<strong>"; out += word(); out += "</strong>"; break;
        case 1: out += "<em>"; out += word(); out += "</em>"; break;
        case 2: out += "<code>"; out += word(); out += "()</code>"; break;
        case 3: out += "<a href=\"/post/" + std::to_string(next(20000)) + "\">"; out += word(); out += "</a>"; break;
        default: out += word();
      }
    }
    out += " &amp; more.</p>\n";
  }

  void image(std::string& out) {
    uint64_t n = next(kImagePool);
    // The folder follows from the image number, and makeStaticDir repeats the formula, so the two
    // must change together. Number 26 gives /attached/2024/3/img-26.png, which exists; number 25
    // gives /attached/2024/2/img-25.png, which does not.
    out += "<figure><img src=\"/attached/2024/" + std::to_string(1 + n % 12) + "/img-" + std::to_string(n) +
           ".png\" alt=\"";
    words(out, 3);
    out += "\"><figcaption>";
    words(out, 6);
    out += "</figcaption></figure>\n";
  }

  std::string article(size_t bytes) {
    std::string out = "<h1>";
    words(out, 5);
    out += "</h1>\n";
    // The size is checked only between blocks, so an article ends with its elements closed and
    // runs past the limit by part of its last block. With --kb 20 the loop stops at the first
    // block that reaches 20480 bytes.
    while (out.size() < bytes) {
      switch (next(10)) {
        case 0: out += "<h2>"; words(out, 4); out += "</h2>\n"; break;
        case 1: image(out); break;
        case 2:
          out += "<ul>";
          for (int i = 0; i < 5; ++i) { out += "<li>"; words(out, 6); out += "</li>"; }
          out += "</ul>\n";
          break;
        case 3:
          out += "<pre><code class=\"language-cpp\">for (auto&amp; x : ";
          words(out, 8);
          out += ") { use(x); }</code></pre>\n";
          break;
        case 4:
          out += "<blockquote>";
          paragraph(out);
          out += "</blockquote>\n";
          break;
        case 5:
          // Draws from the same range as the images, so here too an even number names a file that
          // makeStaticDir creates and an odd one a missing file.
          out += "<p>See <a href=\"/attached/files/doc-" + std::to_string(next(kImagePool)) +
                 ".pdf\">the file</a> or <a href=\"https://example.com/" + word() + "\">elsewhere</a>.</p>\n";
          break;
        default: paragraph(out);
      }
    }
    return out;
  }

 private:
  uint64_t state_;
};

nivra::dao::testing::TestEngine server() {
  return nivra::dao::testing::testEngine(nivra::dao::testing::EngineId::MARIADB, "");
}

// Swaps the database name in a JDBC URL and keeps its parameters: a URL ending in /test?a=b/c
// comes to end in /nivra_bk_scan_bench?a=b/c. The URL needs a slash after the host, since the last
// slash before the parameters marks where the name starts.
std::string urlOf(const nivra::dao::testing::TestEngine& engine, const std::string& database) {
  size_t q = engine.url.find('?');
  // The search starts at the question mark and goes backwards, so a slash inside a parameter value
  // is not taken for the one before the database name.
  size_t slash = engine.url.rfind('/', q == std::string::npos ? std::string::npos : q);
  return engine.url.substr(0, slash + 1) + database + (q == std::string::npos ? "" : engine.url.substr(q));
}

std::shared_ptr<nivra::dao::DataSourceWrapperImpl> sourceOn(const std::string& url) {
  // server() returns a new description by value, so replacing its URL here affects no other
  // caller.
  auto engine = server();
  engine.url = url;
  return nivra::dao::testing::makeSource(engine);
}

// Makes and fills the database unless it already holds the articles.
void prepareDatabase(const Options& o) {
  auto engine = server();
  auto admin = nivra::dao::testing::makeSource(engine);
  DAO adminDao(admin);
  bool exists = adminDao.queryFirstObj("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = ?",
                                       {kDatabase})->asInt64().value_or(0) > 0;
  if (exists) {
    auto source = sourceOn(urlOf(engine, kDatabase));
    // Stays 0 when the count fails, for instance because the log table is missing. As at least one
    // article is always asked for, 0 never matches and the database is made again.
    int64_t have = 0;
    try {
      have = DAO(source).queryFirstObj("SELECT COUNT(*) FROM log")->asInt64().value_or(0);
    } catch (const std::exception&) {
    }
    source->close();
    // The row count alone decides whether the database is reused.
    if (have == o.articles) {
      std::printf("database %s: reusing %d articles\n", kDatabase, o.articles);
      admin->close();
      return;
    }
    admin->getConnection()->execute(std::string("DROP DATABASE ") + kDatabase);
  }
  admin->getConnection()->execute(std::string("CREATE DATABASE ") + kDatabase + " CHARACTER SET utf8mb4");
  admin->close();
  // The admin source is connected to the database named in the configured URL, so filling the new
  // one takes a source of its own.
  auto source = sourceOn(urlOf(engine, kDatabase));
  // Held for the whole fill, because START TRANSACTION, the inserts and COMMIT must all run on one
  // connection.
  auto conn = source->getConnection();
  conn->execute("CREATE TABLE website (siteId INT PRIMARY KEY, name VARCHAR(128) NOT NULL, value TEXT) ENGINE=InnoDB");
  conn->execute("CREATE TABLE log (logId INT PRIMARY KEY, typeId INT NOT NULL DEFAULT 1, title VARCHAR(255) NOT NULL, "
                "alias VARCHAR(128) NOT NULL, keywords VARCHAR(255), digest TEXT, content LONGTEXT, markdown LONGTEXT, "
                "privacy TINYINT(1) NOT NULL DEFAULT 0, rubbish TINYINT(1) NOT NULL DEFAULT 0, thumbnail VARCHAR(255)) "
                "ENGINE=InnoDB");
  DAO dao(source);
  const char* settings[][2] = {{"title", "Benchmark blog"}, {"description", "A blog of generated articles"},
                               {"keywords", "bench"},       {"generator_html_status", "1"}};
  // The bound must equal the number of rows in settings; siteId runs from 1 to 4.
  for (int i = 0; i < 4; ++i) {
    dao.queryFirstObj("INSERT INTO website (siteId, name, value) VALUES (?, ?, ?)", {i + 1, settings[i][0], settings[i][1]});
  }
  auto start = Clock::now();
  // One transaction spares a commit per article. It also means a fill that breaks off leaves no
  // committed articles, so the next run counts 0 and starts afresh.
  conn->execute("START TRANSACTION");
  for (int i = 1; i <= o.articles; ++i) {
    Writer w(i);
    std::string html = w.article(static_cast<size_t>(o.kb) * 1024);
    // The rows vary by index: every seventh article has NULL keywords, every tenth is private, and
    // thumbnails cycle through 500 names. Article 70 is both private and without keywords. The
    // markdown column is left out and stays NULL.
    conn->query("INSERT INTO log (logId, title, alias, keywords, digest, content, privacy, rubbish, thumbnail) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)",
                {i, "Article " + std::to_string(i), "article-" + std::to_string(i), i % 7 ? Value("k") : Value(),
                 Value("A digest"), html, i % 10 == 0, "/attached/thumb/" + std::to_string(i % 500) + ".jpg"},
                0);
  }
  conn->execute("COMMIT");
  std::printf("database %s: %d articles written in %.1f s\n", kDatabase, o.articles, secondsSince(start));
}

// Half of the images and files the articles name exist in the static directory.
std::string makeStaticDir() {
  namespace fs = std::filesystem;
  std::string root = nivra::TempFiles::createDirectory(nivra::TempFiles::systemTempDir(), "scan-bench-");
  // Only even numbers are visited, giving 2000 images and 2000 documents. An even number modulo 12
  // is even, so only the odd folders 1 to 11 appear: 14 goes to attached/2024/3/img-14.png.
  for (int n = 0; n < kImagePool; n += 2) {
    fs::path image = fs::path(root) / "attached/2024" / std::to_string(1 + n % 12) / ("img-" + std::to_string(n) + ".png");
    fs::create_directories(image.parent_path());
    std::ofstream(image) << "png";
    fs::create_directories(fs::path(root) / "attached/files");
    std::ofstream(fs::path(root) / "attached/files" / ("doc-" + std::to_string(n) + ".pdf")) << "pdf";
  }
  return root;
}

// Crosses the pipe as raw bytes, so it must stay trivially copyable: a std::string member would
// hand the parent a pointer into the child's memory. That is why the error text is a fixed array.
struct ScanFigures {
  double seconds = 0;
  // In bytes; -1 when the VmHWM line cannot be found.
  int64_t peak = 0;
  int64_t articles = 0;
  int64_t broken = 0;
  bool peakReset = false;
  bool ok = false;
  char error[256] = {0};
};

// The scan in a child process: its time, its peak memory and what it found.
ScanFigures scanInChild(const std::string& staticDir) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // Both a finished scan and a caught exception fall through to the write and _exit below, so the
  // child never returns into main and its cleanup.
  if (child == 0) {
    ::close(fds[0]);
    ScanFigures f;
    try {
      auto engine = server();
      nivra::pathscout::testing::ScoutHost h;
      std::vector<std::pair<std::string, std::string>> entries{{"jdbcUrl", urlOf(engine, kDatabase)}};
      if (engine.user) entries.emplace_back("user", *engine.user);
      if (engine.password) entries.emplace_back("password", *engine.password);
      // The connection settings and the blog path are put on the host before the database is
      // configured and the scan starts, since both work through the session.
      h.host().services().writeDbProperties(entries);
      nivra::BlogRunTime runTime;
      runTime.path = staticDir;
      h.host().services().setBlogRunTime(runTime);
      nivra::pathscout::PathScoutDatabase database;
      database.ensureConfigured(h.session());
      // Done after the set-up so that an earlier, higher peak does not count. The reset goes down
      // to the current resident size, not to zero, so memory still held by the host and the
      // session remains in the figure.
      f.peakReset = resetPeakRss();
      auto start = Clock::now();
      nivra::pathscout::StaticFiles files(h.session());
      auto result = nivra::pathscout::scanArticleHealth(database, h.session(), files, {});
      f.seconds = secondsSince(start);
      // Read in the child, because procStatusBytes looks at the calling process, and after the
      // clock has been read, so it adds nothing to the time.
      f.peak = procStatusBytes("VmHWM:");
      f.articles = result.articleCount;
      f.broken = result.brokenLinks.count;
      f.ok = true;
    } catch (const std::exception& e) {
      // Cuts a long message to 255 characters and always terminates it.
      std::snprintf(f.error, sizeof f.error, "%s", e.what());
    }
    // The struct is a few hundred bytes, small enough for a pipe to take in one piece. _exit then
    // skips the stdio flush, which would print again whatever the parent had buffered before the
    // fork.
    ssize_t ignored = ::write(fds[1], &f, sizeof f);
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  ScanFigures f;
  // Blocks until the child writes or ends. The parent has closed its own write end by now;
  // otherwise a child that died early would leave this read waiting forever instead of returning
  // 0.
  ssize_t n = ::read(fds[0], &f, sizeof f);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Checked after waitpid, so the child is reaped even when this throws. A crash shows up as a
  // short read, so the exit status is not needed.
  if (n != static_cast<ssize_t>(sizeof f)) throw std::runtime_error("the scan's child process gave no figures");
  return f;
}

// The bare parse of every document, regenerated from its seed; only the parse is timed.
double baselineSeconds(const Options& o, double* mib) {
  double seconds = 0;
  size_t bytes = 0;
  for (int i = 1; i <= o.articles; ++i) {
    Writer w(i);
    std::string html = w.article(static_cast<size_t>(o.kb) * 1024);
    // Counted from the generated text, and the source of the MiB figure in the report.
    bytes += html.size();
    // The clock starts once the document exists and stops after its tree is freed, so generating
    // the text stays out of the sum.
    auto start = Clock::now();
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    seconds += secondsSince(start);
  }
  *mib = static_cast<double>(bytes) / kMiB;
  return seconds;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The option takes the next argument as its value and steps over it. Given last, without a
    // value, it falls through to the usage error.
    if (a == "--articles" && i + 1 < argc) o.articles = std::atoi(argv[++i]);
    else if (a == "--kb" && i + 1 < argc) o.kb = std::atoi(argv[++i]);
    else if (a == "--keep") o.keep = true;
    else throw std::runtime_error("usage: article_scan_bench [--articles N] [--kb N] [--keep]");
  }
  // atoi gives 0 for text that is not a number, so "--kb x" is refused here as well.
  if (o.articles < 1 || o.kb < 1) throw std::runtime_error("--articles and --kb take positive numbers");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o = parse(argc, argv);
    if (!server().skipReason.empty()) {
      std::printf("article_scan: skipped: %s\n", server().skipReason.c_str());
      return 0;
    }
    prepareDatabase(o);
    std::string staticDir = makeStaticDir();
    // Runs before the baseline, so the forked child does not inherit memory left over from the
    // parent's own parsing.
    ScanFigures scan = scanInChild(staticDir);
    double mib = 0;
    double baseline = baselineSeconds(o, &mib);
    // The directory and the database are removed before the scan's outcome is looked at, so a scan
    // that reported an error still leaves nothing behind unless --keep was given.
    nivra::TempFiles::removeTree(staticDir);
    if (!o.keep) {
      auto admin = nivra::dao::testing::makeSource(server());
      admin->getConnection()->execute(std::string("DROP DATABASE IF EXISTS ") + kDatabase);
      admin->close();
    }
    if (!scan.ok) {
      std::printf("article_scan: the scan failed: %s\n", scan.error);
      return 1;
    }
    std::printf("article_scan  %lld articles, %.1f MiB of HTML (MariaDB, streamed rows)\n",
                static_cast<long long>(scan.articles), mib);
    std::printf("  scan       %.3f s   (%lld broken local links found)\n", scan.seconds,
                static_cast<long long>(scan.broken));
    std::printf("  baseline   %.3f s   bare gumbo parse of the same documents\n", baseline);
    // 3.0 s of scanning against 2.0 s of bare parsing gives 1.50, which just meets the target.
    std::printf("  ratio      %.2f     (target <= 1.5)\n", scan.seconds / baseline);
    std::printf("  peak RSS   %.1f MiB of the scan's process%s (target < 64 MiB)\n",
                static_cast<double>(scan.peak) / kMiB, scan.peakReset ? "" : " (peak not reset: since start)");
    return 0;
  } catch (const std::exception& e) {
    std::printf("article_scan: %s\n", e.what());
    return 1;
  }
}
