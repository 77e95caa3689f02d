/*
 * Runs real plugin programs behind a local web server, so that a browser can use their pages.
 * start() binds the port, serves, launches each program under its own TestHost and, once it
 * registers, asks which pages it answers. Each HTTP request then reaches handle(), which answers
 * the host's own routes itself and sends the rest through forward() to a program. The server's
 * threads and the start-up share the Program records under mu_. stop() ends the server before the
 * hosts its handlers use.
 */
#include "testhost/devhost/dev_host.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "protocol/secret_mask.h"
#include "session/base/clock.h"
#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/id_util.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"
#include "testhost/devhost/browser_bridge.h"
#include "testhost/devhost/index_page.h"
#include "testhost/devhost/request_guard.h"
#include "testhost/loopback_url.h"

#ifndef NIVRA_DEVHOST_SOURCE_FIXTURES
// Used when no fixtures lie beside the executable; a build can define it as the folder that holds
// sample-blog.
#define NIVRA_DEVHOST_SOURCE_FIXTURES ""
#endif

namespace nivra::testhost::devhost {
namespace fs = std::filesystem;

// What the host knows of one program. The constructor sets the executable and name; launching and
// registration later change the note, short name, version and page lists, and write them under
// mu_.
struct DevHost::Program {
  std::string executable;
  std::string name;
  // Starts as the executable's file name and is replaced by the key from the registration; find()
  // matches the first path segment against it.
  std::string shortName;
  std::string indexPage = "index";
  std::string version;
  bool publicRoot = false;
  bool adminPage = false;                 // the program answered its index page
  std::vector<std::string> publicPages;   // the sample pages it answered
  std::vector<std::string> capabilities;  // the keys it declared
  // Set when the executable is missing or cannot be run. Such a program gets no host, but stays in
  // the list with its note.
  bool skipped = false;
  std::string note;
  std::unique_ptr<TestHost> host;
  // Held for a whole launch, so two restarts of one program cannot overlap. launch() takes it
  // before mu_; taking them the other way round elsewhere could deadlock.
  std::mutex launchMu;
};

namespace {

// Cut from the request target, where the text is still percent-encoded, because parseUrlEncoded
// decodes it later.
std::string queryOf(const httplib::Request& req) {
  size_t q = req.target.find('?');
  return q == std::string::npos ? "" : req.target.substr(q + 1);
}

// "/tomeweaver/update" gives "tomeweaver". The path must not be empty, or substr(1) throws.
std::string firstSegment(const std::string& path) {
  size_t end = path.find('/', 1);
  return path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// The one thing every server socket gets: SO_REUSEADDR, so that a restart finds its
// port free at once. Never SO_REUSEPORT (cpp-httplib's default): a second devhost on
// the same port must fail, not share the port with the first.
void exclusivePort(socket_t fd) {
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

// Why 127.0.0.1:port could not be bound, as a plain bind of it tells.
std::string bindFailure(int port) {
  std::string where = "127.0.0.1:" + std::to_string(port);
  ScopedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return "Cannot listen on " + where + ": " + std::strerror(errno);
  // The same option as on the server's socket, so that this bind does not fail over an old
  // connection the server itself would have got past.
  exclusivePort(fd.get());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EADDRINUSE) {
      return "Port " + std::to_string(port) + " on 127.0.0.1 is already in use";
    }
    return "Cannot listen on " + where + ": " + std::strerror(errno);
  }
  // This bind worked, so whatever stopped the server is gone or lies elsewhere, and there is no
  // errno to report.
  return "Cannot listen on " + where;
}

// How long the start-up looks at a page to see whether it exists.
constexpr std::chrono::seconds kProbeWait{10};

// Keeps a header that is absent apart from one that is present but empty.
std::optional<std::string> headerOf(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

void sendJson(httplib::Response& res, const json::Json& body, int status = 200) {
  res.status = status;
  res.set_content(json::writePlain(body), "application/json; charset=utf-8");
}

void sendText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

// Deletes the host's copy of a file a program sent (a "file-..." folder of its own).
void removeReceivedCopy(const std::string& path) {
  fs::path folder = fs::path(path).parent_path();
  // The folder's name is checked because the whole folder is deleted: for ".../file-3/a.sql" the
  // folder file-3 goes, for a path in any other folder nothing does.
  if (folder.filename().string().rfind("file-", 0) == 0) TempFiles::removeTree(folder.string());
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
  // Shared, because both callbacks below use the stream after this function has returned.
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  res.set_content_provider(
      static_cast<size_t>(size), type,
      [in](size_t offset, size_t length, httplib::DataSink& sink) {
        // At most 64 KiB for each call; the server calls again with the next offset until the
        // announced size is sent.
        std::vector<char> buffer(std::min<size_t>(length, 65536));
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize n = in->gcount();
        // Nothing read although bytes are still due, as when the file shrank: false ends the
        // transfer.
        if (n <= 0) return false;
        sink.write(buffer.data(), static_cast<size_t>(n));
        return true;
      },
      [in, path, removeAfter](bool) {
        // Runs when the server is done with the response, whether or not it was sent completely.
        in->close();
        if (removeAfter) removeReceivedCopy(path);
      });
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Turns any name into a single file name: other characters, slashes included, become "_", and
// leading dots go. "../a b.txt" becomes "_a_b.txt". Applying it again changes nothing, so a stored
// name can be looked up through it.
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
  // Binary bodies are shown by size, since their bytes need not be valid text for JSON.
  if (p.contentType == ContentType::BYTE || p.raw) {
    body = "<" + std::to_string(p.body.size()) + " bytes>";
  } else {
    // Masked before it is shortened, because the shortened text is no longer whole JSON.
    body = maskSecretsInJson(p.text());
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
  // On Linux this link names the running executable, so the programs beside it are found from any
  // working directory.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

std::string DevHost::defaultFixturesDir(const std::string& binDir) {
  std::error_code ec;
  std::string beside = binDir + "/devhost-fixtures/sample-blog";
  // Fixtures beside the executable win over those of the source folder.
  if (fs::is_directory(beside, ec)) return beside;
  return std::string(NIVRA_DEVHOST_SOURCE_FIXTURES) + "/sample-blog";
}

// Settles the folders, loads the sample blog and lists the programs, but starts nothing; that is
// left to start(). Without named programs the known ones are looked for in binDir.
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
    // The entry is kept and marked instead of dropped, so that the start page can say why the
    // program is absent.
    if (!fs::is_regular_file(exe, ec) || ::access(exe.c_str(), X_OK) != 0) {
      p->skipped = true;
      p->note = "not found: " + exe;
    }
    programs_.push_back(std::move(p));
  }
}

DevHost::~DevHost() { stop(); }

// Correct once start() has set port_; configure() and probe() run after that.
std::string DevHost::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

// The order matters: the port must be known before configure() builds addresses from it, and the
// server must run before the programs, which may ask for its pages, are launched. Throws IoError
// when the port cannot be bound.
void DevHost::start() {
  server_ = std::make_unique<httplib::Server>();
  // Must be set before binding, since it is applied as the socket is created.
  server_->set_socket_options(exclusivePort);
  // Runs before any route, so each request passes guardRequest first; Handled ends the request
  // with the refusal's status and text. port_ is set before the server starts to listen.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    auto refusal = guardRequest(req.method, headerOf(req, "Host"), headerOf(req, "Origin"), port_);
    if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
    sendText(res, refusal->status, refusal->text);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res, Body{});
  };
  // With a content reader the server does not read the body itself, so this handler has to, either
  // part by part or as raw bytes.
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
            // Data belongs to the part announced last, which the callback above has just added.
            parts.back().content.append(data, n);
            return true;
          });
      for (const auto& part : parts) {
        // A part without a file name is a text field, which forward() passes to the program; files
        // are kept apart for upload().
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
  // One pattern catches all paths, because handle() does the routing. The server library sends
  // HEAD requests to the Get handler as well.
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
    // Port 0 asks for any free port; the call returns the one chosen, or a negative number on
    // failure.
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", options_.port)) {
    port_ = options_.port;
  } else {
    port_ = -1;
  }
  // Thrown before the folder, the thread and the programs exist, so a failed bind leaves nothing
  // of them behind.
  if (port_ <= 0) throw IoError(bindFailure(options_.port));
  uploadsDir_ = TempFiles::createDirectory(TempFiles::systemTempDir(), "nivra-devhost-uploads-");
  // Turns false when listening ends, so that the wait below also finishes if the server fails to
  // run.
  auto listening = std::make_shared<std::atomic<bool>>(true);
  serving_ = std::thread([this, listening] {
    server_->listen_after_bind();
    *listening = false;
  });
  // Until the server runs, stop() could not end it: a stop right after start would
  // leave the serving thread listening for ever.
  while (!server_->is_running() && *listening) Sleeper::system().park(1000000);

  // Each program gets a host of its own, so packets, settings and files do not mix. All are
  // launched before the first wait, so their start-ups overlap.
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
  // A program that does not register in time gets a note and the loop goes on, so that one failure
  // does not keep the others from being used.
  for (auto& p : programs_) {
    if (p->skipped || !p->host) continue;
    auto plugin = p->host->waitForRegistration(options_.registrationWait);
    if (!plugin) {
      std::lock_guard<std::mutex> lock(mu_);
      p->note = "no registration within " +
                std::to_string(options_.registrationWait.count() / 1000) + " s";
      continue;
    }
    takeRegistration(*p, *plugin);
  }
  std::lock_guard<std::mutex> lock(mu_);
  started_ = true;
}

