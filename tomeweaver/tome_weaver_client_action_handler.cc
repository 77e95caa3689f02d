#include "tomeweaver/tome_weaver_client_action_handler.h"

namespace nivra::tomeweaver {

void TomeWeaverClientActionHandler::getFile(IOSession& session, const Packet& packet) {
  ClientActionHandler::getFile(session, packet);
}

void TomeWeaverClientActionHandler::httpMethod(IOSession& session, const Packet& packet) {
  ClientActionHandler::httpMethod(session, packet);
}

}  // namespace nivra::tomeweaver
