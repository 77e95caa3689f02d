// Host round-trip benchmark: a call to the host from a handler thread, as a program
// makes it (HostCalls over the session: the request encoded and written by the
// calling thread, the answer read by the selector thread, which wakes the caller),
// next to raw loopback TCP ping-pongs measured in the same run. Every figure is a
// latency distribution (p50, p99); the ratios are of the p50s (and of the p99s). The
// program exits 0 whether or not a target is met (1 only when nothing could be
// measured).
//
//   ping_thread    two threads of this process bouncing a 64-byte message over a
//                  loopback TCP connection, blocking send and recv: two thread
//                  wake-ups per round trip, the floor between threads.
//   ping_process   the same with the other end in a child process.
//   program_side   HostCalls::getResponseSyncJson (GET_WEBSITE) through an IOSession
//                  read by the client's selector loop, against a minimal host thread
//                  in this process that answers every request from its reading
//                  thread: the program's own cost, vs ping_thread (target <= 2).
//   round_trip     the same call against the stand-in host (testhost::TestHost, its
//                  standard settings service) in a child process: vs ping_process
//                  (target <= 2).
//   handlers_4     4 threads calling at once through the one session against the
//                  stand-in host: calls per second, and each call's p50 and p99.
//
// Each call is timed in turn with its ping-pong, one of each at a time, so that both
// meet the same state of the machine (wake-up times here vary with the load); the
// two pairs take turns (--rounds, default 5, of --seconds each, default 0.5). --calls N makes
// only N calls against the stand-in host and prints nothing else: for a profiler.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/budgets.h"
#include "protocol/channel.h"
#include "protocol/codes.h"
#include "protocol/msg_packet.h"
#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"
#include "session/action_handler.h"
#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/selector.h"
#include "session/worker_pool.h"
#include "testhost/test_host.h"

namespace {

using nivra::bench::Clock;
constexpr size_t kPingBytes = 64;
constexpr const char* kPluginKey = "roundtrip";

struct Options {
  int rounds = 5;
  double seconds = 0.5;
  int profileCalls = 0;  // --calls N: only N calls against the stand-in host (for a profiler)
};

// ---- sockets --------------------------------------------------------------------------

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

int listenLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail("listen");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

void noDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("connect");
  noDelay(fd);
  return fd;
}

int acceptOne(int listenFd) {
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) fail("accept");
  noDelay(fd);
  return fd;
}