// Stores what a program declared, then finds out which pages it really answers. mu_ is held for
// the two writes but not in between: probe() locks it itself, and a probe can wait up to 10
// seconds. Called after the first start and after each restart that registers.
void DevHost::takeRegistration(Program& program, const json::Json& plugin) {
  std::string indexPage = plugin.value("indexPage", std::string("index"));
  if (indexPage.empty()) indexPage = "index";
  bool publicRoot = false;
  // A declared path "/" makes the program a candidate for pages outside any program's prefix.
  for (const auto& path : plugin.value("paths", json::Json::array())) {
    if (path.is_string() && path.get<std::string>() == "/") publicRoot = true;
  }
  std::vector<std::string> capabilities;
  std::string prefix;
  if (auto described = program.host->plugin()) {
    for (const auto& c : described->capabilities) {
      // A capability without a key cannot be named in an invocation, so it is left out.
      if (c.key && !c.key->empty()) capabilities.push_back(*c.key);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::string shortName = pluginKeyOf(plugin);
    // Without a key in the registration the file name stays as the short name.
    if (!shortName.empty()) program.shortName = shortName;
    program.indexPage = indexPage;
    program.version = plugin.value("version", std::string());
    program.publicRoot = publicRoot;
    program.capabilities = std::move(capabilities);
    prefix = program.shortName;
  }
  // Which pages exist, so that the start page links only to those; asked once the
  // registration is answered, as the host would.
  TestHost& host = *program.host;
  std::vector<RecordedPacket> registrations = host.received("INIT_CONNECT");
  if (!registrations.empty()) {
    // The last one, since after a restart the log can still hold the registration of the earlier
    // process.
    const RecordedPacket& r = registrations.back();
    host.waitForPacket(
        [&](const RecordedPacket& p) {
          return !p.received() && p.connection == r.connection && p.msgId == r.msgId &&
                 p.method == "INIT_CONNECT";
        },
        kProbeWait);
  }
  // Asks for the index page as a browser would under the prefix: "/" below it becomes, say,
  // index.action.
  bool adminPage = probe(program, "/", "/" + prefix + "/") == 200;
  std::vector<std::string> publicPages;
  if (publicRoot) {
    for (const auto& page : blog_.publicPages()) {
      if (probe(program, page, page) == 200) publicPages.push_back(page);
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  program.adminPage = adminPage;
  program.publicPages = std::move(publicPages);
}

// Requests one page through the same translation as forward(), so the status is what a browser
// would get; no answer within the wait counts as 504.
int DevHost::probe(Program& program, const std::string& below, const std::string& path) {
  std::string indexPage;
  {
    std::lock_guard<std::mutex> lock(mu_);
    indexPage = program.indexPage;
  }
  ProgramCall call = programCall(below, indexPage);
  BrowserRequest browser;
  browser.method = "GET";
  browser.fullUrl = baseUrl() + path;
  auto answer = program.host->webRequest(toRequestInfo(call, browser), kProbeWait, call.action);
  BrowserResponse out = toBrowserResponse(call, answer, static_cast<int>(kProbeWait.count() / 1000));
  // The probe needs just the status, so a file the program sent is deleted at once.
  if (!out.filePath.empty()) removeReceivedCopy(out.filePath);
  return out.status;
}

// Can be called again, as the destructor does: each step first checks that there is something left
// to end.
void DevHost::stop() {
  if (server_) server_->stop();
  // Joined before the hosts are stopped and freed, because request handlers use them through plain
  // references.
  if (serving_.joinable()) serving_.join();
  for (auto& p : programs_) {
    if (p->host) p->host->stop(std::chrono::seconds(3));
  }
  for (auto& p : programs_) p->host.reset();
  if (!uploadsDir_.empty() && !options_.keepFiles) TempFiles::removeTree(uploadsDir_);
  uploadsDir_.clear();
}

// Fills a host with sample data before its program is launched, so that the program's first
// questions already find it. Needs the bound port for the addresses.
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
  // Fetches of this server's own blog and uploads are answered by localFetch() from memory or disk
  // instead of by a request over HTTP.
  s.http().setHandler([this](const std::string& url) { return localFetch(url); });
  for (const char* key : {"rss.refreshFeed", "sitemap.refreshSitemap"}) {
    SchedulerQueryResult r;
    r.success = true;
    // For example "automation-rss.refreshFeed"; the key also serves as the name.
    r.automationId = std::string("automation-") + key;
    r.capabilityKey = key;
    r.name = key;
    r.cron = "0 4 * * *";
    r.timezone = "Asia/Shanghai";
    r.enabled = true;
    r.lastRunAt = "2026-01-01 04:00:00";
    s.setSchedule(key, r);
  }
  // Channels a page can choose from: mail, text messages and a web hook.
  NotificationChannelQueryResult channels;
  channels.success = true;
  channels.code = 0;
  channels.message = "ok";
  for (const auto& [channel, label] : std::vector<std::pair<std::string, std::string>>{
           {"email", "Email"}, {"sms", "SMS"}, {"webhook", "Webhook"}}) {
    NotificationChannelProvider p;
    p.channel = channel;
    p.providerPluginId = "devhost-" + channel;
    p.providerPluginName = "Development host " + label;
    p.capabilityKey = "notification." + channel;
    p.capabilityLabel = label;
    p.providerStatus = "READY";
    // Just the email channel starts out selected, so a page has both states to show.
    p.selected = channel == "email";
    p.confirmed = true;
    channels.items.push_back(p);
  }
  s.setNotificationChannels(channels);
  if (options_.dbProperties) s.setDbPropertiesPath(*options_.dbProperties);
  // The blog's media (the attached/ folder of its run-time directory), copied from
  // the sample blog, so that a site export has files to carry.
  std::error_code ec;
  fs::path media = fs::path(options_.fixturesDir) / "attached";
  if (fs::is_directory(media, ec)) {
    // Errors go to ec and are not raised, so a failed copy leaves the media out but does not keep
    // the host from starting.
    fs::copy(media, fs::path(s.blogDir()) / "attached",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  }
}

// Starts or restarts the process. A failure ends up in the note instead of an exception, so
// start() goes on with the next program. mu_ is taken for the note alone, which lets pages be
// served while the process starts.
void DevHost::launch(Program& program) {
  std::lock_guard<std::mutex> lock(program.launchMu);
  try {
    // A fresh id each time: only the process started here may register with it.
    program.host->launch(program.executable, program.name + "-devhost-" + IdUtil::randomHex(8));
    std::lock_guard<std::mutex> state(mu_);
    program.note.clear();
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> state(mu_);
    program.note = std::string("cannot start: ") + e.what();
  }
}

// Answers a program's fetch when the address is this server's own: http, a loopback host and the
// bound port. Nothing is returned for other addresses, nor for paths outside the blog and the
// uploads.
std::optional<HttpFixture> DevHost::localFetch(const std::string& url) const {
  std::optional<UrlParts> parts = parseHttpUrl(url);
  if (!parts || parts->scheme != "http" || !isLoopbackHost(parts->host) || parts->port != port_) {
    return std::nullopt;
  }
  std::string target = parts->target;
  std::string query;
  // The query is split off before decoding, so that an encoded "%3F" in the path is not taken for
  // its start.
  if (size_t q = target.find('?'); q != std::string::npos) {
    query = target.substr(q + 1);
    target = target.substr(0, q);
  }
  target = urlDecode(target);
  if (target == "/_blog" || target.rfind("/_blog/", 0) == 0) {
    // 6 is the length of "/_blog", so "/_blog/api/article" is looked up as "/api/article" and the
    // bare prefix as "/".
    return blog_.find(target.size() == 6 ? "/" : target.substr(6), query);
  }
  if (target.rfind("/upload/files/", 0) == 0) {
    // 14 is the length of "/upload/files/". safeName turns any slash in the rest into "_", so the
    // name stays within the uploads folder.
    std::string name = safeName(target.substr(14));
    std::string path = uploadsDir_ + "/" + name;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return HttpFixture::text("no such upload\n", 404);
    HttpFixture f = HttpFixture::text(readWhole(path), 200, contentTypeForPath(name));
    return f;
  }
  return std::nullopt;
}

// The pointer stays usable after the lock is released, because the list owns each Program through
// a unique_ptr. Null when no program that was found on disk has the name.
DevHost::Program* DevHost::find(const std::string& shortName) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& p : programs_) {
    if (!p->skipped && p->shortName == shortName) return p.get();
  }
  return nullptr;
}

// When several programs declare "/", the first in the list gets the public pages.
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

// Copies everything under the lock, so that pages can be written from the result without holding
// it.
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
    v.adminPage = p->adminPage;
    v.publicPages = p->publicPages;
    v.capabilities = p->capabilities;
    if (p->skipped) {
      v.status = "skipped";
    } else if (p->host) {
      v.workDir = p->host->scratchDir();
      // The exit is asked first, so a program that has ended is shown as exited even if its
      // registration is still known.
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
    // One public page is enough as an entry point; programs() has them all.
    if (!p.publicPages.empty()) line += "  public pages: " + baseUrl() + p.publicPages.front();
    lines.push_back(line);
    lines.push_back("      working directory " + p.workDir);
  }
  lines.push_back("  sample blog: " + baseUrl() + "/_blog/");
  return lines;
}

