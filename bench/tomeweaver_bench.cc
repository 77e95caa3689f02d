// Reading-page benchmark: tomeweaver's public reading page ("/<id>.html", an
// HTTP_METHOD web request) rendered by the built tomeweaver executable against the
// stand-in host, for blogs generated here, next to a baseline measured in the same
// run. It prints every figure and ratio and exits 0 whether or not a target is met
// (1 only when nothing could be measured).
//
//   blog       --articles N articles (default 100, 1000 and 5000) in 16 categories of
//              falling size: titles, summaries, dates, and articles of a few KB of
//              HTML, in the shapes of the blog API that tomeweaver reads (its fixtures
//              in tomeweaver/fixtures/reading-blog), served by the host as fixtures.
//              Six categories and a share of the other articles are selected.
//   baseline   the JSON texts the program receives for one page (the bodies of the
//              host's answer packets: the settings, the public information and the
//              two fetches, whose responseBody carries the API's own JSON) read with
//              the project's JSON reader into the records the program reads
//              (json::readRecord). Shown beside it: json::parse of the same texts,
//              and of the blog API's own texts without the answer packets around them.
//   page       the host sends the request, the page answer arrives: the median of
//              --runs runs (default 7) after a warm-up, as a ratio to the baseline
//              (target <= 3).
//   own part   the page time minus the time the host spent answering the program's
//              requests (from the packet log: each request's arrival to its answer
//              being written), as a ratio to the baseline (target <= 2); and the
//              median of each step of the page as the packet log shows it.
//   memory     the program's peak resident memory, VmHWM of /proc/<pid>/status, reset
//              to the current resident size (clear_refs 5) before one page and
//              before 6 pages requested at once.
// Each blog size gets a fresh program. Baseline and page runs take turns, so that a
// change in the machine's load touches both alike.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/json/json_record.h"
#include "protocol/records/http_records.h"
#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/records/host_records.h"
#include "testhost/answer_timing.h"
#include "testhost/test_host.h"
#include "tomeweaver/arranger/arranger_config.h"
#include "tomeweaver/arranger/blog_api_records.h"

namespace {

using nivra::json::Json;
using nivra::testhost::HostAnswer;
using nivra::testhost::RecordedPacket;
using nivra::testhost::TestHost;
using Clock = std::chrono::steady_clock;

constexpr const char* kBlog = "http://127.0.0.1:1/blog";
constexpr const char* kPluginKey = "tomeweaver";
constexpr auto kPageWait = std::chrono::seconds(120);
constexpr int kConcurrentPages = 6;
constexpr double kBaselineMinSeconds = 0.02;  // one baseline run repeats the reading this long
constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
  std::vector<int> articles;
  int runs = 7;
};

void usage() {
  std::printf(
      "usage: tomeweaver_bench [--articles N[,N...]]... [--runs N]\n"
      "  --articles N  blog sizes in articles, repeatable or a comma list (default 100,1000,5000)\n"
      "  --runs N      timed runs per figure after a warm-up, the median is shown (default 7)\n");
}

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

using nivra::bench::median;

// "12.31 ms (runs 12.50, 12.31, 12.20)"
std::string timing(const std::vector<double>& runs) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f ms (runs", median(runs) * 1e3);
  std::string out = b;
  for (size_t i = 0; i < runs.size(); ++i) {
    std::snprintf(b, sizeof b, "%s %.2f", i ? "," : "", runs[i] * 1e3);
    out += b;
  }
  return out + ")";
}

// ---- The blog ------------------------------------------------------------------------

struct Category {
  const char* alias;
  const char* name;
};

