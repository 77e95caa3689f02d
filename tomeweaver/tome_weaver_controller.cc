/*
 * Answers the admin page, its data, saves and the public reading pages over the host session.
 * index, json and update finish their work before returning, whereas widget only sends the
 * settings read and leaves the page to a callback that runs later. Failures are caught inside the
 * answering paths and become an error page or a failure envelope, so the visitor still gets a
 * reply. The two timeouts are shared by the whole process.
 */
#include "tomeweaver/tome_weaver_controller.h"

#include <atomic>

#include "protocol/records/run_type.h"
#include "session/action_type.h"
#include "session/base/log.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/render.h"
#include "tomeweaver/arranger/arranger_update_request.h"
#include "tomeweaver/arranger/website_config_request.h"
#include "tomeweaver/error_page.h"
#include "tomeweaver/form_params.h"
#include "tomeweaver/ftl/free_marker_render_handler.h"
#include "tomeweaver/settings_writer.h"

namespace nivra::tomeweaver {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.tomeweaver.TomeWeaverController");
  return l;
}

// These are atomic because they can be set on one thread while requests read them on another; both
// hold milliseconds.
std::atomic<int64_t> saveTimeoutMs{SettingsWriter::kDefaultTimeout.count()};
std::atomic<int64_t> configReadTimeoutMs{15000};

// JSON for the page shell, no text of which can be taken for a placeholder.
std::string pageDataText(const StandardResponse& data) {
  return placeholderSafeJson(json::toJson(data));
}

StandardResponse failure(const std::string& message) {
  StandardResponse response;
  response.succeeded = false;
  response.message = message;
  return response;
}

std::string messageOf(const std::exception& e) {
  std::string message = e.what();
  // An exception without text is named by its kind, so the message after the failure prefix is
  // never blank.
  return message.empty() ? errorKindName(e) : message;
}

void answerJson(IOSession& session, const MsgPacket& request, const StandardResponse& body) {
  session.sendJsonMsg(BodyValue::record(body), request.methodStr, request.msgId,
                      MsgPacketStatus::RESPONSE_SUCCESS);
}

// The public page for the settings answer `answer` (steps after the settings read).
void answerWidget(IOSession& session, const MsgPacket& request, const HttpRequestInfo& info,
                  const MsgPacket& answer) {
  // A request without a uri is carried on as the text "null", for the log as well as for the page
  // path.
  std::string uri = info.uri.value_or("null");
  try {
    // A refused or unreadable settings read is a failure of the page, not an empty
    // configuration.
    if (answer.status != MsgPacketStatus::RESPONSE_SUCCESS) throw StateError("some error");
    // The status is checked before the type because a refusal may be JSON too, and would otherwise
    // be parsed as settings.
    if (answer.contentType != ContentType::JSON) {
      throw StateError("unSupport response " + std::string(contentTypeName(answer.contentType)));
    }
    ArrangerService service;
    // A successful answer without data is parsed as empty text instead of dereferencing a missing
    // body.
    ArrangerConfig config = service.parseConfig(answer.data ? answer.dataView() : std::string_view());
    std::string pagePath = ArrangerUtils::toActionUri(uri);
    WidgetDataEntry data = service.getWidgetData(session, pagePath, config);
    auto plugin = session.getPlugin();
    std::string html = ftl::FreeMarkerRenderHandler().render("/widget", plugin.get(),
                                                             data.toRenderModel());
    // Sending comes last, after everything that gathers data or renders, so a failure in those
    // steps reaches the catch block with no page sent yet.
    session.sendMsg(ContentType::HTML, BodyValue::text(std::move(html)), request.methodStr,
                    request.msgId, MsgPacketStatus::RESPONSE_SUCCESS);
  } catch (const std::exception& e) {
    logger().severe("Render widget error, uri=" + uri, e);
    session.sendMsg(ContentType::HTML,
                    BodyValue::text("Render widget error " +
                                    renderErrorMessage(e, TomeWeaverController::isDevMode())),
                    request.methodStr, request.msgId, MsgPacketStatus::RESPONSE_ERROR);
  }
}

}  // namespace

TomeWeaverController::TomeWeaverController(IOSession& session, std::shared_ptr<MsgPacket> packet,
                                           HttpRequestInfo request)
    : Controller(session, std::move(packet), std::move(request)) {}

bool TomeWeaverController::isDarkMode() const { return request_.isDarkMode(); }

bool TomeWeaverController::isDevMode() { return RunConstants::isDev(); }

void TomeWeaverController::setSaveTimeout(std::chrono::milliseconds timeout) {
  saveTimeoutMs = timeout.count();
}

std::chrono::milliseconds TomeWeaverController::saveTimeout() {
  return std::chrono::milliseconds(saveTimeoutMs.load());
}

void TomeWeaverController::setConfigReadTimeout(std::chrono::milliseconds timeout) {
  configReadTimeoutMs = timeout.count();
}

std::chrono::milliseconds TomeWeaverController::configReadTimeout() {
  return std::chrono::milliseconds(configReadTimeoutMs.load());
}

