/*
 * Routes each host request by its method name to one handler operation and sends answers under the
 * request's own method name and id. MsgPacketDispose::handler drops incoming answers, answers the
 * probe itself and runs web, file, service and capability requests inside answerOnError. SERVICE
 * and CAPABILITY_INVOKE share handleServiceByName, which reports failure as a code that each turns
 * into its own error answer. Controllers, services and the plug-in class come from the session's
 * attributes and are looked up anew for each request.
 */
#include "session/action_handler.h"

#include "protocol/records/run_type.h"
#include "session/action_type.h"
#include "session/base/io_util.h"
#include "session/base/log.h"
#include "session/base/resources.h"
#include "session/base/text.h"
#include "session/error_answer.h"
#include "session/io_session.h"
#include "session/process_info.h"
#include "session/records/host_records.h"
#include "session/records/process_records.h"
#include "session/session_attributes.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.session.ClientActionHandler");
  return l;
}

Logger& dispatchLogger() {
  static Logger& l = LoggerUtil::getLogger("nivra.session.MsgPacketDispose");
  return l;
}

// An absent value becomes the text "null", in messages and in paths alike: a file request without
// a uri looks for "/templatesnull".
std::string orNull(const std::optional<std::string>& s) { return s ? *s : "null"; }

// Runs an operation that answers its request; when it raises, the error is logged
// here (and goes no further) and the request gets its error answer at once, so the
// host never waits out its time-out for it.
template <class Operation>
void answerOnError(IOSession& session, const MsgPacket& request, Operation&& operation) {
  try {
    operation();
  } catch (const std::exception& e) {
    // Logged before the answer is sent, so whoever holds the answer can already look for the
    // entry.
    dispatchLogger().severe("handle error", e);
    sendErrorAnswer(session, request, e.what(), ClientActionHandler::kNotFoundPage);
  }
}

// Takes the method name and id from the request, so the host can match the answer to what it
// asked.
void answer(IOSession& session, const IActionHandler::Packet& request, ContentType type,
            BodyValue body, MsgPacketStatus status) {
  session.sendMsg(type, std::move(body), request->methodStr, request->msgId, status);
}

}  // namespace

// The order of the two steps matters: "/sub/page.action" gives "subpage", while "/.act/ion"
// becomes ".action" once the slashes are gone and ends up empty.
std::string ClientActionHandler::actionNameOf(const std::string& uri) {
  return text::replaceAll(text::replaceAll(uri, "/", ""), ".action", "");
}

// A missing or unknown run type raises before anything is changed, so the old run type stays and
// the connect handler is not called.
void ClientActionHandler::initConnect(IOSession& session, const Packet& packet) {
  auto request = packet->convertToClass<InitConnectRequest>();
  if (!request.runType) throw ArgumentError("INIT_CONNECT without runType");
  auto runType = json::enumFromName<RunType>(*request.runType);
  if (!runType) throw ArgumentError("No enum constant RunType." + *request.runType);
  // Set before the connect handler runs, so that the handler already sees the new run type.
  RunConstants::setRunType(*runType);
  if (auto handler = SessionAttributes::connectHandler(session)) handler->handler(session);
}

// The uri is joined to "/templates" with no separator, so it needs its own leading "/":
// "/static/app.js" is looked up as "/templates/static/app.js". A path that is not found gets an
// error answer with an empty body, not the not-found page.
void ClientActionHandler::getFile(IOSession& session, const Packet& packet) {
  auto request = packet->convertToClass<HttpRequestInfo>();
  std::string path = "/templates" + orNull(request.uri);
  if (auto file = Resources::find(path)) {
    answer(session, packet, ContentType::BYTE, BodyValue::bytes(Bytes(file->begin(), file->end())),
           MsgPacketStatus::RESPONSE_SUCCESS);
  } else {
    answer(session, packet, ContentType::BYTE, BodyValue::bytes({}),
           MsgPacketStatus::RESPONSE_ERROR);
  }
}

