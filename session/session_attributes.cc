/*
 * Stores and fetches typed values in the session's tables. Controllers, plug-in action and
 * services are moved into a new immutable object, and the table keeps a shared pointer to it; a
 * getter hands out that pointer, so a reader's object survives a later set. The connect handler is
 * stored as the pointer it came in, and the decoder is looked up in the system table.
 */
#include "session/session_attributes.h"

#include "session/io_session.h"

namespace nivra {
namespace {

// A shared immutable value under `name`; null when absent or of another type.
template <class T>
std::shared_ptr<const T> shared(AttributeTable& table, const char* name) {
  return table.get<std::shared_ptr<const T>>(name).value_or(nullptr);
}

// The stored type has to be exactly the shared pointer to const T that shared() asks for; a plain
// T put under the same name would read as absent.
template <class T>
void putShared(AttributeTable& table, const char* name, T value) {
  table.put(name, std::shared_ptr<const T>(std::make_shared<const T>(std::move(value))));
}

}  // namespace

void SessionAttributes::setControllers(IOSession& session, Controllers controllers) {
  putShared(session.attributes(), kActionClassList, std::move(controllers));
}

std::shared_ptr<const SessionAttributes::Controllers> SessionAttributes::controllers(
    IOSession& session) {
  return shared<Controllers>(session.attributes(), kActionClassList);
}

void SessionAttributes::setPluginAction(IOSession& session, PluginActionClass pluginAction) {
  putShared(session.attributes(), kPluginClass, std::move(pluginAction));
}

std::shared_ptr<const PluginActionClass> SessionAttributes::pluginAction(IOSession& session) {
  return shared<PluginActionClass>(session.attributes(), kPluginClass);
}

void SessionAttributes::setServices(IOSession& session, Services services) {
  putShared(session.attributes(), kPluginServices, std::move(services));
}

std::shared_ptr<const SessionAttributes::Services> SessionAttributes::services(IOSession& session) {
  return shared<Services>(session.attributes(), kPluginServices);
}

void SessionAttributes::setConnectHandler(IOSession& session,
                                          std::shared_ptr<IConnectHandler> handler) {
  session.attributes().put(kConnectHandle, std::move(handler));
}

std::shared_ptr<IConnectHandler> SessionAttributes::connectHandler(IOSession& session) {
  return session.attributes().get<std::shared_ptr<IConnectHandler>>(kConnectHandle).value_or(nullptr);
}

// The pointer carries no ownership: the caller must not delete it or keep it beyond the decoder's
// life.
SocketDecode* SessionAttributes::decoder(IOSession& session) {
  return session.systemAttributes().get<SocketDecode*>(kDecode).value_or(nullptr);
}

}  // namespace nivra
