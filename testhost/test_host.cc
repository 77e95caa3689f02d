/*
 * Runs a loopback host that accepts connections, answers their requests and can start and stop the
 * program under test. The accept thread wraps each socket in a HostConnection, whose callbacks
 * lead back to respond() and the registration check, while calling threads drive the latest served
 * connection and wait on signal_. mu_ guards the connection list, the process, the expected
 * instance id and the scratch directories. Callbacks and wait predicates take it themselves, so it
 * must not be held when a wait begins or a connection is started.
 */
#include "testhost/test_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/temp_files.h"
#include "testhost/peer_uid.h"
#include "testhost/registration_check.h"

namespace nivra::testhost {
namespace {

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool keepFromEnvironment() {
  const char* v = std::getenv("NIVRA_TESTHOST_KEEP");
  return v != nullptr && std::string(v) == "1";
}

// Port 0 lets the kernel choose a free port, so the number is read back with getsockname and
// returned through `boundPort`. The caller owns the descriptor.
int listenLoopback(int port, int& boundPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw IoError(std::string("socket: ") + std::strerror(errno));
  // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    // Saved first, because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    throw IoError("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(err));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  boundPort = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

TestHost::TestHost() : TestHost(Options{}) {}

TestHost::TestHost(Options options)
    : options_(std::move(options)),
      log_(signal_, options_.maxRecords),
      dataDir_(TempFiles::createDirectory(TempFiles::systemTempDir(), "nivra-testhost-")),
      filesDir_(dataDir_ + "/received-files"),
      services_(dataDir_) {
  std::filesystem::create_directories(filesDir_);
  services_.setRunType(options_.runType);
  listenFd_ = listenLoopback(options_.port, port_);
  // Started last, since the loop and its callbacks use the listening socket, the log, filesDir_
  // and services_.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters. The acceptor is joined first so that no connection can be added afterwards,
// then the program is stopped while its connections still exist. The connections are swapped out
// and released without mu_, since a registration check takes that lock, and the directories go
// last, after the process and connections that use them.
TestHost::~TestHost() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  stop(2s);
  std::vector<std::shared_ptr<HostConnection>> connections;
  {
    std::lock_guard<std::mutex> lock(mu_);
    connections.swap(connections_);
    process_.reset();
  }
  connections.clear();
  if (!options_.keepFiles && !keepFromEnvironment()) {
    for (const auto& dir : scratchDirs_) TempFiles::removeTree(dir);
    TempFiles::removeTree(dataDir_);
  }
}

void TestHost::acceptLoop() {
  while (!stopping_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 100 ms timeout bounds how long the destructor waits for this thread to notice stopping_;
    // a timeout and an error both just go round again.
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Looked up at once, while the peer's socket is surely still listed.
    std::optional<std::string> foreign = peerRefusal(peerUid(fd), ::geteuid());
    std::shared_ptr<HostConnection> connection;
    {
      // Held from the numbering to push_back, so the index stays the position in the list plus
      // one: with two connections stored, the next is number 3.
      std::lock_guard<std::mutex> lock(mu_);
      HostConnection::Context ctx;
      ctx.index = static_cast<int>(connections_.size()) + 1;
      ctx.log = &log_;
      ctx.signal = &signal_;
      ctx.filesDir = filesDir_;
      ctx.responder = [this](HostConnection& c, const RecordedPacket& r) { return respond(c, r); };
      // A script's answer is at once (or on the timer); the services' mostly too.
      ctx.answersAtOnce = [](const RecordedPacket& r) {
        return HostServices::answersFromMemory(r.method);
      };
      // A foreign connection is still built, numbered and listed, carrying its refusal;
      // latestServedSince() passes over those that report refused().
      if (foreign) {
        ctx.refusal = *foreign;
        LoggerUtil::getLogger("TestHost").warning("[host] Connection " + std::to_string(ctx.index) +
                                                  " is not served: " + *foreign);
      }
      // Reads the expected id when the check runs, not when the connection is accepted, and takes
      // mu_ to do so.
      ctx.checkRegistration = [this](const json::Json& description) {
        return registrationRefusal(description, expectedInstanceId());
      };
      try {
        connection = std::make_shared<HostConnection>(fd, std::move(ctx));
      } catch (const std::exception&) {
        ::close(fd);
        continue;
      }
      connections_.push_back(connection);
    }
    // Started after the connection is listed and the lock released, so its callbacks can take mu_
    // and waiters can find it by the time it registers.
    connection->start();
    signal_.notify();
  }
}

// A matching script rule wins over the services. A rule of kind kStandard changes just the timing:
// the services still produce the answer, and the rule's delay is put on it.
Answer TestHost::respond(HostConnection& connection, const RecordedPacket& request) {
  json::Json plugin = connection.registration().value_or(json::Json());
  json::Json body = request.contentType == ContentType::JSON ? request.json() : json::Json();
  std::optional<Answer> scripted = script_.take(request.method, body);
  if (scripted && scripted->kind != Answer::Kind::kStandard) return *scripted;
  Answer answer = services_.answer(request, plugin);
  if (scripted) answer.delay = scripted->delay;
  return answer;
}

std::shared_ptr<HostConnection> TestHost::current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return latestServedSince(0);
}

// The caller holds mu_. Walks from the newest connection down to position `first`: with four
// stored and `first` at 2 it looks at positions 3 and 2, and gives nullptr if both were refused.
std::shared_ptr<HostConnection> TestHost::latestServedSince(size_t first) const {
  for (size_t i = connections_.size(); i > first; --i) {
    if (!connections_[i - 1]->refused()) return connections_[i - 1];
  }
  return nullptr;
}

std::optional<std::string> TestHost::expectedInstanceId() const {
  std::lock_guard<std::mutex> lock(mu_);
  return expectedInstanceId_;
}

// ---- The program ----------------------------------------------------------------------

void TestHost::launch(const std::string& executable, const std::string& instanceId,
                      const std::vector<std::string>& extraArgs,
                      const std::vector<std::pair<std::string, std::string>>& env) {
  if (running()) stop();
  std::string dir = TempFiles::createDirectory(TempFiles::systemTempDir(), "nivra-testhost-run-");
  ChildProcess::Options run;
  run.argv = {executable, std::to_string(port_), instanceId};
  run.argv.insert(run.argv.end(), extraArgs.begin(), extraArgs.end());
  run.env = env;
  run.workDir = dir;
  run.stdoutTo = ChildProcess::Output::kFile;
  run.stdoutPath = dir + "/stdout.log";
  run.stderrPath = dir + "/stderr.log";
  // The expected id and the connection count are set before the program starts and under one lock,
  // so a program that connects at once is checked against the new id and falls after the mark.
  // With two connections so far the mark is 2, and waitForRegistration() ignores positions 0 and
  // 1.
  std::lock_guard<std::mutex> lock(mu_);
  scratchDirs_.push_back(dir);
  expectedInstanceId_ = instanceId;
  connectionsBeforeLaunch_ = connections_.size();
  process_ = std::make_unique<ChildProcess>(run);
}

std::optional<json::Json> TestHost::waitForRegistration(std::chrono::milliseconds timeout) {
  std::optional<json::Json> found;
  waitFor([&] {
    std::shared_ptr<HostConnection> c;
    {
      std::lock_guard<std::mutex> lock(mu_);
      c = latestServedSince(connectionsBeforeLaunch_);
    }
    found = c ? c->registration() : std::nullopt;
    return found.has_value();
  }, timeout);
  return found;
}

bool TestHost::running() {
  std::lock_guard<std::mutex> lock(mu_);
  return process_ && !process_->poll();
}

int TestHost::pid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return process_ ? process_->pid() : -1;
}

std::optional<ExitStatus> TestHost::exitStatus() {
  std::lock_guard<std::mutex> lock(mu_);
  return process_ ? process_->poll() : std::nullopt;
}

std::optional<ExitStatus> TestHost::waitForExit(std::chrono::milliseconds timeout) {
  std::optional<ExitStatus> status;
  waitFor([&] {
    status = exitStatus();
    return status.has_value();
  }, timeout);
  return status;
}

// Asks with growing force: closes the connections, then sends SIGTERM, then SIGKILL, moving on
// when `grace` runs out. The first two steps each get the full grace, so stop(2s) can take about
// four seconds before it kills. Without a launched program it returns nullopt and leaves the
// connections open.
std::optional<ExitStatus> TestHost::stop(std::chrono::milliseconds grace) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!process_) return std::nullopt;
  }
  // Works on a copy of the list so that close() runs without mu_, and the shared pointers keep
  // each connection alive meanwhile.
  for (const auto& c : [&] {
         std::lock_guard<std::mutex> lock(mu_);
         return connections_;
       }()) {
    c->close();
  }
  if (auto s = waitForExit(grace)) return s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    process_->signal(SIGTERM);
  }
  if (auto s = waitForExit(grace)) return s;
  return kill();
}