// ---- Requests ------------------------------------------------------------------------

void DevHost::handle(const httplib::Request& req, httplib::Response& res, const Body& body) {
  // The host's own routes are tried first, then a program's prefix, then the program that serves
  // the public pages, and last a 404. A program whose short name equals one of the host's routes,
  // such as "upload", is therefore hidden by it.
  const std::string& path = req.path;
  // The host's own routes read (GET, HEAD) or change something (POST); other
  // methods are answered 405 with the ones that apply.
  auto only = [&](const char* allow) {
    bool ok = std::string(allow) == "POST" ? req.method == "POST"
                                           : req.method == "GET" || req.method == "HEAD";
    if (!ok) {
      res.set_header("Allow", allow);
      sendText(res, 405, req.method + " is not allowed here; use " + allow + ".\n");
    }
    return ok;
  };
  constexpr const char* kRead = "GET, HEAD";
  if (path == "/" || path == "/index.html") {
    if (only(kRead)) res.set_content(indexPageHtml(programs(), blogLinks()), "text/html; charset=utf-8");
    return;
  }
  if (path == "/runtime-scheduler") {
    if (only(kRead)) res.set_content(schedulerPageHtml(scheduleRows()), "text/html; charset=utf-8");
    return;
  }
  if (path == "/favicon.ico") {
    if (only(kRead)) res.status = 204;
    return;
  }
  if (path == "/_host/programs") {
    if (!only(kRead)) return;
    json::Json list = json::Json::array();
    for (const auto& p : programs()) {
      list.push_back(json::Json{{"name", p.name},         {"shortName", p.shortName},
                                {"status", p.status},     {"note", p.note},
                                {"version", p.version},   {"workDir", p.workDir},
                                {"publicRoot", p.publicRoot}, {"executable", p.executable},
                                {"adminPage", p.adminPage}, {"publicPages", p.publicPages},
                                {"capabilities", p.capabilities}});
    }
    sendJson(res, list);
    return;
  }
  if (path.rfind("/_host/", 0) == 0) {
    std::string rest = path.substr(6);  // "/<shortName>/<view>"
    std::string shortName = firstSegment(rest);
    // The 2 stands for the slashes around the short name: "/tomeweaver/packets" has 19 characters,
    // more than 10 + 2, and from position 12 on it reads "packets".
    std::string view = rest.size() > shortName.size() + 2 ? rest.substr(shortName.size() + 2) : "";
    Program* p = find(shortName);
    if (p == nullptr || !p->host) {
      sendText(res, 404, "no program " + shortName + "\n");
      return;
    }
    // Checked before the method, so that an unknown view gives 404 and not 405.
    if (!isHostView(view)) {
      sendText(res, 404, "no view " + view + "\n");
      return;
    }
    // Views that run something in the program need a POST, so that following a link or reloading a
    // page does not trigger them.
    if (only(changesState(view) ? "POST" : kRead)) hostView(*p, view, req, res, body);
    return;
  }
  if (path == "/_blog" || path.rfind("/_blog/", 0) == 0) {
    if (!only(kRead)) return;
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
  if (path == "/upload") {
    if (only("POST")) upload(req, res, body);
    return;
  }
  if (path.rfind("/upload/files/", 0) == 0) {
    if (only(kRead)) sendFile(res, uploadsDir_ + "/" + safeName(path.substr(14)), contentTypeForPath(path));
    return;
  }
  // Requests to the programs go on as the host forwards them, whatever the method.
  std::string segment = firstSegment(path);
  if (Program* p = find(segment)) {
    // What follows the short name: "/tomeweaver/json" leaves "/json", and "/tomeweaver" leaves
    // nothing.
    std::string below = path.substr(segment.size() + 1);
    if (below.empty()) {
      std::string query = queryOf(req);
      // Without the closing slash the browser would resolve the page's relative links outside the
      // program's prefix. The query is kept: "/tomeweaver?x=1" goes to "/tomeweaver/?x=1".
      res.set_redirect(path + "/" + (query.empty() ? "" : "?" + query));
      return;
    }
    forward(*p, below, req, res, body);
    return;
  }
  // The path goes on whole here, since no prefix was cut from it.
  if (Program* p = publicRoot()) {
    forward(*p, path, req, res, body);
    return;
  }
  res.status = 404;
  res.set_content("<!DOCTYPE html><html><body><h1>Not here</h1><p>No program serves " +
                      escapeHtml(path) + ". <a href=\"/\">Programs</a></p></body></html>\n",
                  "text/html; charset=utf-8");
}

// Lists the scheduled capabilities of the registered programs. The names come from a snapshot, so
// each host is asked again and left out if its registration is gone by then.
std::vector<ScheduleRow> DevHost::scheduleRows() {
  std::vector<ScheduleRow> rows;
  std::vector<std::string> names;
  for (const auto& p : programs()) {
    if (p.status == "registered") names.push_back(p.shortName);
  }
  for (const auto& name : names) {
    TestHost* host = hostFor(name);
    if (host == nullptr) continue;
    std::optional<json::Json> registration = host->registration();
    std::optional<Plugin> plugin = host->plugin();
    if (!registration || !plugin) continue;
    for (const auto& c : plugin->capabilities) {
      if (!c.key || c.type != "scheduled") continue;
      rows.push_back(ScheduleRow{name, *c.key, c.label.value_or(""),
                                 host->services().scheduleOf(*c.key, *registration)});
    }
  }
  return rows;
}

std::vector<std::pair<std::string, std::string>> DevHost::blogLinks() const {
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto& [target, label] : std::vector<std::pair<std::string, std::string>>{
           {"/_blog/", "the sample blog"},
           {"/_blog/api/article?size=50000", "its articles (API)"},
           {"/_blog/api/cache", "its categories (API)"}}) {
    size_t q = target.find('?');
    // For "/_blog/api/article?size=50000" the "?" is at 18, so the 12 characters after "/_blog"
    // are taken: "/api/article".
    std::string path = target.substr(6, q == std::string::npos ? std::string::npos : q - 6);
    std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    auto answer = blog_.find(path, query);
    // Offers a link when the loaded sample really has the page, so the start page shows no dead
    // ones.
    if (answer && answer->statusCode == 200) links.emplace_back(target, label);
  }
  return links;
}

