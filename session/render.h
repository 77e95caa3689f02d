// Page rendering from embedded templates. SimpleTemplateRender fills "${name}"
// placeholders literally (no escaping), adding the plug-in's fields as
// "_plugin.<field>"; a template path has no extension (".html" is added).
#pragma once

#include <string>
#include <string_view>

#include "session/io_session.h"

namespace nivra {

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

}  // namespace nivra