std::optional<ExitStatus> TestHost::kill() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!process_) return std::nullopt;
  process_->kill();
  return process_->wait();
}

std::string TestHost::scratchDir() const {
  std::lock_guard<std::mutex> lock(mu_);
  return scratchDirs_.empty() ? "" : scratchDirs_.back();
}

// Reads the latest launch's log from disk, so it works while the program runs as well as after it
// has ended.
std::string TestHost::programStdout() const {
  std::string dir = scratchDir();
  return dir.empty() ? "" : readWhole(dir + "/stdout.log");
}

std::string TestHost::programStderr() const {
  std::string dir = scratchDir();
  return dir.empty() ? "" : readWhole(dir + "/stderr.log");
}

// ---- The connection -------------------------------------------------------------------

bool TestHost::waitForConnection(std::chrono::milliseconds timeout) {
  return waitFor([&] { return connected(); }, timeout);
}

bool TestHost::connected() const {
  auto c = current();
  return c && c->isOpen();
}

int TestHost::connectionCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(connections_.size());
}

std::string TestHost::closeReason() const {
  auto c = current();
  return c ? c->closeReason() : "";
}

std::optional<json::Json> TestHost::registration() const {
  auto c = current();
  return c ? c->registration() : std::nullopt;
}

std::optional<Plugin> TestHost::plugin() const {
  auto desc = registration();
  if (!desc) return std::nullopt;
  return json::fromJson<Plugin>(*desc);
}

