#include "vaultkeep/backup_controller.h"

namespace nivra::vaultkeep {

ControllerClass BackupController::controllerClass() {
  return ControllerClass::of<BackupController>("BackupController", {});
}

}  // namespace nivra::vaultkeep
