// The dispatcher of host requests (MsgPacketDispose) and the action handler it hands
// them to. ClientActionHandler is the framework's handler; a program may subclass it
// to take over single operations.
#pragma once

#include <memory>
#include <string>

#include "protocol/msg_packet.h"
#include "session/plugin_parts.h"

namespace nivra {

class IOSession;

struct ServiceInvokeResult {
  int code = 0;
  std::string message;
};

class IActionHandler {
 public:
  virtual ~IActionHandler() = default;
  using Packet = std::shared_ptr<MsgPacket>;
  virtual void initConnect(IOSession& session, const Packet& packet) = 0;
  virtual void getFile(IOSession& session, const Packet& packet) = 0;
  virtual void httpMethod(IOSession& session, const Packet& packet) = 0;
  virtual void service(IOSession& session, const Packet& packet) = 0;
  virtual void capabilityInvoke(IOSession& session, const Packet& packet) = 0;
  virtual void plugin(IOSession& session, const Packet& packet) = 0;
  virtual void pluginProcessQuery(IOSession& session, const Packet& packet) = 0;
};

class ClientActionHandler : public IActionHandler {
 public:
  static constexpr const char* kNotFoundPage = "<html><body><h1>Not Found</h1></body></html>";

  void initConnect(IOSession& session, const Packet& packet) override;
  void getFile(IOSession& session, const Packet& packet) override;
  void httpMethod(IOSession& session, const Packet& packet) override;
  void service(IOSession& session, const Packet& packet) override;
  void capabilityInvoke(IOSession& session, const Packet& packet) override;
  void plugin(IOSession& session, const Packet& packet) override;
  void pluginProcessQuery(IOSession& session, const Packet& packet) override;

  ServiceInvokeResult handleServiceByName(IOSession& session, const Packet& packet,
                                          const std::optional<std::string>& name);
  static bool supportServiceName(const ServiceClass& service, const std::optional<std::string>& name);
  // The action name of a uri: every "/" removed, then every ".action".
  static std::string actionNameOf(const std::string& uri);
};

// Hands each host request to the handler by its action. An operation that answers
// its request (a web request, an embedded file, a service, a capability) and raises
// is logged at SEVERE ("handle error") and its request gets the short error answer
// (session/error_answer.h) with the not-found page. Answers and actions nobody
// answers are dropped; an unknown method name raises ArgumentError.
class MsgPacketDispose {
 public:
  // The probe: an HTTP_METHOD with an empty BYTE body, answered with empty bytes.
  static bool isProbe(const MsgPacket& packet);
  void handler(IOSession& session, const std::shared_ptr<MsgPacket>& packet,
               IActionHandler& actionHandler);
};

}  // namespace nivra