std::string TestHost::pluginKey() const { return pluginKeyOf(registration().value_or(json::Json())); }

// Without a served connection this returns nullopt at once and does not wait for one, whereas
// send() and sendRaw() throw IoError.
std::optional<RecordedPacket> TestHost::request(const std::string& method, ContentType type,
                                                BodyValue body, std::chrono::milliseconds timeout) {
  auto c = current();
  if (!c) return std::nullopt;
  return c->request(method, type, std::move(body), timeout);
}

std::optional<RecordedPacket> TestHost::webRequest(const HttpRequestInfo& info,
                                                   std::chrono::milliseconds timeout,
                                                   const std::string& method) {
  return request(method, ContentType::JSON, BodyValue::record(info), timeout);
}

std::optional<RecordedPacket> TestHost::get(
    const std::string& uri, std::chrono::milliseconds timeout,
    const std::vector<std::pair<std::string, std::string>>& params) {
  HttpRequestInfo info;
  info.uri = uri;
  info.httpMethod = HttpMethod::GET;
  info.userId = 1;
  info.userName = "admin";
  info.header = json::StringMap<std::string>{};
  json::StringMap<std::vector<std::string>> map;
  // Repeated names collect into one list: ("id","1") and ("id","2") become id = ["1","2"]. The
  // parameters are not added to fullUrl.
  for (const auto& [k, v] : params) map[k].push_back(v);
  info.param = map;
  info.fullUrl = "http://127.0.0.1:" + std::to_string(port_) + uri;
  return webRequest(info, timeout);
}

int32_t TestHost::send(const std::string& method, ContentType type, BodyValue body,
                       MsgPacketStatus status, std::optional<int32_t> msgId) {
  auto c = current();
  if (!c) throw IoError("no connection");
  return c->send(method, type, std::move(body), status, msgId);
}

void TestHost::sendRaw(const Bytes& bytes) {
  auto c = current();
  if (!c) throw IoError("no connection");
  c->sendRaw(bytes);
}

void TestHost::close() {
  if (auto c = current()) c->close();
}

void TestHost::reset() {
  if (auto c = current()) c->reset();
}

void TestHost::pauseReading(bool paused) {
  if (auto c = current()) c->pauseReading(paused);
}

// ---- Records ----------------------------------------------------------------------------

std::vector<RecordedPacket> TestHost::packets() const { return log_.all(); }

std::vector<RecordedPacket> TestHost::packetsSince(uint64_t seq) const { return log_.since(seq); }

// An empty `method` matches every method; sent() follows the same rule.
std::vector<RecordedPacket> TestHost::received(const std::string& method) const {
  std::vector<RecordedPacket> out;
  for (auto& p : log_.all()) {
    if (p.received() && (method.empty() || p.method == method)) out.push_back(std::move(p));
  }
  return out;
}

std::vector<RecordedPacket> TestHost::sent(const std::string& method) const {
  std::vector<RecordedPacket> out;
  for (auto& p : log_.all()) {
    if (!p.received() && (method.empty() || p.method == method)) out.push_back(std::move(p));
  }
  return out;
}

// signal_ is shared with the log and the connections, which is how their activity reaches a
// waiting thread. Predicates may lock mu_, so do not call this while holding it.
bool TestHost::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  return signal_.waitFor(predicate, timeout);
}

std::optional<RecordedPacket> TestHost::waitForPacket(
    const std::function<bool(const RecordedPacket&)>& match, std::chrono::milliseconds timeout) {
  std::optional<RecordedPacket> found;
  waitFor([&] {
    found = log_.find(match);
    return found.has_value();
  }, timeout);
  return found;
}

std::optional<RecordedPacket> TestHost::waitForRequest(const std::string& method,
                                                       std::chrono::milliseconds timeout,
                                                       uint64_t after) {
  return waitForPacket(
      [&](const RecordedPacket& p) {
        // `after` is exclusive: 7 skips packet 7 and accepts 8 onward, while 0 accepts any, since
        // numbering starts at 1. Passing the last seen number lets a caller wait for a second
        // request with the same method.
        return p.seq > after && p.received() && p.isRequest() && p.method == method;
      },
      timeout);
}

// ---- Answers ---------------------------------------------------------------------------

void TestHost::script(const std::string& method, Answer answer, int times) {
  script_.add(ScriptRule{method, nullptr, std::move(answer), times});
}

void TestHost::script(ScriptRule rule) { script_.add(std::move(rule)); }

void TestHost::clearScript(const std::string& method) { script_.clear(method); }

}  // namespace nivra::testhost