// Largest first; the category of index k gets a share proportional to 1/sqrt(k+1).
constexpr Category kCategories[] = {
    {"travel", "旅行笔记"},   {"guide", "使用指南"},      {"cpp", "C++ 札记"},
    {"reading", "读书札记"},  {"database", "数据库笔记"}, {"network", "网络与协议"},
    {"photo", "摄影手记"},    {"kitchen", "厨房日常"},    {"ops", "运维实践"},
    {"essay", "随笔"},        {"linux", "Linux 日常"},    {"design", "设计与排版"},
    {"history", "历史闲谈"},  {"music", "音乐与耳机"},    {"garden", "阳台花园"},
    {"running", "跑步记录"},
};
constexpr int kCategoryCount = sizeof kCategories / sizeof kCategories[0];
constexpr int kSelectedCategories = 6;  // the first six are selected as categories
constexpr int kFirstCategoryId = 3;
constexpr int kFirstArticleId = 1001;

const std::vector<std::string> kSubjects = {
    "海边小城", "山间古镇", "老街巷", "秋天的湖", "雨后的山路", "城市夜景", "旧书店",
    "清晨的早市", "高铁窗外", "江南水乡", "std::vector", "CMake 构建", "epoll 事件循环",
    "PostgreSQL 索引", "反向代理", "TLS 握手", "UTF-16 代理对", "内存分配器", "协程调度",
    "Git 分支", "相机的测光", "胶片冲洗", "发面与酵母", "番茄的种植", "长距离慢跑"};
const std::vector<std::string> kAspects = {
    "入门", "踩坑记录", "再探", "实践", "笔记", "小结", "问答", "深入理解", "性能调优",
    "常见问题", "的一天", "与我"};
const std::vector<std::string> kSentences = {
    "这一篇记下了准备的过程和中途遇到的几个小问题。",
    "文中的例子都在自己的机器上跑过，数字仅供参考。",
    "Along the way I kept notes on what worked & what did not.",
    "从最简单的做法开始，一步步换成更稳妥的写法。",
    "结尾附上了参考资料和一份检查清单。",
    "天气不算好，但路上的风景足够弥补一切。",
    "如果你也打算这样做，先读完“注意事项”一节。",
    "The numbers below come from three runs on a quiet machine.",
    "这一部分偏长，可以先看目录再挑感兴趣的章节。",
    "写完之后又改了两遍，删掉了一半不必要的细节。"};

struct Article {
  int32_t id = 0;
  int category = 0;
  std::string title;
  std::string summary;
  std::string released;
  std::string updated;
  int clicks = 0;
};

struct Blog {
  std::vector<Article> articles;  // oldest first
  std::set<int32_t> selectedItems;
  std::string listText;           // /api/article?size=50000
};

std::string dateText(int64_t minutesSince2019) {
  std::time_t t = 1546300800 + minutesSince2019 * 60;  // 2019-01-01 00:00:00 UTC
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
  return b;
}

template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

