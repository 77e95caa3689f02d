// The process's one template configuration: templates are loaded from the embedded
// files (nivra::Resources) under a base path, a template name getting ".ftl"
// appended ("/widget" under "/" is the file "/widget.ftl", named "widget.ftl" in
// error messages). Parsed templates are kept for the process and shared by every
// render; a template is parsed again when its embedded file changes (a new resource
// table was installed). Thread-safe.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "protocol/json/json_record.h"
#include "tomeweaver/ftl/template.h"

namespace nivra::tomeweaver::ftl {

class FreeMarkerUtil {
 public:
  // Loads templates from the embedded files under `basePath` ("/" is the root).
  // Setting the same base again changes nothing, also for renders in progress.
  static void initClassTemplate(const std::string& basePath);

  // The parsed template "<name>.ftl". Raises TemplateNotFoundException when there is
  // no such file, ParseException when it does not parse.
  static std::shared_ptr<const Template> getTemplate(const std::string& name);

  // Renders "<name>.ftl" with the model (or the layers of a model, see Template).
  // Every failure propagates: TemplateNotFoundException, ParseException,
  // TemplateException.
  static std::string renderToFMByModel(const std::string& name, const json::Json& model);
  static std::string renderToFMByLayers(const std::string& name,
                                        std::span<const json::Json* const> layers);
};

}  // namespace nivra::tomeweaver::ftl
