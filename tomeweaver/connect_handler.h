// Runs once the host has accepted the registration; the program needs nothing then.
#pragma once

#include "session/plugin_parts.h"

namespace nivra::tomeweaver {

class ConnectHandler : public IConnectHandler {
 public:
  void handler(IOSession& session) override;
};

}  // namespace nivra::tomeweaver