Blog makeBlog(int count) {
  std::mt19937 rng(20240601u + static_cast<unsigned>(count));
  std::vector<double> weights;
  for (int k = 0; k < kCategoryCount; ++k) weights.push_back(1.0 / std::sqrt(k + 1.0));
  std::discrete_distribution<int> category(weights.begin(), weights.end());
  std::vector<int> inCategory(kCategoryCount, 0);

  Blog blog;
  int64_t minutes = 0;
  for (int i = 0; i < count; ++i) {
    Article a;
    a.id = kFirstArticleId + i;
    a.category = category(rng);
    int n = ++inCategory[a.category];
    switch (rng() % 4) {
      case 0: a.title = "第" + std::to_string(n) + "篇：" + pick(rng, kSubjects) + pick(rng, kAspects); break;
      case 1: a.title = pick(rng, kSubjects) + "的" + pick(rng, kAspects) + "（" + std::to_string(n) + "）"; break;
      case 2: a.title = "<b>" + pick(rng, kSubjects) + "</b>与" + pick(rng, kAspects); break;
      default: a.title = pick(rng, kSubjects) + " & " + pick(rng, kSubjects) + " " + pick(rng, kAspects); break;
    }
    for (int s = 0, sentences = 2 + static_cast<int>(rng() % 3); s < sentences; ++s) {
      a.summary += pick(rng, kSentences);
    }
    minutes += 600 + static_cast<int64_t>(rng() % 2400);
    a.released = dateText(minutes);
    a.updated = dateText(minutes + static_cast<int64_t>(rng() % 20000));
    a.clicks = static_cast<int>(rng() % 5000);
    // In the categories not selected as a whole, about one article in four is.
    if (a.category >= kSelectedCategories && rng() % 4 == 0) blog.selectedItems.insert(a.id);
    blog.articles.push_back(std::move(a));
  }

  // The API lists the newest article first.
  Json rows = Json::array();
  for (auto it = blog.articles.rbegin(); it != blog.articles.rend(); ++it) {
    const Article& a = *it;
    const Category& c = kCategories[a.category];
    rows.push_back(Json{{"id", a.id},
                        {"title", a.title},
                        {"alias", "post-" + std::to_string(a.id)},
                        {"digest", a.summary},
                        {"typeAlias", c.alias},
                        {"typeName", c.name},
                        {"typeId", kFirstCategoryId + a.category},
                        {"url", "/" + std::to_string(a.id) + ".html"},
                        {"typeUrl", std::string("/sort/") + c.alias},
                        {"releaseTime", a.released},
                        {"lastUpdateDate", a.updated},
                        {"click", a.clicks}});
  }
  blog.listText = nivra::json::writePlain(Json{{"data", Json{{"rows", std::move(rows)}}}});
  return blog;
}

// /api/article/detail?id=<id>: the title, a few KB of HTML and the category.
std::string detailText(const Article& a) {
  std::mt19937 rng(static_cast<unsigned>(a.id));
  std::string html = "<p>" + a.summary + "</p>";
  for (int section = 0, sections = 3 + static_cast<int>(rng() % 4); section < sections; ++section) {
    html += "<h2>" + pick(rng, kSubjects) + pick(rng, kAspects) + "</h2>";
    for (int p = 0, paragraphs = 2 + static_cast<int>(rng() % 3); p < paragraphs; ++p) {
      html += "<p>";
      for (int s = 0; s < 4; ++s) html += pick(rng, kSentences);
      html += "</p>";
    }
    if (rng() % 2) html += "<pre><code>for (const auto&amp; row : rows) {\n  sum += row.size();\n}</code></pre>";
  }
  return nivra::json::writePlain(
      Json{{"data", Json{{"title", a.title},
                         {"content", html},
                         {"typeAlias", kCategories[a.category].alias},
                         {"releaseTime", a.released}}}});
}

// The number of entries the outline of `shown`'s page lists.
size_t outlineSize(const Blog& blog, const Article& shown) {
  size_t n = 0;
  for (const Article& a : blog.articles) {
    if (a.category != shown.category) continue;
    if (shown.category < kSelectedCategories || blog.selectedItems.count(a.id)) ++n;
  }
  return n;
}

// The pages asked for: an article from the middle of each of the first categories
// (selected as a whole) and selected articles of the others.
std::vector<const Article*> pagesToAsk(const Blog& blog, int count) {
  std::vector<const Article*> pages;
  for (int k = 0; k < kCategoryCount && static_cast<int>(pages.size()) < count; ++k) {
    std::vector<const Article*> shown;
    for (const Article& a : blog.articles) {
      if (a.category == k && (k < kSelectedCategories || blog.selectedItems.count(a.id))) {
        shown.push_back(&a);
      }
    }
    if (!shown.empty()) pages.push_back(shown[shown.size() / 2]);
  }
  return pages;
}

// ---- The program through the stand-in host -----------------------------------------------

long procStatusKiB(int pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return 0;
}