// Blocking: false at the end of the stream.
bool readExactly(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool writeExactly(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Sends every message back until the stream ends.
void echoLoop(int fd) {
  uint8_t buffer[kPingBytes];
  while (readExactly(fd, buffer, sizeof buffer) && writeExactly(fd, buffer, sizeof buffer)) {
  }
}

// ---- latency figures ------------------------------------------------------------------

struct Samples {
  std::vector<double> micros;
  std::vector<double> roundP50;  // the p50 of each round
  void add(const std::vector<double>& round) {
    micros.insert(micros.end(), round.begin(), round.end());
    roundP50.push_back(percentile(round, 0.5));
  }
  static double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
  }
  double p50() const { return percentile(micros, 0.5); }
  double p99() const { return percentile(micros, 0.99); }
};

// Times `once` repeatedly for about `seconds`, after a short warm-up; microseconds.
std::vector<double> timeCalls(const std::function<void()>& once, double seconds) {
  for (int i = 0; i < 200; ++i) once();
  std::vector<double> out;
  auto start = Clock::now();
  for (;;) {
    auto t = Clock::now();
    once();
    auto end = Clock::now();
    out.push_back(std::chrono::duration<double, std::micro>(end - t).count());
    if (std::chrono::duration<double>(end - start).count() >= seconds) break;
  }
  return out;
}

// Times `a` and `b` in turn, one call each, for about `seconds` (after a warm-up), so
// that both meet the same state of the machine; microseconds of each.
void timePairs(const std::function<void()>& a, const std::function<void()>& b, double seconds,
               Samples& aSamples, Samples& bSamples) {
  for (int i = 0; i < 200; ++i) {
    a();
    b();
  }
  std::vector<double> aOut, bOut;
  auto start = Clock::now();
  for (;;) {
    auto t0 = Clock::now();
    a();
    auto t1 = Clock::now();
    b();
    auto t2 = Clock::now();
    aOut.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    bOut.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    if (std::chrono::duration<double>(t2 - start).count() >= seconds) break;
  }
  aSamples.add(aOut);
  bSamples.add(bOut);
}

std::string perRound(const Samples& num, const Samples& den) {
  std::string out;
  for (size_t i = 0; i < num.roundP50.size() && i < den.roundP50.size(); ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%.2f", i ? ", " : "", num.roundP50[i] / den.roundP50[i]);
    out += b;
  }
  return out;
}

void printLatency(const char* name, const Samples& s) {
  std::printf("%s: %zu round trips, p50 %.1f us, p99 %.1f us\n", name, s.micros.size(), s.p50(),
              s.p99());
}

void printRatio(const char* name, const Samples& s, const char* baseName, const Samples& base,
                const char* target) {
  std::printf(
      "%s: p50 %.1f us, p99 %.1f us; %s p50 %.1f us, p99 %.1f us; ratio p50 %.2f, p99 %.2f "
      "(target %s; p50 ratio per round %s)\n",
      name, s.p50(), s.p99(), baseName, base.p50(), base.p99(), s.p50() / base.p50(),
      s.p99() / base.p99(), target, perRound(s, base).c_str());
}

// ---- the ping-pongs -----------------------------------------------------------------------

class PingPong {
 public:
  // `fd`: connected to the echoing end (a thread of this process or a child process).
  explicit PingPong(int fd) : fd_(fd) {}
  ~PingPong() { ::close(fd_); }
  void once() {
    if (!writeExactly(fd_, message_, sizeof message_) || !readExactly(fd_, message_, sizeof message_)) {
      throw std::runtime_error("the ping-pong's other end went away");
    }
  }

 private:
  int fd_;
  uint8_t message_[kPingBytes] = {1};
};

// ---- a minimal host: answers each request from its reading thread ---------------------------

// Reads packets with a blocking socket and answers each one at once, with the same
// method and msgId and the body {"bench":"v"}, before reading on.
class MinimalHost {
 public:
  MinimalHost() {
    listenFd_ = listenLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~MinimalHost() {
    ::shutdown(listenFd_, SHUT_RDWR);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
    ::close(listenFd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    try {
      fd_ = acceptOne(listenFd_);
    } catch (const std::exception&) {
      return;  // ended before the program side connected
    }
    const std::string body = R"({"bench":"v"})";
    std::vector<uint8_t> answer;
    for (;;) {
      uint8_t header[7];
      if (!readExactly(fd_, header, sizeof header)) return;
      size_t methodLength = header[6];
      std::vector<uint8_t> rest(methodLength + 5);
      if (!readExactly(fd_, rest.data(), rest.size())) return;
      int32_t dataLength = nivra::getInt32LE(rest.data() + methodLength);
      std::vector<uint8_t> data(static_cast<size_t>(dataLength));
      if (!readExactly(fd_, data.data(), data.size())) return;
      answer.clear();
      answer.push_back(header[0]);
      answer.push_back(nivra::statusCode(nivra::MsgPacketStatus::RESPONSE_SUCCESS));
      answer.insert(answer.end(), header + 2, header + 7);  // msgId and method length
      answer.insert(answer.end(), rest.begin(), rest.begin() + static_cast<long>(methodLength));
      uint8_t length[4];
      nivra::putInt32LE(length, static_cast<int32_t>(body.size()));
      answer.insert(answer.end(), length, length + 4);
      answer.push_back(nivra::contentTypeCode(nivra::ContentType::JSON));
      answer.insert(answer.end(), body.begin(), body.end());
      if (!writeExactly(fd_, answer.data(), answer.size())) return;
    }
  }

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> fd_{-1};
  std::thread thread_;
};

// ---- the program's side ------------------------------------------------------------------

// An IOSession connected to 127.0.0.1:port, read by the client's selector loop (as
// NioClient::runConnection runs it), with the client's message-handler pools.
class ProgramSide {
 public:
  explicit ProgramSide(int port) {
    channel_.reset(nivra::SocketChannel::connectLoopback(port));
    pool_ = std::make_unique<nivra::WorkerPool>();
    controlPool_ = std::make_unique<nivra::WorkerPool>(1, 64);
    selector_ = std::make_shared<nivra::PollSelector>(channel_->fd());
    decoder_ = std::make_shared<nivra::SocketDecode>(
        *pool_, *controlPool_, nivra::SocketPacketMemoryBudget::forConnection());
    session_ = std::make_shared<nivra::IOSession>(
        channel_, selector_, decoder_, std::make_shared<nivra::SocketEncode>(),
        std::make_shared<nivra::ClientActionHandler>(), nullptr);
    reader_ = std::thread([this] {
      nivra::SelectorThread::markCurrent();
      try {
        while (selector_->isOpen()) {
          if (!selector_->waitReadable(-1)) continue;
          while (!decoder_->doDecode(*session_)) selector_->waitReadable(20);
        }
      } catch (const std::exception&) {
        // The connection ended.
      }
    });
  }
  ~ProgramSide() {
    selector_->close();
    session_->close();
    reader_.join();
    pool_.reset();
    controlPool_.reset();
  }

  // INIT_CONNECT with a description under kPluginKey, waiting for the host's answer.
  void registerWithHost() {
    nivra::Plugin plugin;
    plugin.id = "roundtrip-bench";
    plugin.name = "roundtrip";
    plugin.shortName = kPluginKey;
    plugin.version = "1";
    int32_t id = session_->nextMsgId();
    session_->sendJsonMsg(nivra::BodyValue::record(plugin), "INIT_CONNECT", id,
                          nivra::MsgPacketStatus::SEND_REQUEST);
    auto lease = session_->getResponseLeaseByMsgId(id, 10000);
    if (!lease || lease->packet()->status != nivra::MsgPacketStatus::RESPONSE_SUCCESS) {
      throw std::runtime_error("the host did not register the benchmark's session");
    }
  }

  // One settings read through the typed host calls, as a handler makes it.
  void call() {
    auto answer = nivra::HostCalls(*session_).getResponseSyncJson(
        nivra::BodyValue::json(nivra::json::Json{{"key", "bench"}}), nivra::ActionType::GET_WEBSITE);
    if (!answer || !answer->is_object() || !answer->contains("bench")) {
      throw std::runtime_error("no settings answer from the host");
    }
  }

 private:
  std::shared_ptr<nivra::SocketChannel> channel_;
  std::unique_ptr<nivra::WorkerPool> pool_;
  std::unique_ptr<nivra::WorkerPool> controlPool_;
  std::shared_ptr<nivra::PollSelector> selector_;
  std::shared_ptr<nivra::SocketDecode> decoder_;
  std::shared_ptr<nivra::IOSession> session_;
  std::thread reader_;
};

// ---- child processes ------------------------------------------------------------------------

// A child process made before this process starts any thread; it runs `body` with the
// write end of a pipe (to report a port) and the read end of another (closed by the
// parent to end the child), then exits.
struct Child {
  pid_t pid = -1;
  int fromChild = -1;
  int toChild = -1;

  static Child start(const std::function<void(int report, int stop)>& body) {
    int up[2], down[2];
    if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) fail("pipe");
    Child c;
    c.pid = ::fork();
    if (c.pid < 0) fail("fork");
    if (c.pid == 0) {
      ::close(up[0]);
      ::close(down[1]);
      // An earlier child must see its pipe close when the parent closes it.
      for (int fd : parentEnds()) ::close(fd);
      try {
        body(up[1], down[0]);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "roundtrip_bench child: %s\n", e.what());
      }
      std::fflush(stdout);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    c.fromChild = up[0];
    c.toChild = down[1];
    parentEnds().push_back(c.fromChild);
    parentEnds().push_back(c.toChild);
    return c;
  }

  static std::vector<int>& parentEnds() {
    static std::vector<int> fds;
    return fds;
  }

  int readPort() const {
    int port = 0;
    if (::read(fromChild, &port, sizeof port) != sizeof port) {
      throw std::runtime_error("the child process did not start");
    }
    return port;
  }

  void end() {
    if (pid < 0) return;
    ::close(toChild);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fromChild);
    pid = -1;
  }
};

void waitForParent(int stop) {
  char c;
  while (::read(stop, &c, 1) > 0) {
  }
}

void reportPort(int report, int port) {
  if (::write(report, &port, sizeof port) != sizeof port) std::_Exit(1);
}

// ---- the run ------------------------------------------------------------------------------

void run(const Options& options) {
  // Children first, while this process has no other thread.
  Child echo = Child::start([](int report, int stop) {
    int port = 0;
    int listenFd = listenLoopback(&port);
    reportPort(report, port);
    int fd = acceptOne(listenFd);
    echoLoop(fd);
    ::close(fd);
    ::close(listenFd);
    waitForParent(stop);
  });
  Child host = Child::start([](int report, int stop) {
    nivra::testhost::TestHost::Options o;
    o.maxRecords = 1000;
    nivra::testhost::TestHost testHost(o);
    testHost.services().setSetting(kPluginKey, "bench", "v");
    reportPort(report, testHost.port());
    waitForParent(stop);
  });
  struct EndChildren {
    Child& a;
    Child& b;
    ~EndChildren() {
      a.end();
      b.end();
    }
  } endChildren{echo, host};
  const int echoPort = echo.readPort();
  const int hostPort = host.readPort();
  if (options.profileCalls > 0) {
    ::close(connectLoopback(echoPort));  // the echo child is not needed
    ProgramSide program(hostPort);
    program.registerWithHost();
    auto started = Clock::now();
    for (int i = 0; i < options.profileCalls; ++i) program.call();
    std::printf("calls: %d against the stand-in host in %.2f s\n", options.profileCalls,
                nivra::bench::secondsSince(started));
    return;
  }

  // The thread ping-pong's two ends.
  int pingPort = 0;
  int pingListen = listenLoopback(&pingPort);
  int pingFd = connectLoopback(pingPort);
  int pingPeer = acceptOne(pingListen);
  ::close(pingListen);
  std::thread pingEcho([pingPeer] { echoLoop(pingPeer); });
  PingPong pingThread(pingFd);
  PingPong pingProcess(connectLoopback(echoPort));

  MinimalHost minimal;
  ProgramSide programSide(minimal.port());
  ProgramSide program(hostPort);
  program.registerWithHost();

  Samples thread, process, side, trip;
  for (int round = 0; round < options.rounds; ++round) {
    timePairs([&] { pingThread.once(); }, [&] { programSide.call(); }, options.seconds, thread,
              side);
    timePairs([&] { pingProcess.once(); }, [&] { program.call(); }, options.seconds, process,
              trip);
  }
  printLatency("ping_thread", thread);
  printLatency("ping_process", process);
  printRatio("program_side", side, "ping_thread", thread, "<= 2");
  printRatio("round_trip", trip, "ping_process", process, "<= 2");
  std::fflush(stdout);

  // 4 handlers calling at once through the one session.
  constexpr int kHandlers = 4;
  std::vector<std::vector<double>> each(kHandlers);
  std::atomic<bool> go{false};
  std::vector<std::thread> handlers;
  auto started = Clock::now();
  double seconds = options.seconds * options.rounds;
  for (int h = 0; h < kHandlers; ++h) {
    handlers.emplace_back([&, h] {
      while (!go.load()) std::this_thread::yield();
      each[h] = timeCalls([&] { program.call(); }, seconds);
    });
  }
  started = Clock::now();
  go = true;
  for (auto& t : handlers) t.join();
  double elapsed = nivra::bench::secondsSince(started);
  Samples busy;
  size_t calls = 0;
  for (auto& v : each) {
    calls += v.size() + 200;  // with the warm-up calls
    busy.micros.insert(busy.micros.end(), v.begin(), v.end());
  }
  std::printf(
      "handlers_4: %d threads calling at once: %.0f calls/s; each call p50 %.1f us, p99 %.1f us "
      "(one caller alone: %.0f calls/s)\n",
      kHandlers, static_cast<double>(calls) / elapsed, busy.p50(), busy.p99(), 1e6 / trip.p50());

  ::shutdown(pingFd, SHUT_RDWR);
  pingEcho.join();
  ::close(pingPeer);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--rounds" || arg == "--seconds" || arg == "--calls") && i + 1 < argc) {
      char* end = nullptr;
      double v = std::strtod(argv[++i], &end);
      if (*end != '\0' || v <= 0) {
        std::fprintf(stderr, "roundtrip_bench: %s needs a positive number\n", arg.c_str());
        return 2;
      }
      if (arg == "--rounds") {
        options.rounds = static_cast<int>(v);
      } else if (arg == "--calls") {
        options.profileCalls = static_cast<int>(v);
      } else {
        options.seconds = v;
      }
    } else {
      std::fprintf(stderr, "usage: roundtrip_bench [--rounds N] [--seconds S] [--calls N]\n");
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  try {
    run(options);
  } catch (const std::exception& e) {
    std::printf("roundtrip_bench: FAILED: %s\n", nivra::describe(e).c_str());
    return 1;
  }
  return 0;
}
