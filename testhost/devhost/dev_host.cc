#include "testhost/devhost/dev_host.h"

#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/base/errors.h"
#include "session/base/id_util.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"
#include "testhost/devhost/browser_bridge.h"
#include "testhost/devhost/index_page.h"
#include "testhost/loopback_url.h"

#ifndef NIVRA_DEVHOST_SOURCE_FIXTURES
#define NIVRA_DEVHOST_SOURCE_FIXTURES ""
#endif

namespace nivra::testhost::devhost {
namespace fs = std::filesystem;

struct DevHost::Program {
  std::string executable;
  std::string name;
  std::string shortName;
  std::string indexPage = "index";
  std::string version;
  bool publicRoot = false;
  bool skipped = false;
  std::string note;
  std::unique_ptr<TestHost> host;
  std::mutex launchMu;
};

namespace {

std::string queryOf(const httplib::Request& req) {
  size_t q = req.target.find('?');
  return q == std::string::npos ? "" : req.target.substr(q + 1);
}

std::string firstSegment(const std::string& path) {
  size_t end = path.find('/', 1);
  return path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

void sendJson(httplib::Response& res, const json::Json& body, int status = 200) {
  res.status = status;
  res.set_content(json::writePlain(body), "application/json; charset=utf-8");
}

void sendText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// Streams a file; with `removeAfter` the file and its folder are deleted once sent
// (a program's download, copied by the host only for this answer).
void sendFile(httplib::Response& res, const std::string& path, const std::string& type,
              bool removeAfter = false) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) {
    sendText(res, 404, "no such file\n");
    return;
  }
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  res.set_content_provider(
      static_cast<size_t>(size), type,
      [in](size_t offset, size_t length, httplib::DataSink& sink) {
        std::vector<char> buffer(std::min<size_t>(length, 65536));
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize n = in->gcount();
        if (n <= 0) return false;
        sink.write(buffer.data(), static_cast<size_t>(n));
        return true;
      },
      [in, path, removeAfter](bool) {
        in->close();
        fs::path folder = fs::path(path).parent_path();
        if (removeAfter && folder.filename().string().rfind("file-", 0) == 0) {
          TempFiles::removeTree(folder.string());
        }
      });
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string safeName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    out += (std::isalnum(c) || c == '.' || c == '-' || c == '_') ? static_cast<char>(c) : '_';
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  return out.empty() ? "upload" : out;
}

json::Json packetJson(const RecordedPacket& p) {
  std::string body;
  if (p.contentType == ContentType::BYTE || p.raw) {
    body = "<" + std::to_string(p.body.size()) + " bytes>";
  } else {
    body = p.text();
    if (body.size() > 4000) body = body.substr(0, 4000) + "...";
  }
  json::Json j{{"seq", p.seq},
               {"connection", p.connection},
               {"time", std::chrono::duration_cast<std::chrono::milliseconds>(
                            p.time.time_since_epoch())
                            .count()},
               {"direction", std::string(directionName(p.direction))},
               {"method", p.method},
               {"msgId", p.msgId},
               {"status", std::string(statusName(p.status))},
               {"contentType", std::string(contentTypeName(p.contentType))},
               {"dataLength", p.dataLength},
               {"body", body}};
  if (p.fileName) j["fileName"] = *p.fileName;
  return j;
}

}  // namespace

const std::vector<std::string>& DevHost::knownPrograms() {
  static const std::vector<std::string> names{"vaultkeep", "pathscout", "tomeweaver"};
  return names;
}

std::string DevHost::executableDir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

std::string DevHost::defaultFixturesDir(const std::string& binDir) {
  std::error_code ec;
  std::string beside = binDir + "/devhost-fixtures/sample-blog";
  if (fs::is_directory(beside, ec)) return beside;
  return std::string(NIVRA_DEVHOST_SOURCE_FIXTURES) + "/sample-blog";
}