// Sets the process's peak resident size back to its current one; false when refused.
bool resetPeak(int pid) {
  int fd = ::open(("/proc/" + std::to_string(pid) + "/clear_refs").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return ok;
}

// One answered page and what the packet log shows of it.
struct Page {
  double seconds = 0;
  std::vector<RecordedPacket> packets;  // from the page request to the page answer
  std::vector<HostAnswer> answers;      // the program's requests with the host's answers
  std::string html;
};

class Tomeweaver {
 public:
  Tomeweaver(const Blog& blog, const std::vector<const Article*>& pages) {
    nivra::PublicInfo info;
    info.title = "慢行手记";
    info.homeUrl = std::string(kBlog) + "/";
    info.apiHomeUrl = kBlog;
    host_.services().setPublicInfo(info);
    auto& http = host_.services().http();
    http.setForwarding(false);
    http.setFixture(std::string(kBlog) + "/api/article?size=50000",
                    nivra::testhost::HttpFixture::text(blog.listText, 200, "application/json"));
    for (const Article* a : pages) {
      http.setFixture(std::string(kBlog) + "/api/article/detail?id=" + std::to_string(a->id),
                      nivra::testhost::HttpFixture::text(detailText(*a), 200, "application/json"));
    }
    Json types = Json::array();
    for (int k = 0; k < kSelectedCategories; ++k) types.push_back(std::to_string(kFirstCategoryId + k));
    Json items = Json::array();
    for (int32_t id : blog.selectedItems) items.push_back(std::to_string(id));
    auto& services = host_.services();
    services.setSetting(kPluginKey, "styleGlobal", Json("<style>.arranger-widget{gap:24px}</style>"));
    services.setSetting(kPluginKey, "mainColor", Json("#722ed1"));
    services.setSetting(kPluginKey, "type", types);
    services.setSetting(kPluginKey, "item", items);

    host_.launch(TOMEWEAVER_PROGRAM, "tomeweaver-bench");
    if (!host_.waitForRegistration(std::chrono::seconds(30))) {
      throw nivra::IoError("tomeweaver did not register: " + host_.programStderr());
    }
    // Its answer too, so that no page's records begin with it.
    host_.waitForPacket(
        [](const RecordedPacket& p) { return !p.received() && p.method == "INIT_CONNECT"; },
        std::chrono::seconds(30));
    if (host_.pluginKey() != kPluginKey) {
      throw nivra::StateError("tomeweaver registered as \"" + host_.pluginKey() + "\"");
    }
  }
  ~Tomeweaver() { host_.stop(); }

  int pid() const { return host_.pid(); }

  // The last error line of the program's log ("" when it logged none).
  std::string lastError() const {
    std::string found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(host_.scratchDir() + "/log", ec)) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        if (line.find("Exception") != std::string::npos) found = line;
      }
    }
    return found;
  }

  // The reading page of `article`, checked to be the whole page with its outline; with
  // `withLog` also the packets that led up to it.
  Page page(const Article& article, size_t outlineEntries, bool withLog = true) {
    nivra::HttpRequestInfo info;
    info.uri = "/" + std::to_string(article.id) + ".html";
    info.httpMethod = nivra::HttpMethod::GET;
    info.fullUrl = std::string(kBlog) + *info.uri;
    info.header = nivra::json::StringMap<std::string>{
        {"Host", "127.0.0.1"}, {"User-Agent", "Mozilla/5.0"}, {"Accept", "text/html"}};
    info.param = nivra::json::StringMap<std::vector<std::string>>{};
    uint64_t before = host_.lastSeq();
    auto started = Clock::now();
    auto answer = host_.webRequest(info, kPageWait);
    Page p;
    p.seconds = seconds(started);
    if (!answer) {
      throw nivra::IoError("no answer to " + *info.uri + " (" + host_.closeReason() + ")");
    }
    p.html = answer->text();
    if (answer->status != nivra::MsgPacketStatus::RESPONSE_SUCCESS ||
        answer->contentType != nivra::ContentType::HTML) {
      throw nivra::StateError(*info.uri + " was answered " + answer->summary() + ": " +
                              p.html.substr(0, 300));
    }
    size_t entries = 0;
    for (size_t at = p.html.find("<li class=\""); at != std::string::npos;
         at = p.html.find("<li class=\"", at + 1)) {
      ++entries;
    }
    if (entries != outlineEntries || p.html.find("<h2>" + article.title + "</h2>") == std::string::npos) {
      throw nivra::StateError(*info.uri + ": the page shows " + std::to_string(entries) +
                              " outline entries of " + std::to_string(outlineEntries) +
                              " or lacks the article's title");
    }
    if (!withLog) return p;
    // The page answer is recorded before webRequest() returns; keep what led up to it.
    for (RecordedPacket& r : host_.packetsSince(before)) {
      bool last = r.seq == answer->seq;
      p.packets.push_back(std::move(r));
      if (last) break;
    }
    p.answers = nivra::testhost::hostAnswers(p.packets);
    return p;
  }

  // Several pages requested at once: the time until the last answer.
  double pagesAtOnce(const std::vector<const Article*>& articles, const std::vector<size_t>& outlines) {
    std::latch go(static_cast<std::ptrdiff_t>(articles.size()) + 1);
    std::vector<std::thread> threads;
    std::vector<std::string> errors(articles.size());
    for (size_t i = 0; i < articles.size(); ++i) {
      threads.emplace_back([&, i] {
        go.arrive_and_wait();
        try {
          page(*articles[i], outlines[i], false);
        } catch (const std::exception& e) {
          errors[i] = nivra::describe(e);
        }
      });
    }
    auto started = Clock::now();
    go.arrive_and_wait();
    for (auto& t : threads) t.join();
    double took = seconds(started);
    for (const auto& e : errors) {
      if (!e.empty()) throw nivra::StateError("pages at once: " + e);
    }
    return took;
  }

 private:
  static TestHost::Options hostOptions() {
    TestHost::Options o;
    o.maxRecords = 64;  // a page logs 10 packets; of 5,000 articles, some 15 MB of answers
    return o;
  }

  TestHost host_{hostOptions()};
};

