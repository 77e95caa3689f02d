/*
 * Answers HTTP fetches from canned responses where there is one, and otherwise from a loopback
 * server. fetch() resolves the URL and copies the settings it needs under the mutex, produces the
 * answer with the mutex free, then locks again to store the record. A setter called during a fetch
 * therefore affects only fetches that have not yet taken their copy. forward() touches no shared
 * state: its timeout is an argument, and it reports how the attempt ended through `source`.
 */
#include "testhost/http_fetcher.h"

#include <httplib.h>
// <arpa/nameser.h>, pulled in by httplib, defines DELETE as a macro.
#ifdef DELETE
#undef DELETE
#endif

#include "session/base/text.h"
#include "testhost/loopback_url.h"

namespace nivra::testhost {
namespace {

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

HttpResponseInfo answerOf(int32_t status, Bytes body, json::Json headers) {
  HttpResponseInfo info;
  info.statusCode = status;
  info.responseBody = std::move(body);
  info.header = std::move(headers);
  return info;
}

// Serves refused and failed fetches alike; the reason travels as the plain-text body.
HttpResponseInfo refusal(const std::string& reason) {
  return answerOf(502, toBytes(reason),
                  json::Json{{"Content-Type", "text/plain; charset=utf-8"}});
}

// These headers belong to the original request's target and framing, which httplib works out anew
// for the forwarded one. A copied Content-Length, for instance, could contradict the body sent.
// Header names match in any case.
bool isHopHeader(const std::string& name) {
  return text::equalsIgnoreCaseAscii(name, "Host") || text::equalsIgnoreCaseAscii(name, "Content-Length") ||
         text::equalsIgnoreCaseAscii(name, "Connection") ||
         text::equalsIgnoreCaseAscii(name, "Transfer-Encoding");
}

}  // namespace

HttpFixture HttpFixture::text(const std::string& body, int32_t status,
                              const std::string& contentType) {
  HttpFixture f;
  f.statusCode = status;
  f.body = toBytes(body);
  f.headers = json::Json{{"Content-Type", contentType}};
  return f;
}

HttpFixture HttpFixture::jsonBody(const json::Json& body, int32_t status) {
  return text(json::writePlain(body), status, "application/json; charset=utf-8");
}

void HttpFetcher::setFixture(const std::string& url, HttpFixture fixture) {
  std::lock_guard<std::mutex> lock(mu_);
  fixtures_[url] = std::move(fixture);
}

void HttpFetcher::removeFixture(const std::string& url) {
  std::lock_guard<std::mutex> lock(mu_);
  fixtures_.erase(url);
}

void HttpFetcher::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handler_ = std::move(handler);
}

void HttpFetcher::setSiteBase(const std::string& base) {
  std::lock_guard<std::mutex> lock(mu_);
  siteBase_ = base;
}

std::string HttpFetcher::siteBase() const {
  std::lock_guard<std::mutex> lock(mu_);
  return siteBase_;
}

void HttpFetcher::setForwarding(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  forwarding_ = on;
}

void HttpFetcher::setForwardTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(mu_);
  timeout_ = timeout;
}

std::vector<FetchRecord> HttpFetcher::records() const {
  std::lock_guard<std::mutex> lock(mu_);
  return records_;
}

