/*
 * Decides from the request's uri which controller action answers it, and runs that action on a
 * controller built for this one call. The two overrides turn the packet into an HttpRequestInfo,
 * ask fileRoute or methodRoute for a route and pass it to run(). Only file requests can go back to
 * the framework's handling.
 */
#include "tomeweaver/tome_weaver_client_action_handler.h"

#include "session/base/errors.h"
#include "tomeweaver/tome_weaver_controller.h"

namespace nivra::tomeweaver {
namespace {

bool endsWith(const std::string& text, std::string_view suffix) {
  // The size check must come first: with a shorter text the unsigned subtraction would wrap around
  // and compare would throw.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void run(TomeWeaverClientActionHandler::Route route, IOSession& session,
         const IActionHandler::Packet& packet, const HttpRequestInfo& request) {
  using Route = TomeWeaverClientActionHandler::Route;
  TomeWeaverController controller(session, packet, request);
  switch (route) {
    case Route::kIndex: controller.index(); return;
    case Route::kUpdate: controller.update(); return;
    case Route::kJson: controller.json(); return;
    case Route::kWidget: controller.widget(); return;
    case Route::kFile: return;  // served by the framework, never a controller
  }
}

}  // namespace

TomeWeaverClientActionHandler::Route TomeWeaverClientActionHandler::fileRoute(
    const std::string& uri) {
  return endsWith(uri, ".html") ? Route::kWidget : Route::kFile;
}

TomeWeaverClientActionHandler::Route TomeWeaverClientActionHandler::methodRoute(
    const std::string& uri) {
  if (uri == "index.action") return Route::kIndex;
  if (uri == "/update.action") return Route::kUpdate;
  if (actionNameOf(uri) == "json") return Route::kJson;
  return Route::kWidget;
}

void TomeWeaverClientActionHandler::getFile(IOSession& session, const Packet& packet) {
  auto request = packet->convertToClass<HttpRequestInfo>();
  // A file request without a uri is left to the framework, while httpMethod rejects one.
  if (!request.uri || fileRoute(*request.uri) == Route::kFile) {
    ClientActionHandler::getFile(session, packet);
    return;
  }
  run(Route::kWidget, session, packet, request);
}

void TomeWeaverClientActionHandler::httpMethod(IOSession& session, const Packet& packet) {
  // Answers to the program's own fetches also carry the HTTP_METHOD name, so anything that is not
  // a request is dropped here.
  if (packet->status != MsgPacketStatus::SEND_REQUEST) return;
  auto request = packet->convertToClass<HttpRequestInfo>();
  if (!request.uri) throw ArgumentError("web request without uri");
  run(methodRoute(*request.uri), session, packet, request);
}

}  // namespace nivra::tomeweaver
