/*
 * Names the controller, plug-in action and handler classes that make up the program; the static
 * methods keep no state, and the two handler methods build a new object on each call, so a caller
 * that needs one shared handler must keep it.
 */
#include "tomeweaver/application.h"

#include "tomeweaver/connect_handler.h"
#include "tomeweaver/tome_weaver_client_action_handler.h"
#include "tomeweaver/tome_weaver_controller.h"
#include "tomeweaver/tome_weaver_plugin_action.h"

namespace nivra::tomeweaver {

std::vector<ControllerClass> Application::controllers() {
  return {TomeWeaverController::controllerClass()};
}

PluginActionClass Application::pluginAction() {
  return PluginActionClass::of<TomeWeaverPluginAction>("nivra::tomeweaver::TomeWeaverPluginAction");
}

std::shared_ptr<IConnectHandler> Application::connectHandler() {
  return std::make_shared<ConnectHandler>();
}

std::shared_ptr<IActionHandler> Application::actionHandler() {
  return std::make_shared<TomeWeaverClientActionHandler>();
}

}  // namespace nivra::tomeweaver