HttpResponseInfo HttpFetcher::fetch(const BaseHttpRequestInfo& request) {
  FetchRecord record;
  // A missing URL becomes "", which parseHttpUrl() rejects, so it ends in a 502 unless a fixture
  // or the handler answers it.
  record.accessUrl = request.accessUrl.value_or("");
  record.method = std::string(json::enumName(request.httpMethod.value_or(HttpMethod::GET)));
  if (request.header) record.requestHeaders = json::toJson(*request.header);

  std::optional<HttpFixture> fixture;
  Handler handler;
  bool forwarding;
  std::chrono::milliseconds timeout;
  {
    // Handler and fixture are copied out so that neither is used under the lock. A handler may
    // thus call the setters without deadlock, and a slow one holds up no other fetch, but it can
    // run on several threads at once.
    std::lock_guard<std::mutex> lock(mu_);
    record.url = resolveAgainst(siteBase_, record.accessUrl);
    if (auto it = fixtures_.find(record.url); it != fixtures_.end()) fixture = it->second;
    handler = handler_;
    forwarding = forwarding_;
    timeout = timeout_;
  }
  HttpResponseInfo answer;
  // The handler is asked only when no fixture matched. Its result is assigned to `fixture` inside
  // the condition, so the block below serves both sources.
  if (fixture) {
    record.source = "fixture";
  } else if (handler && (fixture = handler(record.url))) {
    record.source = "handler";
  }
  if (fixture) {
    answer = answerOf(fixture->statusCode, fixture->body, fixture->headers);
  } else if (!forwarding) {
    record.source = "refused";
    answer = refusal("no fixture for " + record.url);
  } else {
    answer = forward(record.url, request, timeout, record.source);
  }
  record.statusCode = answer.statusCode;
  {
    // Records are added once the answer is known, so parallel fetches appear in the order they
    // finished, not the order they began.
    std::lock_guard<std::mutex> lock(mu_);
    records_.push_back(record);
  }
  return answer;
}

HttpResponseInfo HttpFetcher::forward(const std::string& url, const BaseHttpRequestInfo& request,
                                      std::chrono::milliseconds timeout, std::string& source) {
  std::optional<UrlParts> parts = parseHttpUrl(url);
  // https is refused even for a loopback host, because the client below speaks plain http.
  if (!parts || parts->scheme != "http" || !isLoopbackHost(parts->host)) {
    source = "refused";
    return refusal("refused: only http URLs on 127.0.0.1 or localhost are fetched: " + url);
  }
  httplib::Client client("127.0.0.1", parts->port);
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(timeout);
  client.set_write_timeout(timeout);
  // A redirect goes back to the caller as it is; following it could lead to a host that the check
  // above has not seen.
  client.set_follow_location(false);
  httplib::Headers headers;
  if (request.header) {
    for (const auto& [name, value] : *request.header) {
      if (!isHopHeader(name)) headers.emplace(name, value);
    }
  }
  std::string body;
  if (request.requestBody) body.assign(request.requestBody->begin(), request.requestBody->end());
  std::string contentType = "application/octet-stream";
  for (const auto& [name, value] : headers) {
    if (text::equalsIgnoreCaseAscii(name, "Content-Type")) contentType = value;
  }
  httplib::Result result = [&]() {
    switch (request.httpMethod.value_or(HttpMethod::GET)) {
      case HttpMethod::POST:
        return client.Post(parts->target, headers, body, contentType);
      case HttpMethod::PUT:
        return client.Put(parts->target, headers, body, contentType);
      case HttpMethod::DELETE:
        return client.Delete(parts->target, headers, body, contentType);
      case HttpMethod::HEAD:
        return client.Head(parts->target, headers);
      case HttpMethod::OPTIONS:
        return client.Options(parts->target, headers);
      default:
        return client.Get(parts->target, headers);
    }
  }();
  // Only a transport error lands here. A reply such as 404 is a result and is passed on below as
  // "forward".
  if (!result) {
    source = "failed";
    return refusal("fetch failed: " + httplib::to_string(result.error()) + ": " + url);
  }
  source = "forward";
  json::Json responseHeaders = json::Json::object();
  // A JSON object holds one value per name, so repeated headers are joined: "X: a" and "X: b"
  // become "a, b".
  for (const auto& [name, value] : result->headers) {
    if (responseHeaders.contains(name)) {
      responseHeaders[name] = responseHeaders[name].get<std::string>() + ", " + value;
    } else {
      responseHeaders[name] = value;
    }
  }
  return answerOf(result->status, toBytes(result->body), std::move(responseHeaders));
}

}  // namespace nivra::testhost
