/*
 * Answers the admin page's requests from the stored configuration, records and last result, and
 * runs the operations it asks for. The three reading actions build the surface from the store and
 * send it inside the HTML shell or as JSON. surfaceAction reads the request, rejects unknown
 * operations, then works under the process-wide lock and answers with the refreshed surface. A
 * failure inside the operation becomes an answer with success false, while one raised when reading
 * the request leaves the method as an exception.
 */
#include "pathscout/path_scout_controller.h"

#include <mutex>

#include "pathscout/common/values.h"
#include "pathscout/database/path_scout_database.h"
#include "pathscout/path_scout_api.h"
#include "pathscout/service/check_run.h"
#include "pathscout/service/path_scout_store.h"
#include "pathscout/service/surface_data.h"
#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/text.h"
#include "session/io_session.h"
#include "session/render.h"

namespace nivra::pathscout {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.pathscout.PathScoutController");
  return l;
}

// Repeats the request's method and message id, so that the host can match the answer to its
// request.
void answer(IOSession& session, const MsgPacket& request, const PathScoutApiResponse& body) {
  session.sendJsonMsg(BodyValue::record(body), request.methodStr, request.msgId, MsgPacketStatus::RESPONSE_SUCCESS);
}

json::Json storedSurface(IOSession& session) {
  PathScoutStore store(session);
  PathScoutConfig config = store.readConfig();
  std::vector<HealthCheckRecord> records = store.readRecords();
  return surfaceData(config, records, store.readLastResult());
}

// Reads configuration and records afresh but takes the result from the caller, who has just saved
// it.
json::Json surfaceOf(IOSession& session, const HealthCheckResult& result) {
  PathScoutStore store(session);
  PathScoutConfig config = store.readConfig();
  return surfaceData(config, store.readRecords(), result);
}

