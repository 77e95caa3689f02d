// pathscout's whole check over a fixture site of --pages pages (50): the home page
// and --pages - 1 article pages of about 10 KB of HTML each, served by the stand-in
// host's fetches, with a SQLite blog database holding those articles. The check runs
// in this process on a session connected to the host over real TCP, --runs times (5).
//
// Reported per run: the whole check, the time the host spent answering the page
// fetches (from the host receiving the HTTP_METHOD request to its answer going out,
// read from the host's packet log), and the rest: our own work (database, parsing,
// rules, settings and schedule requests, and the loopback transport). Target: our
// own work under 10% of the whole when the fetches take the time of real pages;
// with the stand-in host's instant answers the split shows our own cost directly.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "pathscout/common/path_scout_config.h"
#include "pathscout/database/path_scout_database.h"
#include "pathscout/service/check_run.h"
#include "pathscout/testing/blog_database.h"
#include "pathscout/testing/scout_host.h"
#include "session/base/test_util.h"

namespace {

using namespace nivra;
namespace dao = nivra::dao;
using namespace nivra::pathscout;
using SteadyClock = std::chrono::steady_clock;

std::string page(int i) {
  std::string body;
  for (int p = 0; p < 40; ++p) {
    body += "<p>Paragraph " + std::to_string(p) + " of page " + std::to_string(i) +
            ": a few sentences of ordinary text, long enough to look like an article.</p>\n";
  }
  std::string links;
  if (i == 0) {
    for (int j = 1; j < 60; ++j) links += "<a href=\"/posts/p" + std::to_string(j) + "\">Post " + std::to_string(j) + "</a>\n";
  }
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bench page number " +
         std::to_string(i) + " of the site</title><meta name=\"description\" content=\"The description of bench page " +
         std::to_string(i) + ", long enough for the length rules of the check.\"><link rel=\"canonical\" href=\"" +
         std::string(pathscout::testing::ScoutHost::kSite) + "/posts/p" + std::to_string(i) +
         "\"><meta name=\"viewport\" content=\"width=device-width\"></head><body><h1>Page " + std::to_string(i) +
         "</h1>" + links + body + "</body></html>";
}

int argInt(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == name) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argInt(argc, argv, "--pages", 50);
  const int runs = argInt(argc, argv, "--runs", 5);
  nivra::testutil::ScopedTempDir dir;
  pathscout::testing::ScoutHost h;
  pathscout::testing::BlogDatabase db(dao::testing::EngineId::SQLITE, dir.path());
  db.setWebsite("title", "Bench blog");
  db.setWebsite("description", "The bench blog");
  db.setWebsite("keywords", "bench");
  std::vector<pathscout::testing::ArticleRow> articles;
  for (int i = 1; i < pages; ++i) {
    articles.push_back({.logId = i, .title = "Post " + std::to_string(i), .alias = "posts/p" + std::to_string(i),
                        .content = "<p>Article " + std::to_string(i) + "</p>"});
  }
  db.addArticles(articles);
  db.writeDbProperties(h.host());
  std::filesystem::create_directories(dir.path() + "/blog");
  BlogRunTime runTime;
  runTime.path = dir.path() + "/blog";
  h.host().services().setBlogRunTime(runTime);
  PathScoutConfig config;
  config.maxPages = pages;
  h.host().services().setSetting("pathscout", "pathScoutConfig", json::toText(config));
  const std::string site = pathscout::testing::ScoutHost::kSite;
  h.http().setFixture(site, testhost::HttpFixture::text(page(0)));
  for (int i = 1; i < pages; ++i) h.http().setFixture(site + "/posts/p" + std::to_string(i), testhost::HttpFixture::text(page(i)));

  PathScoutDatabase database;
  std::printf("check_run_bench: %d pages, SQLite, %d runs\n", pages, runs);
  for (int run = 0; run < runs; ++run) {
    uint64_t from = h.host().lastSeq();
    auto start = SteadyClock::now();
    HealthCheckResult result = check(h.session(), database);
    double totalMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    std::map<int32_t, std::chrono::system_clock::time_point> asked;
    double fetchMs = 0;
    int fetches = 0;
    for (const auto& p : h.host().packetsSince(from)) {
      if (p.method != "HTTP_METHOD") continue;
      if (p.received() && p.isRequest()) asked[p.msgId] = p.time;
      if (!p.received() && !p.isRequest() && asked.count(p.msgId)) {
        fetchMs += std::chrono::duration<double, std::milli>(p.time - asked[p.msgId]).count();
        ++fetches;
      }
    }
    double ownMs = totalMs - fetchMs;
    std::printf("run %d: crawled %d, score %d | whole %.1f ms | host answering %d fetches %.1f ms | own work %.1f ms (%.0f%%)\n",
                run + 1, result.crawledPageCount, result.score, totalMs, fetches, fetchMs, ownMs,
                100.0 * ownMs / totalMs);
  }
  return 0;
}
