// The controller of the admin page and the public reading pages: one instance per
// web request.
#pragma once

#include "session/plugin_parts.h"

namespace nivra::tomeweaver {

class TomeWeaverController : public Controller {
 public:
  using Controller::Controller;

  // The class with its web actions, as the client registers it.
  static ControllerClass controllerClass();
};

}  // namespace nivra::tomeweaver
