// The renderer of the public reading pages: a FreeMarker template from the embedded
// files ("/widget" is "/widget.ftl" at the resource root), rendered over a JSON
// model with "_plugin", the plug-in description, added to it. Made per page;
// construction points the shared configuration at the resource root.
//
// Failures of any kind (no such template, a template error, a missing value) are
// raised again as TemplateRenderError, whose text is the failure's kind and text
// ("InvalidReferenceException: The following has evaluated to null or missing: ...")
// and whose cause is the failure.
#pragma once

#include <string>

#include "protocol/json/json_record.h"
#include "session/records/plugin.h"
#include "session/render.h"

namespace nivra::tomeweaver::ftl {

class TemplateRenderError : public Error {
 public:
  using Error::Error;
  const char* kind() const override { return "RuntimeException"; }
};

class FreeMarkerRenderHandler : public IRenderHandler {
 public:
  FreeMarkerRenderHandler();

  // The page for `model` (a JSON object). "_plugin" is the plug-in description
  // written as JSON (absent fields left out) and hides a "_plugin" of the model;
  // without a plug-in there is no "_plugin". The model itself is not changed.
  std::string render(const std::string& templatePath, const Plugin* plugin,
                     const json::Json& model);

  // The same for a flat model: each entry a string, an absent value missing; a later
  // entry of a name replaces an earlier one.
  std::string render(const std::string& templatePath, const Plugin* plugin,
                     const TemplateModel& model) override;
};

}  // namespace nivra::tomeweaver::ftl
