/*
 * Renders a page by stacking a layer with the plug-in description on the caller's model and
 * handing both to FreeMarkerUtil. The flat-model overload builds a JSON object and takes the same
 * path, so failures are wrapped in one place.
 */
#include "tomeweaver/ftl/free_marker_render_handler.h"

#include "tomeweaver/ftl/free_marker_util.h"

namespace nivra::tomeweaver::ftl {

FreeMarkerRenderHandler::FreeMarkerRenderHandler() { FreeMarkerUtil::initClassTemplate("/"); }

std::string FreeMarkerRenderHandler::render(const std::string& templatePath, const Plugin* plugin,
                                            const json::Json& model) {
  try {
    json::Json pluginLayer = json::Json::object();
    if (plugin != nullptr) pluginLayer["_plugin"] = json::toJson(*plugin);
    // The plug-in layer stands first so that its "_plugin" wins; when it is empty, the model's own
    // entry shows through.
    const json::Json* layers[] = {&pluginLayer, &model};
    return FreeMarkerUtil::renderToFMByLayers(templatePath, layers);
  } catch (const Error& e) {
    throw TemplateRenderError(std::string(e.kind()) + ": " + e.what(), std::current_exception());
  } catch (const std::exception& e) {
    throw TemplateRenderError(std::string("Exception: ") + e.what(), std::current_exception());
  }
}

std::string FreeMarkerRenderHandler::render(const std::string& templatePath, const Plugin* plugin,
                                            const TemplateModel& model) {
  json::Json tree = json::Json::object();
  for (const auto& [name, value] : model) {
    if (value) {
      tree[name] = *value;
    } else {
      // Erasing lets a later absent value undo an earlier text of the same name.
      tree.erase(name);
    }
  }
  return render(templatePath, plugin, tree);
}

}  // namespace nivra::tomeweaver::ftl
