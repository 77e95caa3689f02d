/*
 * Sends a statement as a JSON POST and turns the answer into a QueryResult. webApiQuery calls
 * doRequest, which takes a permit, builds the request and posts it; the answer is then parsed into
 * rows and shaped to the wanted kind. The constructor fixes the address, credentials and
 * time-outs, and the calls of one runner share its gate and client.
 */
#include "dataaccess/web_api_query_runner.h"

#include "dataaccess/dao_log.h"
#include "dataaccess/db_error.h"
#include "dataaccess/web_api_request.h"
#include "session/base/clock.h"
#include "session/base/errors.h"
#include "session/base/system_properties.h"
#include "session/base/text.h"

namespace nivra::dao {

namespace {

Logger& logger() {
  static Logger& l = daoLoggerSource().getLogger("nivra.dao.WebApiQueryRunner");
  return l;
}

std::optional<std::string> setting(const char* property, const char* env) {
  auto v = SystemProperties::get(property);
  // A blank property counts as unset, so the environment variable still gets its turn.
  if (!v || text::isBlank(*v)) v = environmentVariable(env);
  if (!v || text::isBlank(*v)) return std::nullopt;
  return text::trim(*v);
}

void positiveMillis(const char* property, const char* env, int64_t& into) {
  auto v = setting(property, env);
  if (!v) return;
  auto n = text::parseInt64(*v);
  // Text such as "abc", "0" or "-5" leaves `into` as it was, which is why the warning can quote it
  // as the value in use.
  if (!n || *n <= 0) {
    logger().warning(std::string(property) + " must be a positive number of milliseconds; using " +
                     std::to_string(into));
    return;
  }
  into = *n;
}

}  // namespace

WebApiOptions WebApiOptions::fromProcess() {
  WebApiOptions o;
  positiveMillis("nivra.dao.webapi.connectTimeoutMs", "NIVRA_DAO_WEBAPI_CONNECT_TIMEOUT_MS",
                 o.connectTimeoutMs);
  positiveMillis("nivra.dao.webapi.requestTimeoutMs", "NIVRA_DAO_WEBAPI_REQUEST_TIMEOUT_MS",
                 o.requestTimeoutMs);
  if (auto ca = setting("nivra.dao.webapi.caFile", "NIVRA_DAO_WEBAPI_CA_FILE")) o.caFile = *ca;
  return o;
}

WebApiQueryRunner::WebApiQueryRunner(const Properties& properties, bool showSql, int permits,
                                     WebApiOptions options)
    : showSql_(showSql),
      user_(properties.get("user")),
      password_(properties.get("password")),
      gate_(permits) {
  auto url = properties.get("jdbcUrl");
  if (!url) throw ArgumentError("jdbcUrl is required");
  WebApiAddress address = parseWebApiAddress(*url);
  baseAddress_ = address.baseAddress;
  http2_ = address.http2;
  HttpsOptions https;
  https.http2 = http2_;
  https.connectTimeoutMs = options.connectTimeoutMs;
  https.requestTimeoutMs = options.requestTimeoutMs;
  https.caFile = options.caFile;
  client_ = std::make_unique<HttpsClient>(https, permits);
}

WebApiRequest WebApiQueryRunner::buildHttpRequest(const std::string& sql, const Params& params) const {
  // Checked for each statement, not in the constructor, so a runner without credentials can still
  // be built. An empty password passes; only a missing one is refused.
  if (!user_ || text::isBlank(*user_) || !password_) {
    throw DbError("Web API credentials are missing: the properties \"user\" and \"password\" are required");
  }
  WebApiRequest request;
  request.url = baseAddress_;
  request.headers.push_back("Authorization: Bearer " + *user_ + ":" + *password_);
  request.body = buildWebApiBody(sql, params);
  return request;
}

HttpsResponse WebApiQueryRunner::doRequest(const std::string& sql, const Params& params) {
  gate_.acquire();
  // The destructor returns the permit on every way out, including a throw from building or
  // posting; otherwise one failure could block later statements for good.
  struct Release {
    PermitGate& gate;
    ~Release() { gate.release(); }
  } release{gate_};
  WebApiRequest request = buildHttpRequest(sql, params);
  if (request.url.empty()) throw IoError("The web API address cannot be read from jdbcUrl");
  return client_->post(request.url, request.headers, request.body);
}

QueryResult WebApiQueryRunner::webApiQuery(const std::string& sql, ResultKind kind, const Params& params) {
  // Taken before doRequest, so the logged time includes the wait for the permit.
  const int64_t start = Clock::system().monotonicMillis();
  auto timing = [&] {
    if (!showSql_) return;
    logger().info(daoLoggerSource().formatTiming(sql + " took " + std::to_string(Clock::system().monotonicMillis() - start) + "ms"));
  };
  try {
    HttpsResponse response = doRequest(sql, params);
    QueryResult result = shapeResult(kind, parseWebApiAnswer(response.status, response.body));
    timing();
    return result;
  } catch (const DbError&) {
    // A DbError goes on unchanged, so its text and cause survive; the handler below would wrap it
    // a second time.
    timing();
    throw;
  } catch (const std::exception& e) {
    timing();
    // current_exception keeps the fault with its own type, so a caller can rethrow the cause and
    // tell a time-out from other faults.
    throw DbError(e.what(), std::current_exception());
  }
}

}  // namespace nivra::dao
