// The web controller of the admin page and the console surface: one instance per
// web request.
//
//   index          the page shell with the page data (HTML)
//   json           envelope, data = PathScoutPageData (runs no check)
//   surface        envelope, data = the surface of the stored last result
//   surfaceAction  "pathScout:run" (check, store: "检查完成"), "pathScout:optimize"
//                  (maintenance, check, store), "pathScout:settings" (store the
//                  settings: "检查设置已保存"); anything else "未知操作". A failing
//                  operation answers success false with "检查失败: ",
//                  "数据库维护失败: " or "保存设置失败: " and its message.
//
// The request of surfaceAction is a JSON body starting with "{", else the form
// fields "actionRef" and "values" (the JSON text of the settings). A body or
// "values" that is not a JSON object fails the action as a whole (the dispatcher's
// error page). Operations of the process run one at a time (PathScoutStore).
#pragma once

#include <chrono>

#include "session/plugin_parts.h"

namespace nivra::pathscout {

class PathScoutController : public Controller {
 public:
  static constexpr const char* ACTION_RUN = "pathScout:run";
  static constexpr const char* ACTION_OPTIMIZE = "pathScout:optimize";
  static constexpr const char* ACTION_SETTINGS = "pathScout:settings";

  using Controller::Controller;

  void index();
  void json();
  void surface();
  void surfaceAction();

  // The class with its web actions, as the client registers it.
  static ControllerClass controllerClass();
};

}  // namespace nivra::pathscout