DevHost::DevHost(Options options) : options_(std::move(options)) {
  if (options_.binDir.empty()) options_.binDir = executableDir();
  if (options_.fixturesDir.empty()) options_.fixturesDir = defaultFixturesDir(options_.binDir);
  blog_ = SampleBlog::load(options_.fixturesDir);
  std::vector<std::string> executables = options_.programs;
  bool discovered = executables.empty();
  if (discovered) {
    for (const auto& name : knownPrograms()) executables.push_back(options_.binDir + "/" + name);
  }
  for (const auto& exe : executables) {
    auto p = std::make_unique<Program>();
    p->executable = exe;
    p->name = fs::path(exe).filename().string();
    p->shortName = p->name;
    std::error_code ec;
    if (!fs::is_regular_file(exe, ec) || ::access(exe.c_str(), X_OK) != 0) {
      p->skipped = true;
      p->note = "not found: " + exe;
    }
    programs_.push_back(std::move(p));
  }
}

DevHost::~DevHost() { stop(); }

std::string DevHost::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void DevHost::start() {
  server_ = std::make_unique<httplib::Server>();
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res, Body{});
  };
  auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    Body body;
    if (req.is_multipart_form_data()) {
      std::vector<httplib::MultipartFormData> parts;
      reader(
          [&](const httplib::MultipartFormData& part) {
            parts.push_back(part);
            return true;
          },
          [&](const char* data, size_t n) {
            parts.back().content.append(data, n);
            return true;
          });
      for (const auto& part : parts) {
        if (part.filename.empty()) {
          body.fields.emplace_back(part.name, part.content);
        } else {
          body.files.emplace_back(part.filename, part.content);
        }
      }
    } else {
      reader([&](const char* data, size_t n) {
        body.raw.append(data, n);
        return true;
      });
    }
    handle(req, res, body);
  };
  server_->Get(".*", plain);
  server_->Options(".*", plain);
  server_->Post(".*", withBody);
  server_->Put(".*", withBody);
  server_->Patch(".*", withBody);
  server_->Delete(".*", withBody);
  server_->set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                    std::exception_ptr error) {
    res.status = 500;
    res.set_content(describe(error) + "\n", "text/plain; charset=utf-8");
  });
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", options_.port)) {
    port_ = options_.port;
  } else {
    port_ = -1;
  }
  if (port_ <= 0) throw IoError("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  uploadsDir_ = TempFiles::createDirectory(TempFiles::systemTempDir(), "nivra-devhost-uploads-");
  serving_ = std::thread([this] { server_->listen_after_bind(); });

  for (auto& p : programs_) {
    if (p->skipped) continue;
    TestHost::Options hostOptions;
    hostOptions.runType = options_.runType;
    hostOptions.maxRecords = 5000;
    hostOptions.keepFiles = options_.keepFiles;
    p->host = std::make_unique<TestHost>(hostOptions);
    configure(*p->host);
    launch(*p);
  }
  for (auto& p : programs_) {
    if (p->skipped || !p->host) continue;
    auto plugin = p->host->waitForRegistration(options_.registrationWait);
    std::lock_guard<std::mutex> lock(mu_);
    if (!plugin) {
      p->note = "no registration within " +
                std::to_string(options_.registrationWait.count() / 1000) + " s";
      continue;
    }
    std::string shortName = pluginKeyOf(*plugin);
    if (!shortName.empty()) p->shortName = shortName;
    p->indexPage = plugin->value("indexPage", std::string("index"));
    if (p->indexPage.empty()) p->indexPage = "index";
    p->version = plugin->value("version", std::string());
    p->publicRoot = false;
    for (const auto& path : plugin->value("paths", json::Json::array())) {
      if (path.is_string() && path.get<std::string>() == "/") p->publicRoot = true;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  started_ = true;
}

void DevHost::stop() {
  if (server_) server_->stop();
  if (serving_.joinable()) serving_.join();
  for (auto& p : programs_) {
    if (p->host) p->host->stop(std::chrono::seconds(3));
  }
  for (auto& p : programs_) p->host.reset();
  if (!uploadsDir_.empty() && !options_.keepFiles) TempFiles::removeTree(uploadsDir_);
  uploadsDir_.clear();
}

void DevHost::configure(TestHost& host) {
  std::string base = baseUrl();
  HostServices& s = host.services();
  PublicInfo info;
  info.title = "Sample Blog";
  info.secondTitle = "served by the development host";
  info.homeUrl = base + "/_blog/";
  info.apiHomeUrl = base + "/_blog";
  info.apiAdminUrl = base + "/_blog/api/admin";
  info.adminColorPrimary = "#1677ff";
  info.darkMode = false;
  s.setPublicInfo(info);
  s.http().setSiteBase(base);
  s.http().setHandler([this](const std::string& url) { return localFetch(url); });
  for (const char* key : {"rss.refreshFeed", "sitemap.refreshSitemap"}) {
    SchedulerQueryResult r;
    r.success = true;
    r.automationId = std::string("automation-") + key;
    r.capabilityKey = key;
    r.name = key;
    r.cron = "0 4 * * *";
    r.timezone = "Asia/Shanghai";
    r.enabled = true;
    r.lastRunAt = "2026-01-01 04:00:00";
    s.setSchedule(key, r);
  }
  if (options_.dbProperties) s.setDbPropertiesPath(*options_.dbProperties);
}

void DevHost::launch(Program& program) {
  std::lock_guard<std::mutex> lock(program.launchMu);
  try {
    program.host->launch(program.executable, program.name + "-devhost");
    std::lock_guard<std::mutex> state(mu_);
    program.note.clear();
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> state(mu_);
    program.note = std::string("cannot start: ") + e.what();
  }
}

std::optional<HttpFixture> DevHost::localFetch(const std::string& url) const {
  std::optional<UrlParts> parts = parseHttpUrl(url);
  if (!parts || parts->scheme != "http" || !isLoopbackHost(parts->host) || parts->port != port_) {
    return std::nullopt;
  }
  std::string target = parts->target;
  std::string query;
  if (size_t q = target.find('?'); q != std::string::npos) {
    query = target.substr(q + 1);
    target = target.substr(0, q);
  }
  target = urlDecode(target);
  if (target == "/_blog" || target.rfind("/_blog/", 0) == 0) {
    return blog_.find(target.size() == 6 ? "/" : target.substr(6), query);
  }
  if (target.rfind("/upload/files/", 0) == 0) {
    std::string name = safeName(target.substr(14));
    std::string path = uploadsDir_ + "/" + name;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return HttpFixture::text("no such upload\n", 404);
    HttpFixture f = HttpFixture::text(readWhole(path), 200, contentTypeForPath(name));
    return f;
  }
  return std::nullopt;
}

DevHost::Program* DevHost::find(const std::string& shortName) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& p : programs_) {
    if (!p->skipped && p->shortName == shortName) return p.get();
  }
  return nullptr;
}

