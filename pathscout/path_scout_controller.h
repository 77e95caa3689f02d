// The web controller of the admin page and the console surface: one instance per
// web request.
#pragma once

#include "session/plugin_parts.h"

namespace nivra::pathscout {

class PathScoutController : public Controller {
 public:
  using Controller::Controller;

  // The class with its web actions, as the client registers it.
  static ControllerClass controllerClass();
};

}  // namespace nivra::pathscout