void TomeWeaverController::index() {
  std::string page;
  try {
    // Page data is gathered before any output, so a failure here leads to the error page and not
    // to a partly filled shell.
    StandardResponse data = arrangerService_.getPageData(session_, request_);
    TemplateModel model = {{"theme", isDarkMode() ? "dark" : "light"},
                           {"data", pageDataText(data)}};
    responseHtml(session_, "/templates/index", model, packet_->methodStr, packet_->msgId);
  } catch (const std::exception& e) {
    logger().severe("Render admin page error", e);
    // The error page is assembled in code, so it can still be shown when rendering the template is
    // what failed.
    std::string html =
        "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>tomeweaver</title>"
        "</head><body><h1>获取配置失败</h1><div>" +
        renderErrorMessage(e, isDevMode()) + "</div></body></html>";
    session_.sendMsg(ContentType::HTML, BodyValue::text(std::move(html)), packet_->methodStr,
                     packet_->msgId, MsgPacketStatus::RESPONSE_ERROR);
  }
}

void TomeWeaverController::json() {
  StandardResponse data;
  try {
    data = arrangerService_.getPageData(session_, request_);
  } catch (const std::exception& e) {
    logger().severe("Load admin page data error", e);
    // Only the envelope changes on failure; it leaves through the same call below, so the request
    // gets one answer on either path.
    data = failure(kLoadFailurePrefix + messageOf(e));
  }
  answerJson(session_, *packet_, data);
}

void TomeWeaverController::update() {
  // Presence is tested before the value is read; an absent id, 0 and negative ids all count as not
  // logged in, and the form is not even parsed for them.
  if (!request_.userId || *request_.userId < 1) {
    try {
      responseHtml(session_, "/templates/403", {}, packet_->methodStr, packet_->msgId);
    } catch (const std::exception& e) {
      logger().severe("Render refusal page error", e);
      // If the refusal page itself cannot be rendered, the caller gets a save failure envelope
      // instead of silence.
      answerJson(session_, *packet_, failure(SettingsWriter::kFailurePrefix + messageOf(e)));
    }
    return;
  }
  ArrangerUpdateRequest body = ArrangerUpdateRequest::of(
      paramValue(request_, "styleGlobal"), paramValue(request_, "mainColor"),
      paramObject(request_, "type"), paramObject(request_, "item"));
  SettingsWriteResult result = SettingsWriter(session_, saveTimeout()).write(body);
  // A write that was not accepted returns before the refresh, as the host then has no new settings
  // to show.
  if (!result.accepted) {
    answerJson(session_, *packet_, failure(result.failure));
    return;
  }
  // The answer goes out before the refresh is requested, so the admin page does not wait for it.
  answerJson(session_, *packet_, StandardResponse::success(true));
  // The host's pages show the new settings only after a cache refresh; nobody waits
  // for its answer.
  HostCalls(session_).sendWithoutWaiting(ContentType::JSON, BodyValue::json(json::Json::object()),
                                         ActionType::REFRESH_CACHE);
}

void TomeWeaverController::widget() {
  // The controller is a local of run() in the dispatcher and is gone by the time the answer
  // arrives, so capturing this would dangle. The session is held by plain pointer and must outlive
  // the pending read; the packet is kept alive by its shared pointer.
  IOSession* session = &session_;
  std::shared_ptr<MsgPacket> request = packet_;
  HttpRequestInfo info = request_;
  int32_t msgId = session_.nextMsgId();
  auto read = std::make_shared<MsgPacket>(BodyValue::record(WebsiteConfigRequest::arrangerKeys()),
                                          ContentType::JSON, MsgPacketStatus::SEND_REQUEST, msgId,
                                          std::string(actionName(ActionType::GET_WEBSITE)));
  // The page is answered from the callback, on the thread that dispatches the host's
  // answer; the callback holds copies of what it needs, not this controller. A host
  // that never answers gets the visitor the error page once the read expires.
  auto failPage = [session, request, info](const std::exception& error) {
    logger().severe("Render widget error, uri=" + info.uri.value_or("null"), error);
    session->sendMsg(ContentType::HTML,
                     BodyValue::text("Render widget error " + renderErrorMessage(error, isDevMode())),
                     request->methodStr, request->msgId, MsgPacketStatus::RESPONSE_ERROR);
  };
  // The limit is read once, so the wait and the number in the timeout message agree even if the
  // setting changes in between.
  int64_t timeoutMs = configReadTimeout().count();
  bool sent = session_.sendMsgIfOpen(
      read,
      [session, request, info](const std::shared_ptr<MsgPacket>& answer) {
        answerWidget(*session, *request, info, *answer);
      },
      timeoutMs,
      [failPage, timeoutMs] {
        failPage(TimeoutError("No answer to the settings read within " + std::to_string(timeoutMs) +
                              " ms"));
      });
  // When the read could not be sent there is no answer to wait for, so the error page is produced
  // right away.
  if (!sent) {
    failPage(StateError("Unable to send plugin request " + std::to_string(msgId) + " (GET_WEBSITE)"));
  }
}

// This table supplies names for lookup, while the dispatcher picks methods by its Route values. A
// new action therefore needs an entry here and also a route and a case in run().
ControllerClass TomeWeaverController::controllerClass() {
  return ControllerClass::of<TomeWeaverController>("TomeWeaverController",
                                                   {{"index", &TomeWeaverController::index},
                                                    {"json", &TomeWeaverController::json},
                                                    {"update", &TomeWeaverController::update},
                                                    {"widget", &TomeWeaverController::widget}});
}

}  // namespace nivra::tomeweaver
