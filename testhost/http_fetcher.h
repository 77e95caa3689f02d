// The host's HTTP fetch on a program's behalf (a program's HTTP_METHOD request with
// a BaseHttpRequestInfo body). In this order:
//   1. an accessUrl that is a path ("/upload/x.zip") is taken relative to the site
//      address (setSiteBase);
//   2. a fixture registered for exactly that URL answers;
//   3. then the fixture handler, when one is set and gives an answer;
//   4. otherwise, with forwarding on (the default), an http URL on 127.0.0.1 or
//      localhost is fetched from the loopback server with the request's method,
//      headers and body;
//   5. everything else answers status 502 without touching the network.
// fetch() never throws: a failed forward also answers 502, with the reason as body.
// Every fetch is recorded. Thread-safe; fetches run in parallel.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"
#include "protocol/records/http_records.h"

namespace nivra::testhost {

struct HttpFixture {
  int32_t statusCode = 200;
  Bytes body;
  json::Json headers = json::Json::object();

  static HttpFixture text(const std::string& body, int32_t status = 200,
                          const std::string& contentType = "text/html; charset=utf-8");
  static HttpFixture jsonBody(const json::Json& body, int32_t status = 200);
};

struct FetchRecord {
  std::string accessUrl;    // as the program sent it
  std::string url;          // after resolving a path
  std::string method;
  json::Json requestHeaders = json::Json::object();
  int32_t statusCode = 0;
  std::string source;       // "fixture", "handler", "forward", "refused", "failed"
};

class HttpFetcher {
 public:
  using Handler = std::function<std::optional<HttpFixture>(const std::string& url)>;

  void setFixture(const std::string& url, HttpFixture fixture);
  void removeFixture(const std::string& url);
  void setHandler(Handler handler);
  void setSiteBase(const std::string& base);
  std::string siteBase() const;
  void setForwarding(bool on);
  void setForwardTimeout(std::chrono::milliseconds timeout);

  HttpResponseInfo fetch(const BaseHttpRequestInfo& request);
  std::vector<FetchRecord> records() const;

 private:
  HttpResponseInfo forward(const std::string& url, const BaseHttpRequestInfo& request,
                           std::chrono::milliseconds timeout, std::string& source);

  mutable std::mutex mu_;
  std::map<std::string, HttpFixture> fixtures_;
  Handler handler_;
  std::string siteBase_ = "http://127.0.0.1";
  bool forwarding_ = true;
  std::chrono::milliseconds timeout_{30000};
  std::vector<FetchRecord> records_;
};

}  // namespace nivra::testhost