DevHost::Program* DevHost::publicRoot() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& p : programs_) {
    if (!p->skipped && p->publicRoot) return p.get();
  }
  return nullptr;
}

TestHost* DevHost::hostFor(const std::string& shortName) {
  Program* p = find(shortName);
  return p ? p->host.get() : nullptr;
}

std::vector<DevHost::ProgramView> DevHost::programs() const {
  std::vector<ProgramView> out;
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& p : programs_) {
    ProgramView v;
    v.name = p->name;
    v.executable = p->executable;
    v.shortName = p->shortName;
    v.note = p->note;
    v.version = p->version;
    v.publicRoot = p->publicRoot;
    if (p->skipped) {
      v.status = "skipped";
    } else if (p->host) {
      v.workDir = p->host->scratchDir();
      if (auto exit = p->host->exitStatus()) {
        v.status = "exited (" + exit->text() + ")";
      } else if (p->host->connected() && p->host->registration()) {
        v.status = "registered";
      } else {
        v.status = "connecting";
      }
    }
    out.push_back(v);
  }
  return out;
}

std::vector<std::string> DevHost::addressLines() const {
  std::vector<std::string> lines{"development host: " + baseUrl() + "/"};
  for (const auto& p : programs()) {
    if (p.status == "skipped") {
      lines.push_back("  " + p.name + ": skipped (" + p.note + ")");
      continue;
    }
    std::string line = "  " + p.shortName + ": " + baseUrl() + "/" + p.shortName + "/  [" +
                       p.status + (p.note.empty() ? "" : ", " + p.note) + "]";
    if (p.publicRoot) line += "  public pages: " + baseUrl() + "/sort/guide";
    lines.push_back(line);
    lines.push_back("      working directory " + p.workDir);
  }
  lines.push_back("  sample blog: " + baseUrl() + "/_blog/");
  return lines;
}

