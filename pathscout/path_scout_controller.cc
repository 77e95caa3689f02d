#include "pathscout/path_scout_controller.h"

namespace nivra::pathscout {

ControllerClass PathScoutController::controllerClass() {
  return ControllerClass::of<PathScoutController>("PathScoutController", {});
}

}  // namespace nivra::pathscout