// Passes a browser's request to a program and its answer back. The calling server thread waits up
// to timeoutSeconds, after which toBrowserResponse makes a 504.
void DevHost::forward(Program& program, const std::string& below, const httplib::Request& req,
                      httplib::Response& res, const Body& body) {
  TestHost& host = *program.host;
  // Refused at once with 503, as waiting for the timeout would not help without a connection.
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
    // The server library adds these four entries to the headers itself; the browser did not send
    // them.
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
  // Built from the Host header where there is one, so the program sees the name the browser used,
  // such as localhost, and not just the numeric address.
  browser.fullUrl = "http://" + (hostHeader.empty() ? "127.0.0.1:" + std::to_string(port_) : hostHeader) +
                    req.target;
  HttpRequestInfo info = toRequestInfo(call, browser);
  auto answer = host.webRequest(info, std::chrono::seconds(options_.timeoutSeconds), call.action);
  BrowserResponse out = toBrowserResponse(call, answer, options_.timeoutSeconds);
  res.status = out.status;
  for (const auto& [name, value] : out.headers) res.set_header(name, value);
  if (!out.filePath.empty()) {
    std::string file = out.filePath;
    // The file is a copy made for this answer, so it is deleted after sending.
    sendFile(res, file, out.contentType, true);
    res.status = out.status;
    return;
  }
  res.set_content(out.body, out.contentType);
}