// ---- Requests ------------------------------------------------------------------------

void DevHost::handle(const httplib::Request& req, httplib::Response& res, const Body& body) {
  const std::string& path = req.path;
  if (path == "/" || path == "/index.html") {
    res.set_content(indexPageHtml(programs()), "text/html; charset=utf-8");
    return;
  }
  if (path == "/favicon.ico") {
    res.status = 204;
    return;
  }
  if (path == "/_host/programs") {
    json::Json list = json::Json::array();
    for (const auto& p : programs()) {
      list.push_back(json::Json{{"name", p.name},         {"shortName", p.shortName},
                                {"status", p.status},     {"note", p.note},
                                {"version", p.version},   {"workDir", p.workDir},
                                {"publicRoot", p.publicRoot}, {"executable", p.executable}});
    }
    sendJson(res, list);
    return;
  }
  if (path.rfind("/_host/", 0) == 0) {
    std::string rest = path.substr(6);  // "/<shortName>/<view>"
    std::string shortName = firstSegment(rest);
    std::string view = rest.size() > shortName.size() + 2 ? rest.substr(shortName.size() + 2) : "";
    Program* p = find(shortName);
    if (p == nullptr || !p->host) {
      sendText(res, 404, "no program " + shortName + "\n");
      return;
    }
    hostView(*p, view, req, res);
    return;
  }
  if (path == "/_blog" || path.rfind("/_blog/", 0) == 0) {
    auto answer = blog_.find(path.size() == 6 ? "/" : path.substr(6), queryOf(req));
    if (!answer) {
      sendText(res, 404, "not in the sample blog: " + path + "\n");
      return;
    }
    res.status = answer->statusCode;
    res.set_content(std::string(answer->body.begin(), answer->body.end()),
                    answer->headers.value("Content-Type", "text/plain"));
    return;
  }
  if (path == "/upload" && req.method == "POST") {
    upload(req, res, body);
    return;
  }
  if (path.rfind("/upload/files/", 0) == 0) {
    sendFile(res, uploadsDir_ + "/" + safeName(path.substr(14)), contentTypeForPath(path));
    return;
  }
  std::string segment = firstSegment(path);
  if (Program* p = find(segment)) {
    std::string below = path.substr(segment.size() + 1);
    if (below.empty()) {
      std::string query = queryOf(req);
      res.set_redirect(path + "/" + (query.empty() ? "" : "?" + query));
      return;
    }
    forward(*p, below, req, res, body);
    return;
  }
  if (Program* p = publicRoot()) {
    forward(*p, path, req, res, body);
    return;
  }
  res.status = 404;
  res.set_content("<!DOCTYPE html><html><body><h1>Not here</h1><p>No program serves " +
                      escapeHtml(path) + ". <a href=\"/\">Programs</a></p></body></html>\n",
                  "text/html; charset=utf-8");
}

void DevHost::forward(Program& program, const std::string& below, const httplib::Request& req,
                      httplib::Response& res, const Body& body) {
  TestHost& host = *program.host;
  if (!host.connected()) {
    sendText(res, 503, program.shortName + " is not connected" +
                           (program.note.empty() ? "" : " (" + program.note + ")") + "\n");
    return;
  }
  std::string indexPage;
  {
    std::lock_guard<std::mutex> lock(mu_);
    indexPage = program.indexPage;
  }
  ProgramCall call = programCall(below, indexPage);
  BrowserRequest browser;
  browser.method = req.method;
  browser.query = queryOf(req);
  for (const auto& [name, value] : req.headers) {
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    browser.headers.emplace_back(name, value);
  }
  if (options_.darkMode) browser.headers.emplace_back("Dark-Mode", "true");
  if (!options_.adminColorPrimary.empty()) {
    browser.headers.emplace_back("Admin-Color-Primary", options_.adminColorPrimary);
  }
  browser.body = body.raw;
  browser.formFields = body.fields;
  std::string hostHeader = req.get_header_value("Host");
  browser.fullUrl = "http://" + (hostHeader.empty() ? "127.0.0.1:" + std::to_string(port_) : hostHeader) +
                    req.target;
  HttpRequestInfo info = toRequestInfo(call, browser);
  auto answer = host.webRequest(info, std::chrono::seconds(options_.timeoutSeconds), call.action);
  BrowserResponse out = toBrowserResponse(call, answer, options_.timeoutSeconds);
  res.status = out.status;
  for (const auto& [name, value] : out.headers) res.set_header(name, value);
  if (!out.filePath.empty()) {
    std::string file = out.filePath;
    sendFile(res, file, out.contentType, true);
    res.status = out.status;
    return;
  }
  res.set_content(out.body, out.contentType);
}