void ClientActionHandler::httpMethod(IOSession& session, const Packet& packet) {
  if (packet->status != MsgPacketStatus::SEND_REQUEST) return;
  auto controllers = SessionAttributes::controllers(session);
  auto request = packet->convertToClass<HttpRequestInfo>();
  if (!controllers || controllers->empty()) return;
  // Raised outside the loop, so a request without a uri gets one error answer from the dispatcher
  // instead of one for each class.
  if (!request.uri) throw ArgumentError("web request without uri");
  std::string actionName = actionNameOf(*request.uri);
  for (const ControllerClass& cls : *controllers) {
    // The try stands inside the loop: a class that fails does not keep the classes after it from
    // running.
    try {
      const ControllerClass::Action* action = cls.findAction(actionName);
      // Thrown to be caught just below, so that a missing action and a raising one share the same
      // log entry and not-found page.
      if (action == nullptr) {
        throw ArgumentError("No action " + actionName + " in " + cls.name());
      }
      auto controller = cls.create(session, packet, request);
      (*action)(*controller);
    } catch (const std::exception& e) {
      logger().severe("", e);
      // An action that answered before it raised has this page sent after its own, under the same
      // id.
      answer(session, packet, ContentType::HTML, BodyValue::text(kNotFoundPage),
             MsgPacketStatus::RESPONSE_ERROR);
    }
  }
}

// The name stays absent when the body is not JSON or yields no record, and an absent name matches
// no service. On code 0 the service's own handle has run and nothing is added here; on any other
// code the host gets "{}" without the message.
void ClientActionHandler::service(IOSession& session, const Packet& packet) {
  std::optional<std::string> name;
  if (packet->contentType == ContentType::JSON) {
    if (auto request = json::readRecord<ServiceRequest>(packet->dataView())) name = request->name;
  }
  ServiceInvokeResult result = handleServiceByName(session, packet, name);
  if (result.code != 0) {
    answer(session, packet, ContentType::JSON, BodyValue::json(json::Json::object()),
           MsgPacketStatus::RESPONSE_ERROR);
  }
}

// Unlike service, this raises when no request can be read and leaves the answer to the dispatcher.
// A failed lookup or run is answered here, with the message in the record.
void ClientActionHandler::capabilityInvoke(IOSession& session, const Packet& packet) {
  auto request = json::readRecord<CapabilityInvokeRequest>(packet->dataView());
  if (!request) throw ArgumentError("CAPABILITY_INVOKE without a request");
  ServiceInvokeResult result = handleServiceByName(session, packet, request->capabilityKey);
  if (result.code != 0) {
    CapabilityInvokeResult failure;
    failure.success = false;
    failure.errorMessage = result.message;
    answer(session, packet, ContentType::JSON, BodyValue::record(failure),
           MsgPacketStatus::RESPONSE_ERROR);
  }
}

// The first class in list order that supports the name handles the request, and later ones are not
// tried. Codes: 0 when handle returned, 400 for a body type other than JSON or an unmatched name,
// 404 without services, 500 when the factory or handle raised. That exception goes no further, so
// answerOnError does not see it.
ServiceInvokeResult ClientActionHandler::handleServiceByName(IOSession& session,
                                                             const Packet& packet,
                                                             const std::optional<std::string>& name) {
  if (packet->contentType != ContentType::JSON) return {400, "not support service " + orNull(name)};
  try {
    auto services = SessionAttributes::services(session);
    if (!services || services->empty()) return {404, "Service is empty"};
    for (const ServiceClass& cls : *services) {
      if (!supportServiceName(cls, name)) continue;
      auto instance = cls.factory();
      instance->handle(session, packet);
      return {0, ""};
    }
    return {400, "Capability not found: " + orNull(name)};
  } catch (const std::exception& e) {
    std::string message = e.what();
    return {500, "handle service method error " + (message.empty() ? "null" : message)};
  }
}

// One name is tried against all three declarations, so a SERVICE request can reach a class by its
// capability key, and a capability request by its service name.
bool ClientActionHandler::supportServiceName(const ServiceClass& cls,
                                             const std::optional<std::string>& name) {
  if (!name) return false;
  if (cls.service && cls.service->value == *name) return true;
  if (cls.capability && cls.capability->key == *name) return true;
  if (cls.scheduledCapability && cls.scheduledCapability->key == *name) return true;
  return false;
}

