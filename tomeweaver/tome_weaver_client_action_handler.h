// The program's dispatcher: takes over embedded-file and web requests from the
// framework's handler; every other host request keeps the framework's handling.
#pragma once

#include "session/action_handler.h"

namespace nivra::tomeweaver {

class TomeWeaverClientActionHandler : public ClientActionHandler {
 public:
  void getFile(IOSession& session, const Packet& packet) override;
  void httpMethod(IOSession& session, const Packet& packet) override;
};

}  // namespace nivra::tomeweaver