void DevHost::hostView(Program& program, const std::string& view, const httplib::Request& req,
                       httplib::Response& res) {
  TestHost& host = *program.host;
  std::string key = host.pluginKey();
  auto timeout = std::chrono::seconds(options_.timeoutSeconds);
  if (view == "packets") {
    size_t limit = static_cast<size_t>(
        text::parseInt32(req.get_param_value("limit")).value_or(200));
    auto all = host.packets();
    json::Json list = json::Json::array();
    size_t from = all.size() > limit ? all.size() - limit : 0;
    for (size_t i = from; i < all.size(); ++i) list.push_back(packetJson(all[i]));
    sendJson(res, list);
  } else if (view == "settings") {
    sendJson(res, host.services().settings(key));
  } else if (view == "notifications") {
    sendJson(res, json::Json(host.services().notifications()));
  } else if (view == "uploads") {
    json::Json list = json::Json::array();
    for (const auto& u : host.services().uploads()) {
      list.push_back(json::Json{{"source", u.source}, {"key", u.key}, {"storedPath", u.storedPath},
                                {"size", u.size}, {"ok", u.ok}, {"error", u.error}});
    }
    sendJson(res, list);
  } else if (view == "fetches") {
    json::Json list = json::Json::array();
    for (const auto& f : host.services().http().records()) {
      list.push_back(json::Json{{"accessUrl", f.accessUrl}, {"url", f.url}, {"method", f.method},
                                {"statusCode", f.statusCode}, {"source", f.source}});
    }
    sendJson(res, list);
  } else if (view == "stdout") {
    sendText(res, 200, host.programStdout());
  } else if (view == "stderr") {
    sendText(res, 200, host.programStderr());
  } else if (view == "process") {
    auto answer = host.request("PLUGIN_PROCESS_QUERY", ContentType::JSON,
                               BodyValue::json(json::Json::object()), timeout);
    if (!answer) return sendText(res, 504, "no answer\n");
    sendJson(res, answer->json());
  } else if (view == "capability") {
    json::Json request{{"pluginId", host.registration().value_or(json::Json::object()).value("id", "")},
                       {"capabilityKey", req.get_param_value("key")},
                       {"source", "devhost"},
                       {"requestId", IdUtil::randomUuid()},
                       {"traceId", IdUtil::randomUuid()},
                       {"payload", json::Json::object()}};
    auto answer = host.request("CAPABILITY_INVOKE", ContentType::JSON, BodyValue::json(request),
                               timeout);
    if (!answer) return sendText(res, 504, "no answer\n");
    sendJson(res, json::Json{{"status", std::string(statusName(answer->status))},
                             {"body", answer->json()}});
  } else if (view == "restart") {
    launch(program);
    auto plugin = host.waitForRegistration(options_.registrationWait);
    res.set_redirect("/");
    if (!plugin) {
      std::lock_guard<std::mutex> lock(mu_);
      program.note = "no registration after restart";
    }
  } else {
    sendText(res, 404, "no view " + view + "\n");
  }
}

void DevHost::upload(const httplib::Request& req, httplib::Response& res, const Body& body) {
  std::string name;
  std::string content;
  if (!body.files.empty()) {
    name = body.files.front().first;
    content = body.files.front().second;
  } else {
    std::string ext = req.get_param_value("ext");
    name = req.has_param("name") ? req.get_param_value("name") : "upload." + (ext.empty() ? "bin" : ext);
    content = body.raw;
  }
  std::string stored = IdUtil::randomHex(8) + "-" + safeName(name);
  {
    std::ofstream out(uploadsDir_ + "/" + stored, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::string url = "/upload/files/" + stored;
  sendJson(res, json::Json{{"success", true}, {"url", url}, {"data", json::Json{{"url", url}}}});
}

}  // namespace nivra::testhost::devhost
