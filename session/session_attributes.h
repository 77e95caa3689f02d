// The session's attributes by name, and typed access to them: the one place the
// names are spelled out.
//
// The system table holds the connection's parts ("_channel", "_selector",
// "_decode", "_encode", "_actionHandler", put by the session) and the log label
// ("_nivra_plugin_log_label"). The attribute table holds what the client hands the
// request handlers: the controller classes ("_actionClassList"), the plug-in
// action class ("_pluginClass"), the service classes ("_pluginServices") and the
// connect handler ("_connectHandle", only when there is one). Each of the
// program's parts is a shared immutable value: a request takes a reference to it
// (no copy under the table's lock), and setting it again swaps the whole value.
#pragma once

#include <memory>
#include <vector>

#include "session/plugin_parts.h"

namespace nivra {

class IOSession;
class SocketDecode;

class SessionAttributes {
 public:
  // The system table.
  static constexpr const char* kChannel = "_channel";
  static constexpr const char* kSelector = "_selector";
  static constexpr const char* kDecode = "_decode";
  static constexpr const char* kEncode = "_encode";
  static constexpr const char* kActionHandler = "_actionHandler";
  static constexpr const char* kLogLabel = "_nivra_plugin_log_label";
  // The attribute table.
  static constexpr const char* kActionClassList = "_actionClassList";
  static constexpr const char* kPluginClass = "_pluginClass";
  static constexpr const char* kPluginServices = "_pluginServices";
  static constexpr const char* kConnectHandle = "_connectHandle";

  using Controllers = std::vector<ControllerClass>;
  using Services = std::vector<ServiceClass>;

  // Each getter gives nothing (a null pointer) when the attribute is absent.
  static void setControllers(IOSession& session, Controllers controllers);
  static std::shared_ptr<const Controllers> controllers(IOSession& session);
  static void setPluginAction(IOSession& session, PluginActionClass pluginAction);
  static std::shared_ptr<const PluginActionClass> pluginAction(IOSession& session);
  static void setServices(IOSession& session, Services services);
  static std::shared_ptr<const Services> services(IOSession& session);
  static void setConnectHandler(IOSession& session, std::shared_ptr<IConnectHandler> handler);
  static std::shared_ptr<IConnectHandler> connectHandler(IOSession& session);

  // The session's decoder, from the system table.
  static SocketDecode* decoder(IOSession& session);
};

}  // namespace nivra
