// An HTTPS server inside the test process, for the web-API tests.
//
// It listens on a free port of 127.0.0.1 with a throw-away certificate (EC P-256,
// CN=localhost, SAN 127.0.0.1 and localhost) made when the server starts and
// written to caFile() for the client to trust. ALPN picks HTTP/2 when the client
// offers "h2", else HTTP/1.1. Every request is recorded (for HTTP/1.1 with its exact
// bytes) and answered from a script: queued answers first, then the standing one.
// An answer may be delayed, or hang until the server stops; handshakes can be
// stalled (TCP accepted, TLS never answered). maxInFlight() is the largest number
// of requests ever being handled at the same moment.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace nivra::dao::testing {

struct RecordedRequest {
  std::string protocol;  // "HTTP/1.1" or "HTTP/2"
  std::string method;
  std::string path;
  // HTTP/1.1: as sent; HTTP/2: as decoded (lower-case names, pseudo-headers included).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;  // HTTP/1.1 only: the request's bytes, head and body
};

struct Answer {
  int status = 200;
  std::string body = R"({"success":true,"results":[]})";
  int64_t delayMs = 0;
  bool hang = false;
};

class HttpsTestServer {
 public:
  HttpsTestServer();
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  const std::string& caFile() const { return caFile_; }
  // "jdbc:webapi://127.0.0.1:<port>" + pathAndQuery.
  std::string jdbcUrl(std::string_view pathAndQuery) const;

  void setAnswer(Answer answer);
  void pushAnswer(Answer answer);
  void stallHandshakes(bool stall);
  std::vector<RecordedRequest> requests() const;
  int maxInFlight() const { return maxInFlight_.load(); }

  // Internal, used by the connection handlers.
  Answer handle(RecordedRequest request);
  bool stopping() const { return stop_.load(); }

 private:
  void acceptLoop();
  void serve(int fd);
  void stop();

  void* ctx_ = nullptr;  // SSL_CTX
  std::string dir_;
  std::string caFile_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stall_{false};
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};

  mutable std::mutex mu_;
  std::condition_variable stopped_;
  Answer standing_;
  std::deque<Answer> queued_;
  std::vector<RecordedRequest> requests_;
  std::set<int> openFds_;
  std::vector<int> stalledFds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace nivra::dao::testing