// The text of a form field: its first value, trimmed; nothing when absent.
std::optional<std::string> formField(const HttpRequestInfo& request, const std::string& name) {
  if (!request.param) return std::nullopt;
  auto it = request.param->find(name);
  // A field that is listed without a value counts as absent.
  if (it == request.param->end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

// A JSON body wins over the form fields. A body that does not start with "{", such as
// "actionRef=...", is left aside and the fields are read instead.
PathScoutActionRequest readActionRequest(const HttpRequestInfo& info) {
  if (info.requestBody && !info.requestBody->empty()) {
    std::string body(info.requestBody->begin(), info.requestBody->end());
    // rfind with position 0 looks only at the start, so this means "begins with {" once leading
    // blanks are trimmed.
    if (text::trim(body).rfind('{', 0) == 0) {
      auto request = json::fromText<PathScoutActionRequest>(body);
      if (request.values) request.values->normalized();
      return request;
    }
  }
  PathScoutActionRequest request;
  request.actionRef = formField(info, "actionRef");
  if (auto values = formField(info, "values")) {
    // A field that is present but blank is refused too, since its trimmed text has no "{" at the
    // start; only an absent field leaves values unset.
    if (text::trim(*values).rfind('{', 0) != 0) {
      throw json::JsonError("values is not a JSON object: " + *values);
    }
    request.values = json::fromText<PathScoutConfig>(*values).normalized();
  }
  return request;
}

// The last prefix serves for the check operation, as surfaceAction has turned away any other name
// before this is called.
std::string errorPrefix(const std::string& actionRef) {
  if (actionRef == PathScoutController::ACTION_OPTIMIZE) return "数据库维护失败: ";
  if (actionRef == PathScoutController::ACTION_SETTINGS) return "保存设置失败: ";
  return "检查失败: ";
}

PathScoutActionResponse stored(IOSession& session, const HealthCheckResult& result, std::string message) {
  // Saved before the surface is built, so a failed save throws and no success message goes out.
  PathScoutStore(session).saveLastResult(result);
  return PathScoutActionResponse{std::move(message), surfaceOf(session, result)};
}

}  // namespace

void PathScoutController::index() {
  PathScoutPageData data;
  data.dark = request_.isDarkMode();
  data.adminColorPrimary = request_.getAdminColorPrimary();
  // Without a plugin record the field stays unset and the page is still answered.
  if (auto plugin = session_.getPlugin()) data.plugin = *plugin;
  data.surface = storedSurface(session_);
  // "${" inside the data is written as "$\u007b", so no text of a crawled page or
  // the database can be taken for a placeholder of the shell.
  std::string text = text::replaceAll(json::toText(PathScoutApiResponse::ok(json::toJson(data))), "${", "$\\u007b");
  // The whole envelope goes in as text, so the shell receives the same structure that json()
  // sends.
  TemplateModel model = {{"theme", data.dark ? "dark" : "light"}, {"data", text}};
  responseHtml(session_, "/templates/index", model, packet_->methodStr, packet_->msgId);
}

// The page data of index() without the shell; no template is filled here, so "${" needs no
// rewriting.
void PathScoutController::json() {
  PathScoutPageData data;
  data.dark = request_.isDarkMode();
  data.adminColorPrimary = request_.getAdminColorPrimary();
  if (auto plugin = session_.getPlugin()) data.plugin = *plugin;
  data.surface = storedSurface(session_);
  answer(session_, *packet_, PathScoutApiResponse::ok(json::toJson(data)));
}

void PathScoutController::surface() {
  answer(session_, *packet_, PathScoutApiResponse::ok(storedSurface(session_)));
}

void PathScoutController::surfaceAction() {
  // Outside the try below, so a JSON error in the request is not reported as a failed operation.
  PathScoutActionRequest request = readActionRequest(request_);
  // A missing reference becomes "" and is rejected as unknown.
  const std::string actionRef = text::trim(request.actionRef.value_or(""));
  // Tested before the lock is taken, so an unknown operation does not wait for a running check.
  if (actionRef != ACTION_RUN && actionRef != ACTION_OPTIMIZE && actionRef != ACTION_SETTINGS) {
    answer(session_, *packet_, PathScoutApiResponse::error("未知操作"));
    return;
  }
  PathScoutApiResponse response;
  try {
    // One check, maintenance or settings write at a time in the process: each reads
    // and rewrites the stored history.
    std::lock_guard<std::mutex> lock(PathScoutStore::operationLock());
    PathScoutDatabase& database = PathScoutDatabase::process();
    PathScoutActionResponse done;
    if (actionRef == ACTION_RUN) {
      // The check runs as an argument, so it has finished before stored() saves anything, and both
      // happen under the lock.
      done = stored(session_, check(session_, database), "检查完成");
    } else if (actionRef == ACTION_OPTIMIZE) {
      // The result is saved and shown in either case; only the message depends on whether the
      // database can be maintained.
      HealthCheckResult result = optimizeDatabase(session_, database);
      done = stored(session_, result,
                    result.canOptimizeDatabase ? "数据库维护已执行，检查结果已刷新"
                                               : "当前数据库不支持插件维护，检查结果已刷新");
    } else {
      PathScoutStore(session_).saveConfig(request.values);
      // The surface is read after the save, so it shows the new settings beside the last stored
      // result; no check is run.
      done = PathScoutActionResponse{std::string("检查设置已保存"), storedSurface(session_)};
    }
    response = PathScoutApiResponse::ok(json::toJson(done));
  } catch (const std::exception& e) {
    logger().severe("pathscout operation " + actionRef + " failed", e);
    std::string message = e.what();
    // An exception without text is shown as "null" after the prefix, so the message never ends in
    // a bare colon.
    response = PathScoutApiResponse::error(errorPrefix(actionRef) + (message.empty() ? "null" : message));
  }
  // The lock's scope ended with the try block, so a slow send does not hold up the next operation.
  answer(session_, *packet_, response);
}

// Binds the action names of the web requests to the methods; a new action needs an entry here to
// be reachable.
ControllerClass PathScoutController::controllerClass() {
  return ControllerClass::of<PathScoutController>("PathScoutController",
                                                  {{"index", &PathScoutController::index},
                                                   {"json", &PathScoutController::json},
                                                   {"surface", &PathScoutController::surface},
                                                   {"surfaceAction", &PathScoutController::surfaceAction}});
}

}  // namespace nivra::pathscout