void DevHost::hostView(Program& program, const std::string& view, const httplib::Request& req,
                       httplib::Response& res, const Body& body) {
  TestHost& host = *program.host;
  // Settings are kept by the program's key, which the settings view needs below.
  std::string key = host.pluginKey();
  auto timeout = std::chrono::seconds(options_.timeoutSeconds);
  if (view == "packets") {
    size_t limit = static_cast<size_t>(
        text::parseInt32(req.get_param_value("limit")).value_or(200));
    auto all = host.packets();
    json::Json list = json::Json::array();
    // Keeps the newest records: of 500 with the usual limit of 200, the list starts at index 300.
    size_t from = all.size() > limit ? all.size() - limit : 0;
    for (size_t i = from; i < all.size(); ++i) list.push_back(packetJson(all[i]));
    sendJson(res, list);
  } else if (view == "settings") {
    // Passwords and keys are hidden, as in the programs' own packet logs.
    res.set_content(maskSecretsInJson(json::writePlain(host.services().settings(key))),
                    "application/json; charset=utf-8");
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
    if (!answer) {
      return sendText(res, 504, program.shortName + " did not answer PLUGIN_PROCESS_QUERY within " +
                                    std::to_string(options_.timeoutSeconds) + " s.\n");
    }
    sendJson(res, answer->json());
  } else if (view == "capability") {
    // The key from the address (capability?key=K) or from a posted form.
    std::string capabilityKey = req.get_param_value("key");
    // The address wins, then an url-encoded body, then a multipart field. The raw body has to be
    // parsed here because the handlers read it through a content reader.
    if (capabilityKey.empty()) {
      auto form = parseUrlEncoded(body.raw);
      if (auto it = form.find("key"); it != form.end() && !it->second.empty()) capabilityKey = it->second.front();
      for (const auto& [name, value] : body.fields) {
        if (name == "key" && capabilityKey.empty()) capabilityKey = value;
      }
    }
    if (capabilityKey.empty()) return sendText(res, 400, "Say which capability: capability?key=KEY\n");
    // A capability run takes as long as the program declared it may.
    int waitSeconds = options_.timeoutSeconds;
    if (auto described = host.plugin()) {
      for (const auto& c : described->capabilities) {
        if (c.key == capabilityKey && c.timeoutSeconds && *c.timeoutSeconds > 0) {
          waitSeconds = *c.timeoutSeconds;
        }
      }
    }
    json::Json request{{"pluginId", host.registration().value_or(json::Json::object()).value("id", "")},
                       {"capabilityKey", capabilityKey},
                       {"source", "devhost"},
                       {"requestId", IdUtil::randomUuid()},
                       {"traceId", IdUtil::randomUuid()},
                       {"payload", json::Json::object()}};
    auto answer = host.request("CAPABILITY_INVOKE", ContentType::JSON, BodyValue::json(request),
                               std::chrono::seconds(waitSeconds));
    if (!answer) {
      return sendText(res, 504, program.shortName + " did not answer the capability " + capabilityKey +
                                    " within " + std::to_string(waitSeconds) + " s.\n");
    }
    sendJson(res, json::Json{{"status", std::string(statusName(answer->status))},
                             {"body", answer->json()}});
  } else if (view == "restart") {
    // Must be read before the launch; otherwise the new connection could already be counted and
    // the wait below would miss it.
    int before = host.connectionCount();
    launch(program);
    // The new process's own connection, not the one that ended with the old process.
    bool registered = host.waitFor(
        [&] { return host.connectionCount() > before && host.connected() && host.registration(); },
        options_.registrationWait);
    if (registered) {
      // Asked again, because the restarted program may have been rebuilt with another version,
      // short name or set of pages.
      takeRegistration(program, *host.registration());
    } else {
      std::lock_guard<std::mutex> lock(mu_);
      program.note = "no registration after restart";
    }
    // 303 makes the browser load the start page with GET instead of repeating the POST.
    res.set_redirect("/", 303);
  } else {
    sendText(res, 404, "no view " + view + "\n");
  }
}

