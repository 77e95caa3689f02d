/*
 * Collects what the plug-in client needs to run this program: one controller, one plug-in action
 * and two capability services. Every call builds its answer anew from the classes' own
 * descriptions, so no state is kept here.
 */
#include "vaultkeep/application.h"

#include "vaultkeep/backup_capability_service.h"
#include "vaultkeep/backup_controller.h"
#include "vaultkeep/backup_db_plugin.h"
#include "vaultkeep/restore_drill_capability_service.h"

namespace nivra::vaultkeep {

std::vector<ControllerClass> Application::controllers() {
  return {BackupController::controllerClass()};
}

PluginActionClass Application::pluginAction() {
  return PluginActionClass::of<BackupDbPlugin>("nivra::vaultkeep::BackupDbPlugin");
}

std::vector<ServiceClass> Application::services() {
  return {BackupCapabilityService::serviceClass(), RestoreDrillCapabilityService::serviceClass()};
}

}  // namespace nivra::vaultkeep
