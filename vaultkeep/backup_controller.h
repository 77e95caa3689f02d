// The web controller of the admin page: one instance per web request.
#pragma once

#include "session/plugin_parts.h"

namespace nivra::vaultkeep {

class BackupController : public Controller {
 public:
  using Controller::Controller;

  // The class with its web actions, as the client registers it.
  static ControllerClass controllerClass();
};

}  // namespace nivra::vaultkeep
