/*
 * Builds HTML pages from templates and sends them as successful responses. The model is reduced to
 * one value per name, the plug-in's own values are laid over it, and each ${name} in the template
 * is then replaced in turn. A session without a renderer gets the stored resource as it is. A
 * missing template throws before anything is sent.
 */
#include "session/render.h"

#include "session/base/errors.h"
#include "session/base/resources.h"
#include "session/base/text.h"
#include "session/io_session.h"

namespace nivra {
namespace {

// Sets `name` to `value`, in place when the name is there already, else at the end.
void putValue(TemplateModel& values, const std::string& name, std::optional<std::string> value) {
  // A linear scan keeps the list's order, which is also the order in which renderText replaces.
  for (auto& entry : values) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return;
    }
  }
  values.emplace_back(name, std::move(value));
}

// "[a, b]"; an empty set is "[]".
std::string listText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  return out + "]";
}

// A capability's text form is its compact JSON.
std::string capabilitiesText(const std::vector<PluginCapability>& capabilities) {
  std::vector<std::string> items;
  items.reserve(capabilities.size());
  for (const auto& capability : capabilities) {
    items.push_back(json::writePlain(json::toJson(capability)));
  }
  return listText(items);
}

}  // namespace

std::string placeholderSafeJson(const json::Json& value) {
  return text::replaceAll(json::writeHtmlSafe(value), "${", "$\\u007b");
}

std::string SimpleTemplateRender::render(const std::string& templatePath, const Plugin* plugin,
                                         const TemplateModel& model) {
  // The path comes without its suffix: "index" looks up "index.html".
  const std::string resource = templatePath + ".html";
  std::optional<std::string_view> templateText = Resources::find(resource);
  if (!templateText) throw IoError("template not found: " + resource);
  return renderText(*templateText, plugin, model);
}

std::string SimpleTemplateRender::renderText(std::string_view templateText, const Plugin* plugin,
                                             const TemplateModel& model) {
  // A later entry of the same name replaces an earlier one, as in a map.
  TemplateModel values;
  values.reserve(model.size());
  for (const auto& [name, value] : model) putValue(values, name, value);
  // Applied after the model, so a model entry named like "_plugin.id" gives way to the plug-in's
  // value.
  if (plugin != nullptr) values = appendPluginData(values, *plugin);

  std::string out(templateText);
  for (const auto& [name, value] : values) {
    // An absent value becomes empty text, while a placeholder whose name is not in the list stays
    // in the page.
    out = text::replaceAll(out, "${" + name + "}", value.value_or(std::string()));
  }
  return out;
}

TemplateModel SimpleTemplateRender::appendPluginData(const TemplateModel& model,
                                                     const Plugin& plugin) {
  // Works on a copy, so the caller's model is unchanged.
  TemplateModel values = model;
  putValue(values, "_plugin.id", plugin.id);
  putValue(values, "_plugin.version", plugin.version);
  putValue(values, "_plugin.name", plugin.name);
  putValue(values, "_plugin.paths", listText(plugin.paths));
  putValue(values, "_plugin.actions", listText(plugin.actions));
  putValue(values, "_plugin.desc", plugin.desc);
  putValue(values, "_plugin.author", plugin.author);
  putValue(values, "_plugin.shortName", plugin.shortName);
  putValue(values, "_plugin.indexPage", plugin.indexPage);
  putValue(values, "_plugin.previewImageBase64", plugin.previewImageBase64);
  putValue(values, "_plugin.services", listText(plugin.services));
  putValue(values, "_plugin.dependentService", listText(plugin.dependentService));
  putValue(values, "_plugin.cacheableStaticPaths", listText(plugin.cacheableStaticPaths));
  putValue(values, "_plugin.capabilities", capabilitiesText(plugin.capabilities));
  return values;
}

void responseHtml(IOSession& session, const std::string& templatePath, const TemplateModel& model,
                  const std::string& method, int32_t msgId, MsgPacketCallback callback) {
  std::string page;
  if (IRenderHandler* renderer = session.renderer()) {
    // Kept in a local so that the pointer handed to render stays valid during the call; it may be
    // null, which leaves out the plug-in values.
    auto plugin = session.getPlugin();
    page = renderer->render(templatePath, plugin.get(), model);
  } else {
    // Looks up the exact path and does not use the model.
    auto resource = Resources::find(templatePath);
    if (!resource) throw IoError("template not found: " + templatePath);
    page = std::string(*resource);
  }
  session.sendMsg(ContentType::HTML, BodyValue::text(std::move(page)), method, msgId,
                  MsgPacketStatus::RESPONSE_SUCCESS, std::move(callback));
}

// Sends a finished page without any template lookup or replacement.
void responseHtmlStr(IOSession& session, const std::string& page, const std::string& method,
                     int32_t msgId) {
  session.sendMsg(ContentType::HTML, BodyValue::text(page), method, msgId,
                  MsgPacketStatus::RESPONSE_SUCCESS);
}

}  // namespace nivra
