// The controller of the admin page and the public reading pages: one instance per
// web request, made by TomeWeaverClientActionHandler.
//
//   index   the admin page shell with the page data (HTML); an error page when the
//           data cannot be gathered
//   json    the admin page data envelope (JSON); {"success":false,"message":...}
//           when it cannot be gathered
//   update  saves the admin form (SET_WEBSITE), then asks the host to refresh its
//           cache; {"success":true,"data":true} only when the host accepted the
//           write, else {"success":false,"message":"保存失败：..."}; the refusal
//           page "403" without a logged-in user
//   widget  a public reading page (HTML), answered from the callback of the
//           settings read; "Render widget error ..." (RESPONSE_ERROR) on failure
//
// Every action answers its request exactly once, under the request's method name
// and message id. Envelopes go out as RESPONSE_SUCCESS, failures included: the
// admin page reads `success`.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "session/plugin_parts.h"
#include "tomeweaver/arranger/arranger_service.h"

namespace nivra::tomeweaver {

class TomeWeaverController : public Controller {
 public:
  static constexpr const char* kLoadFailurePrefix = "获取配置失败：";

  TomeWeaverController(IOSession& session, std::shared_ptr<MsgPacket> packet,
                       HttpRequestInfo request);

  void index();
  void json();
  void update();
  void widget();

  // The request's dark-mode flag (field first, then the Dark-Mode header).
  bool isDarkMode() const;
  // The process runs in the development run type.
  static bool isDevMode();

  // The class with its web actions, as the client registers it.
  static ControllerClass controllerClass();

  // How long a save waits for the host's answer; tests shorten it.
  static void setSaveTimeout(std::chrono::milliseconds timeout);
  static std::chrono::milliseconds saveTimeout();
  // How long a reading page waits for the host's settings answer before it answers
  // the error page (15 s; settable for tests).
  static void setConfigReadTimeout(std::chrono::milliseconds timeout);
  static std::chrono::milliseconds configReadTimeout();

 private:
  ArrangerService arrangerService_;
};

}  // namespace nivra::tomeweaver
