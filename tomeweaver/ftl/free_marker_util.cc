/*
 * Resolves template names to embedded files and keeps one parsed template per path. A single mutex
 * guards the base path and the cache; it is held while a template is looked up and parsed, but not
 * while it is rendered. The shared_ptr handed out keeps a template alive for a render in progress
 * when its cache entry is replaced or cleared.
 */
#include "tomeweaver/ftl/free_marker_util.h"

#include <mutex>
#include <string_view>
#include <unordered_map>

#include "session/base/resources.h"
#include "tomeweaver/ftl/template_error.h"

namespace nivra::tomeweaver::ftl {
namespace {

struct Cached {
  // Serves as an identity: getTemplate compares its address and length, not the bytes.
  std::string_view source;  // the embedded bytes the template was parsed from
  std::shared_ptr<const Template> parsed;
};

struct Configuration {
  std::mutex mu;
  std::string basePath = "/";
  std::unordered_map<std::string, Cached> templates;  // by resource path
};

Configuration& configuration() {
  static Configuration* config = new Configuration();  // used until the process ends
  return *config;
}

// "/" + "widget" -> "/widget.ftl"; "/pages" + "/a" -> "/pages/a.ftl".
std::string resourcePath(const std::string& basePath, const std::string& name) {
  // An empty base becomes the root, and missing slashes are added: "pages" with "//a" gives
  // "/pages/a.ftl".
  std::string path = basePath.empty() ? "/" : basePath;
  if (path.front() != '/') path.insert(path.begin(), '/');
  if (path.back() != '/') path += '/';
  std::string_view relative = name;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return path + std::string(relative) + ".ftl";
}

}  // namespace

void FreeMarkerUtil::initClassTemplate(const std::string& basePath) {
  Configuration& config = configuration();
  std::lock_guard<std::mutex> lock(config.mu);
  // A handler sets the base each time it is constructed; without this return that would empty the
  // cache every time.
  if (config.basePath == basePath) return;
  config.basePath = basePath;
  config.templates.clear();
}

std::shared_ptr<const Template> FreeMarkerUtil::getTemplate(const std::string& name) {
  Configuration& config = configuration();
  std::lock_guard<std::mutex> lock(config.mu);
  const std::string path = resourcePath(config.basePath, name);
  const std::optional<std::string_view> source = Resources::find(path);
  // The path starts with "/", so substr(1) is the name shown in messages.
  if (!source) throw TemplateNotFoundException(path.substr(1));
  auto it = config.templates.find(path);
  if (it != config.templates.end() && it->second.source.data() == source->data() &&
      it->second.source.size() == source->size()) {
    return it->second.parsed;
  }
  auto parsed = std::make_shared<const Template>(path.substr(1), *source);
  // A template that fails to parse throws above and is not stored, so the next call parses it
  // again.
  config.templates[path] = Cached{*source, parsed};
  return parsed;
}

std::string FreeMarkerUtil::renderToFMByModel(const std::string& name, const json::Json& model) {
  const json::Json* layers[] = {&model};
  return renderToFMByLayers(name, layers);
}

std::string FreeMarkerUtil::renderToFMByLayers(const std::string& name,
                                               std::span<const json::Json* const> layers) {
  // The temporary shared_ptr lives to the end of this expression, so the template outlasts its
  // rendering.
  return getTemplate(name)->renderLayers(layers);
}

}  // namespace nivra::tomeweaver::ftl
