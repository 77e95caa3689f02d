// Page rendering from embedded templates, and the HTML answers of web requests.
// SimpleTemplateRender fills "${name}" placeholders literally (no escaping), adding
// the plug-in's fields as "_plugin.<field>"; a template path has no extension
// (".html" is added).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/json/json_record.h"
#include "session/pending_request.h"
#include "session/records/plugin.h"

namespace nivra {

class IOSession;

// Name -> value of a page template; an absent value renders as the empty text.
using TemplateModel = std::vector<std::pair<std::string, std::optional<std::string>>>;

class IRenderHandler {
 public:
  virtual ~IRenderHandler() = default;
  // IoError "template not found: <path>.html" when the resource is missing.
  virtual std::string render(const std::string& templatePath, const Plugin* plugin,
                             const TemplateModel& model) = 0;
};

class SimpleTemplateRender : public IRenderHandler {
 public:
  std::string render(const std::string& templatePath, const Plugin* plugin,
                     const TemplateModel& model) override;
  // Fills an already loaded template.
  static std::string renderText(std::string_view templateText, const Plugin* plugin,
                                const TemplateModel& model);
  // The model plus "_plugin.id" ... "_plugin.capabilities" (replacing same names).
  static TemplateModel appendPluginData(const TemplateModel& model, const Plugin& plugin);
};

// JSON for a page template's model: the HTML-safe compact text, with "${" written as
// "$\u007b" besides (it only occurs inside strings), so that no text of the data can
// be taken for a placeholder of the page.
std::string placeholderSafeJson(const json::Json& value);

// Answers a web request with the page of a template: the session's renderer fills
// it with the model and the session's plug-in description; without a renderer the
// embedded resource at `templatePath` goes out as it is (IoError "template not
// found: <path>" when there is none). HTML, RESPONSE_SUCCESS, the given method name
// and message id.
void responseHtml(IOSession& session, const std::string& templatePath, const TemplateModel& model,
                  const std::string& method, int32_t msgId, MsgPacketCallback callback = nullptr);
// Answers a web request with a ready page, the same way.
void responseHtmlStr(IOSession& session, const std::string& page, const std::string& method,
                     int32_t msgId);

}  // namespace nivra
