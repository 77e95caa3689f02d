#include "tomeweaver/tome_weaver_controller.h"

namespace nivra::tomeweaver {

ControllerClass TomeWeaverController::controllerClass() {
  return ControllerClass::of<TomeWeaverController>("TomeWeaverController", {});
}

}  // namespace nivra::tomeweaver
