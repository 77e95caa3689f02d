/*
 * Two stateless functions return a one-element controller list and the action's class descriptor,
 * which pairs the C++ type with a name.
 */
#include "pathscout/application.h"

#include "pathscout/path_scout_controller.h"
#include "pathscout/path_scout_plugin_action.h"

namespace nivra::pathscout {

std::vector<ControllerClass> Application::controllers() {
  return {PathScoutController::controllerClass()};
}

PluginActionClass Application::pluginAction() {
  // The compiler does not tie this text to the type, so renaming the class leaves it unchanged.
  return PluginActionClass::of<PathScoutPluginAction>("nivra::pathscout::PathScoutPluginAction");
}

}  // namespace nivra::pathscout