// The instance lives for this one call, so nothing kept in its members lasts from a start to the
// later stop.
void ClientActionHandler::plugin(IOSession& session, const Packet& packet) {
  ActionType action = actionTypeValueOf(packet->methodStr);
  auto cls = SessionAttributes::pluginAction(session);
  if (!cls) throw StateError("no plugin action class");
  std::unique_ptr<IPluginAction> instance;
  // Only the construction is guarded; what start, stop, install or uninstall raises goes on to the
  // caller.
  try {
    instance = cls->factory();
  } catch (const std::exception& e) {
    logger().severe("", e);
    return;
  }
  switch (action) {
    case ActionType::PLUGIN_START: instance->start(); break;
    case ActionType::PLUGIN_STOP: instance->stop(); break;
    case ActionType::PLUGIN_INSTALL: instance->install(); break;
    case ActionType::PLUGIN_UNINSTALL: instance->uninstall(); break;
    default: break;
  }
}

void ClientActionHandler::pluginProcessQuery(IOSession& session, const Packet& packet) {
  try {
    auto plugin = session.getPlugin();
    PluginProcessInfo info = PluginProcessInfoCollector::current(plugin.get());
    answer(session, packet, ContentType::JSON, BodyValue::record(info),
           MsgPacketStatus::RESPONSE_SUCCESS);
  } catch (const std::exception& e) {
    // The failure is reported as a record of its own, not alive and stamped with the session's
    // clock, which is why the dispatcher runs this operation without answerOnError.
    PluginProcessInfo failed;
    failed.alive = false;
    failed.sampledAt = session.clock().currentTimeMillis();
    std::string message = e.what();
    failed.errorMessage = message.empty() ? "query plugin process failed" : message;
    answer(session, packet, ContentType::JSON, BodyValue::record(failed),
           MsgPacketStatus::RESPONSE_ERROR);
  }
}

// Both conditions count: an empty body of another type is an ordinary web request and goes to
// httpMethod.
bool MsgPacketDispose::isProbe(const MsgPacket& packet) {
  return packet.contentType == ContentType::BYTE && packet.dataLength == 0;
}

void MsgPacketDispose::handler(IOSession& session, const std::shared_ptr<MsgPacket>& packet,
                               IActionHandler& handler) {
  // Checked before the name is looked up, so an answer with an unknown method name is dropped
  // without raising.
  if (packet->status == MsgPacketStatus::RESPONSE_SUCCESS ||
      packet->status == MsgPacketStatus::RESPONSE_ERROR) {
    return;
  }
  ActionType action = actionTypeValueOf(packet->methodStr);
  switch (action) {
    case ActionType::INIT_CONNECT: handler.initConnect(session, packet); return;
    case ActionType::HTTP_METHOD:
      // Answered without the handler, so a probe succeeds even when no controllers are registered.
      if (isProbe(*packet)) {
        session.sendMsg(ContentType::BYTE, BodyValue::bytes({}), packet->methodStr, packet->msgId,
                        MsgPacketStatus::RESPONSE_SUCCESS);
      } else {
        answerOnError(session, *packet, [&] { handler.httpMethod(session, packet); });
      }
      return;
    case ActionType::HTTP_FILE:
      answerOnError(session, *packet, [&] { handler.getFile(session, packet); });
      return;
    case ActionType::SERVICE:
      answerOnError(session, *packet, [&] { handler.service(session, packet); });
      return;
    case ActionType::PLUGIN_PROCESS_QUERY: handler.pluginProcessQuery(session, packet); return;
    case ActionType::PLUGIN_START:
    case ActionType::PLUGIN_STOP:
    case ActionType::PLUGIN_INSTALL:
    case ActionType::PLUGIN_UNINSTALL: handler.plugin(session, packet); return;
    case ActionType::CAPABILITY_INVOKE:
      answerOnError(session, *packet, [&] { handler.capabilityInvoke(session, packet); });
      return;
    default: return;  // accepted and dropped without an answer
  }
}

}  // namespace nivra
