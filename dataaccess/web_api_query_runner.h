// The web-API runner: each statement as one HTTPS POST of JSON (web_api_request.h).
//
// Statements pass one gate of `permits` permits (1 in practice: never two in flight
// per source), in arrival order; each call waits for the whole answer, at most the
// request time-out. Credentials come from the properties "user" and "password"; when
// either is missing (or the user is blank) every statement is refused with DbError
// "Web API credentials are missing: the properties \"user\" and \"password\" are
// required", and nothing is sent. The Authorization header is never logged.
// Failures are DbError: the answer body for a non-200 status or an unsuccessful
// answer, otherwise the description of the fault with the fault as cause.
// With showSql on, every statement logs "<sql> took <n>ms" at INFO.
//
// Settings (process property, else environment variable), all optional:
//   "nivra.dao.webapi.connectTimeoutMs" / "NIVRA_DAO_WEBAPI_CONNECT_TIMEOUT_MS" (30000)
//   "nivra.dao.webapi.requestTimeoutMs" / "NIVRA_DAO_WEBAPI_REQUEST_TIMEOUT_MS" (300000)
//   "nivra.dao.webapi.caFile" / "NIVRA_DAO_WEBAPI_CA_FILE" (PEM trust anchors)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataaccess/https_client.h"
#include "dataaccess/permit_gate.h"
#include "dataaccess/query_runner.h"
#include "session/base/properties.h"

namespace nivra::dao {

struct WebApiOptions {
  int64_t connectTimeoutMs = 30000;
  int64_t requestTimeoutMs = 300000;
  std::string caFile;
  // The defaults overridden by the settings above; an unusable value is ignored
  // with a warning.
  static WebApiOptions fromProcess();
};

struct WebApiRequest {
  std::string url;
  std::vector<std::string> headers;
  std::string body;
};

class WebApiQueryRunner : public QueryRunner {
 public:
  // ArgumentError "jdbcUrl is required" when the property is missing.
  WebApiQueryRunner(const Properties& properties, bool showSql, int permits,
                    WebApiOptions options = WebApiOptions::fromProcess());

  QueryResult query(const std::string& sql, ResultKind kind, const Params& params) override {
    return webApiQuery(sql, kind, params);
  }
  QueryResult webApiQuery(const std::string& sql, ResultKind kind, const Params& params);
  HttpsResponse doRequest(const std::string& sql, const Params& params);
  WebApiRequest buildHttpRequest(const std::string& sql, const Params& params) const;

  const std::string& baseAddress() const { return baseAddress_; }
  bool http2() const { return http2_; }

 private:
  const bool showSql_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::string baseAddress_;
  bool http2_ = false;
  PermitGate gate_;
  std::unique_ptr<HttpsClient> client_;
};

}  // namespace nivra::dao