// ---- The baseline: reading what the program receives ------------------------------------

enum class AnswerKind { kSettings, kPublicInfo, kArticleList, kArticleDetail, kOther };

struct ReceivedAnswer {
  AnswerKind kind = AnswerKind::kOther;
  std::string body;      // the answer packet's body as the host wrote it
  std::string apiText;   // for a fetch: the API's JSON its responseBody carries
};

AnswerKind kindOf(const HostAnswer& a) {
  const std::string& m = a.request.method;
  if (m == "GET_WEBSITE") return AnswerKind::kSettings;
  if (m == "LOAD_PUBLIC_INFO") return AnswerKind::kPublicInfo;
  if (m != "HTTP_METHOD") return AnswerKind::kOther;
  auto request = nivra::json::readRecord<nivra::BaseHttpRequestInfo>(a.request.text());
  std::string url = request && request->accessUrl ? *request->accessUrl : "";
  if (url.find("/api/article/detail") != std::string::npos) return AnswerKind::kArticleDetail;
  if (url.find("/api/article") != std::string::npos) return AnswerKind::kArticleList;
  return AnswerKind::kOther;
}

std::vector<ReceivedAnswer> receivedAnswers(const Page& page) {
  std::vector<ReceivedAnswer> out;
  for (const HostAnswer& a : page.answers) {
    if (!a.answer) continue;
    ReceivedAnswer r;
    r.kind = kindOf(a);
    r.body = a.answer->text();
    if (r.kind == AnswerKind::kArticleList || r.kind == AnswerKind::kArticleDetail) {
      auto response = nivra::json::readRecord<nivra::HttpResponseInfo>(r.body);
      if (response && response->responseBody) {
        r.apiText.assign(response->responseBody->begin(), response->responseBody->end());
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

volatile size_t gSink = 0;

// The answers read into the records the program reads from them.
void readRecords(const std::vector<ReceivedAnswer>& answers) {
  using namespace nivra::tomeweaver;
  size_t seen = 0;
  for (const ReceivedAnswer& r : answers) {
    switch (r.kind) {
      case AnswerKind::kSettings: {
        auto config = nivra::json::readRecord<ArrangerConfig>(r.body);
        seen += config && config->item.is_array() ? config->item.size() : 0;
        break;
      }
      case AnswerKind::kPublicInfo: {
        auto info = nivra::json::readRecord<nivra::PublicInfo>(r.body);
        seen += info && info->apiHomeUrl ? info->apiHomeUrl->size() : 0;
        break;
      }
      case AnswerKind::kArticleList:
      case AnswerKind::kArticleDetail: {
        auto response = nivra::json::readRecord<nivra::HttpResponseInfo>(r.body);
        if (!response || !response->responseBody) break;
        std::string text(response->responseBody->begin(), response->responseBody->end());
        if (r.kind == AnswerKind::kArticleList) {
          auto list = nivra::json::readRecord<ArticleListResponse>(text);
          seen += list && list->data ? list->data->rows.size() : 0;
        } else {
          auto detail = nivra::json::readRecord<ArticleDetailResponse>(text);
          seen += detail && detail->data && detail->data->content ? detail->data->content->size() : 0;
        }
        break;
      }
      case AnswerKind::kOther:
        seen += nivra::json::parse(r.body).size();
        break;
    }
  }
  gSink = gSink + seen;
}

// The same texts parsed into JSON values only.
void parseOnly(const std::vector<ReceivedAnswer>& answers) {
  size_t seen = 0;
  for (const ReceivedAnswer& r : answers) {
    seen += nivra::json::parse(r.body).size();
    if (!r.apiText.empty()) seen += nivra::json::parse(r.apiText).size();
  }
  gSink = gSink + seen;
}

// The API's own JSON texts alone, without the answer packets around them.
void parseApiTexts(const std::vector<ReceivedAnswer>& answers) {
  size_t seen = 0;
  for (const ReceivedAnswer& r : answers) {
    if (!r.apiText.empty()) seen += nivra::json::parse(r.apiText).size();
  }
  gSink = gSink + seen;
}

// Seconds per call of `work`, repeated for at least kBaselineMinSeconds.
double perCall(const std::function<void()>& work) {
  int calls = 0;
  auto started = Clock::now();
  double elapsed = 0;
  do {
    work();
    ++calls;
    elapsed = seconds(started);
  } while (elapsed < kBaselineMinSeconds);
  return elapsed / calls;
}

// ---- Steps of a page from the packet log ----------------------------------------------------

std::string stepName(const HostAnswer& a) {
  switch (kindOf(a)) {
    case AnswerKind::kArticleList: return "fetch /api/article";
    case AnswerKind::kArticleDetail: return "fetch /api/article/detail";
    default: return a.request.method;
  }
}

// The page's steps in order, alternating between the program (from the host's last
// write to the program's next request or its page answer) and the host (from a
// request's arrival to its answer being written): name and seconds. A program step
// may come out below zero when the program's next request was recorded before the
// host had recorded its write; it counts as zero. Empty when the log does not show
// the page whole.
std::vector<std::pair<std::string, double>> steps(const Page& page) {
  std::vector<std::pair<std::string, double>> out;
  if (page.packets.size() < 2) return out;
  const RecordedPacket& request = page.packets.front();
  const RecordedPacket& answer = page.packets.back();
  if (request.received() || !request.isRequest() || !answer.received()) return out;
  auto last = request.time;
  auto programStep = [&](const std::string& until, std::chrono::system_clock::time_point at) {
    out.emplace_back("program until " + until, std::max(0.0, seconds(at - last)));
  };
  for (const HostAnswer& a : page.answers) {
    if (!a.answer) return {};
    std::string name = stepName(a);
    programStep(name, a.request.time);
    out.emplace_back("host answers " + name, seconds(a.took()));
    last = std::max(last, a.answer->time);
  }
  programStep("the page answer", answer.time);
  return out;
}

// ---- One blog size ------------------------------------------------------------------------

void measure(int articleCount, const Options& options) {
  auto made = Clock::now();
  Blog blog = makeBlog(articleCount);
  std::vector<const Article*> pages = pagesToAsk(blog, kConcurrentPages);
  std::vector<size_t> outlines;
  for (const Article* a : pages) outlines.push_back(outlineSize(blog, *a));
  const Article& shown = *pages.front();
  double madeSeconds = seconds(made);

  Tomeweaver program(blog, pages);
  const int pid = program.pid();
  char label[32];
  std::snprintf(label, sizeof label, "%d articles", articleCount);

  // Warm-up; its log gives the answers the baseline reads.
  Page first = program.page(shown, outlines.front());
  std::vector<ReceivedAnswer> answers = receivedAnswers(first);
  size_t bodyBytes = 0, listAnswerBytes = 0;
  for (const ReceivedAnswer& r : answers) {
    bodyBytes += r.body.size();
    if (r.kind == AnswerKind::kArticleList) listAnswerBytes = r.body.size();
  }
  std::printf(
      "%s: %d categories, blog made in %.2f s; the article list %.2f MiB of JSON, %.2f MiB as "
      "the host's answer packet; page /%d.html: %zu outline entries, %.1f KiB of HTML; the "
      "program's %zu requests answered with %.2f MiB of bodies\n",
      label, kCategoryCount, madeSeconds, blog.listText.size() / kMiB, listAnswerBytes / kMiB,
      shown.id, outlines.front(), first.html.size() / 1024.0, first.answers.size(),
      bodyBytes / kMiB);
  std::fflush(stdout);

  // Memory of one page, next to a program that has served one page before.
  long rssBefore = procStatusKiB(pid, "VmRSS:");
  bool reset = resetPeak(pid);
  program.page(shown, outlines.front());
  long onePagePeak = procStatusKiB(pid, "VmHWM:");

  std::vector<double> baseline, parsed, apiParsed, pageTimes, ownTimes, hostTimes;
  std::vector<std::vector<std::pair<std::string, double>>> stepRuns;
  for (int run = 0; run < options.runs; ++run) {
    baseline.push_back(perCall([&] { readRecords(answers); }));
    parsed.push_back(perCall([&] { parseOnly(answers); }));
    apiParsed.push_back(perCall([&] { parseApiTexts(answers); }));
    Page p = program.page(shown, outlines.front());
    double host = seconds(nivra::testhost::hostBusyTime(p.answers));
    pageTimes.push_back(p.seconds);
    hostTimes.push_back(host);
    ownTimes.push_back(p.seconds - host);
    stepRuns.push_back(steps(p));
  }

  double base = median(baseline);
  size_t apiBytes = 0;
  for (const ReceivedAnswer& r : answers) apiBytes += r.apiText.size();
  std::printf("%s: baseline: the page's %zu answer bodies (%.2f MiB) read into the program's "
              "records %s; json::parse of the same texts alone %s\n",
              label, answers.size(), bodyBytes / kMiB, timing(baseline).c_str(),
              timing(parsed).c_str());
  std::printf("%s: page end to end %s; ratio to the baseline %.1f (target <= 3); for comparison, "
              "json::parse of the blog API's own texts (%.2f MiB, without the answer packets "
              "around them) %.2f ms, ratio %.1f\n",
              label, timing(pageTimes).c_str(), median(pageTimes) / base, apiBytes / kMiB,
              median(apiParsed) * 1e3, median(pageTimes) / median(apiParsed));
  std::printf("%s: program's own part (page minus the host's answering, median %.2f ms) %s; "
              "ratio to the baseline %.1f (target <= 2)\n",
              label, median(hostTimes) * 1e3, timing(ownTimes).c_str(), median(ownTimes) / base);

  // The median of each step, when every run showed the same steps.
  bool sameSteps = !stepRuns.empty() && !stepRuns.front().empty();
  for (const auto& s : stepRuns) {
    sameSteps = sameSteps && s.size() == stepRuns.front().size();
    for (size_t i = 0; sameSteps && i < s.size(); ++i) sameSteps = s[i].first == stepRuns.front()[i].first;
  }
  if (sameSteps) {
    std::string line;
    for (size_t i = 0; i < stepRuns.front().size(); ++i) {
      std::vector<double> v;
      for (const auto& s : stepRuns) v.push_back(s[i].second);
      char b[32];
      std::snprintf(b, sizeof b, " %.2f", median(v) * 1e3);
      line += (i ? "; " : " ") + stepRuns.front()[i].first + b;
    }
    std::printf("%s: steps of the page from the packet log (median ms):%s\n", label, line.c_str());
  } else {
    std::printf("%s: steps of the page: the packet log did not show the same steps in every run\n",
                label);
  }

  auto memory = [](long peak, long before, bool wasReset) {
    char b[160];
    std::snprintf(b, sizeof b, "%.1f MiB (resident before %.1f MiB%s)", peak / 1024.0,
                  before / 1024.0, wasReset ? "" : "; peak not reset: since the start");
    return std::string(b);
  };
  std::printf("%s: program's peak memory (VmHWM): one page %s\n", label,
              memory(onePagePeak, rssBefore, reset).c_str());
  std::fflush(stdout);

  // Six pages at once, last: a program that fails them may not serve any more.
  long rssBeforeMany = procStatusKiB(pid, "VmRSS:");
  bool resetMany = resetPeak(pid);
  try {
    double manySeconds = program.pagesAtOnce(pages, outlines);
    long manyPeak = procStatusKiB(pid, "VmHWM:");
    std::printf("%s: program's peak memory (VmHWM): %zu pages at once %s; the %zu answered in "
                "%.2f ms\n",
                label, pages.size(), memory(manyPeak, rssBeforeMany, resetMany).c_str(),
                pages.size(), manySeconds * 1e3);
  } catch (const std::exception& e) {
    std::printf("%s: %zu pages at once: FAILED: %s; the program's last error: %s\n", label,
                pages.size(), nivra::describe(e).c_str(), program.lastError().c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto positive = [&](std::string_view text) {
      auto v = nivra::text::parseInt32(nivra::text::trim(text));
      if (!v || *v < 1) {
        std::fprintf(stderr, "tomeweaver_bench: %s needs positive numbers, not \"%.*s\"\n",
                     arg.c_str(), static_cast<int>(text.size()), text.data());
        std::exit(2);
      }
      return *v;
    };
    if ((arg == "--articles" || arg == "--runs") && i + 1 >= argc) {
      std::fprintf(stderr, "tomeweaver_bench: %s needs a value\n", arg.c_str());
      return 2;
    }
    if (arg == "--articles") {
      for (const std::string& n : nivra::text::split(argv[++i], ",")) {
        options.articles.push_back(positive(n));
      }
    } else if (arg == "--runs") {
      options.runs = positive(argv[++i]);
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      std::fprintf(stderr, "tomeweaver_bench: unknown argument %s\n", arg.c_str());
      usage();
      return 2;
    }
  }
  if (options.articles.empty()) options.articles = {100, 1000, 5000};

  std::printf("tomeweaver_bench: %s, reading pages of generated blogs, %d runs each after a "
              "warm-up\n",
              TOMEWEAVER_PROGRAM, options.runs);
  std::fflush(stdout);
  int measured = 0;
  for (int count : options.articles) {
    try {
      measure(count, options);
      ++measured;
    } catch (const std::exception& e) {
      std::printf("%d articles: FAILED: %s\n", count, nivra::describe(e).c_str());
      std::fflush(stdout);
    }
  }
  return measured > 0 ? 0 : 1;
}