// This list must agree with the branches of hostView(): a view missing here is answered 404 before
// it gets there.
bool DevHost::isHostView(const std::string& view) {
  for (const char* v : {"packets", "settings", "notifications", "uploads", "fetches", "stdout",
                        "stderr", "process", "capability", "restart"}) {
    if (view == v) return true;
  }
  return false;
}

// Decides which method handle() asks for, so a new view that makes the program do something
// belongs here.
bool DevHost::changesState(const std::string& view) {
  return view == "capability" || view == "restart";
}

// Stores one file for the pages' upload fields and answers with its address. A multipart form
// supplies the name and content of its first file; otherwise the raw body is the content.
void DevHost::upload(const httplib::Request& req, httplib::Response& res, const Body& body) {
  std::string name;
  std::string content;
  if (!body.files.empty()) {
    name = body.files.front().first;
    content = body.files.front().second;
  } else {
    std::string ext = req.get_param_value("ext");
    // The name parameter wins; without it the ext parameter gives, say, "upload.png", and without
    // both it is "upload.bin".
    name = req.has_param("name") ? req.get_param_value("name") : "upload." + (ext.empty() ? "bin" : ext);
    content = body.raw;
  }
  // The random prefix keeps two uploads of the same name apart.
  std::string stored = IdUtil::randomHex(8) + "-" + safeName(name);
  {
    // The inner block closes the file, so its content is written out before the address is handed
    // over.
    std::ofstream out(uploadsDir_ + "/" + stored, std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::string url = "/upload/files/" + stored;
  // The address is given at the top and again under data, so a page can read it from either place.
  sendJson(res, json::Json{{"success", true}, {"url", url}, {"data", json::Json{{"url", url}}}});
}

}  // namespace nivra::testhost::devhost
