// A small HTTPS client on libcurl for the web-API runner.
//
// POST only, https only, no redirects, no proxies from the environment. TLS peer and
// host name verification are always on; `caFile` (PEM) replaces the system trust
// store when set. HTTP/2 (with fallback to HTTP/1.1 through ALPN) or HTTP/1.1 only.
// The connect time-out covers TCP and TLS set-up; the request time-out the whole
// exchange. Only the headers given are added (curl's Accept, Content-Type and
// Expect are suppressed); Host and Content-Length are the protocol's own.
// Failures: TimeoutError "Web API request timed out: <detail>", IoError otherwise.
// Thread-safe; connections are reused through up to `handles` cached handles.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nivra::dao {

struct HttpsOptions {
  bool http2 = false;
  int64_t connectTimeoutMs = 30000;
  int64_t requestTimeoutMs = 300000;
  std::string caFile;
  size_t maxAnswerBytes = 256u * 1024 * 1024;
};

struct HttpsResponse {
  long status = 0;
  std::string body;
};

class HttpsClient {
 public:
  HttpsClient(HttpsOptions options, int handles);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  HttpsResponse post(const std::string& url, const std::vector<std::string>& headers,
                     const std::string& body);
  const HttpsOptions& options() const { return options_; }

 private:
  void* takeHandle();
  void putHandle(void* handle);

  const HttpsOptions options_;
  const size_t maxCached_;
  std::mutex mu_;
  std::vector<void*> cached_;
};

}  // namespace nivra::dao
