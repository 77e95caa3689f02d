/*
 * Pins down how template text is filled and how a failed template lookup is reported. The table of
 * cases drives renderText directly, the next two tests cover JSON placed in a page and the model
 * that appendPluginData builds, and the last goes through render with resources installed for its
 * duration. All four start from the plug-in of backupPlugin, whose unset fields supply the absent
 * and empty values the expectations need.
 */
#include "session/render.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"
#include "session/base/resources.h"

namespace nivra {
namespace {

using Model = TemplateModel;

// The order of the two addUnique calls matters: the expected text is "[/admin, /api]".
Plugin backupPlugin() {
  Plugin plugin;
  plugin.name = "Backup";
  plugin.shortName = "backup";
  addUnique(plugin.paths, "/admin");
  addUnique(plugin.paths, "/api");
  return plugin;
}

TEST(SimpleTemplateRenderTest, FillsPlaceholders) {
  const Plugin plugin = backupPlugin();
  struct Case {
    const char* name;
    const char* templateText;
    const Plugin* plugin;
    Model model;
    const char* expected;
  };
  // A name with no entry leaves its placeholder in the text, while an entry with no value removes
  // it. In the case that searches inserted text again, ${a} becomes ${b}, which then becomes B.
  const Case cases[] = {
      {"every occurrence", "a${x}b${x}c", nullptr, {{"x", "1"}}, "a1b1c"},
      {"no entry stays", "${y}", nullptr, {}, "${y}"},
      {"absent value is empty", "[${y}]", nullptr, {{"y", std::nullopt}}, "[]"},
      {"html unchanged", "<p>${v}</p>", nullptr, {{"v", "<b>&'\"</b>"}}, "<p><b>&'\"</b></p>"},
      {"plugin name", "${_plugin.name}", &plugin, {}, "Backup"},
      {"no plugin stays", "${_plugin.name}", nullptr, {}, "${_plugin.name}"},
      {"plugin replaces model", "${_plugin.name}", &plugin, {{"_plugin.name", "Other"}}, "Backup"},
      {"plugin set", "${_plugin.paths}", &plugin, {}, "[/admin, /api]"},
      {"empty set", "${_plugin.services}", &plugin, {}, "[]"},
      {"absent plugin field", "(${_plugin.desc})", &plugin, {}, "()"},
      {"later entry of a name wins", "${x}", nullptr, {{"x", "1"}, {"x", "2"}}, "2"},
      {"inserted text searched again", "${a}", nullptr, {{"a", "${b}"}, {"b", "B"}}, "B"},
      {"dots and braces in names", "${a.b}${}", nullptr, {{"a.b", "1"}, {"", "2"}}, "12"},
      {"no placeholder syntax", "$x {x} ${x", nullptr, {{"x", "1"}}, "$x {x} ${x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SimpleTemplateRender::renderText(c.templateText, c.plugin, c.model), c.expected)
        << c.name;
  }
}

// Data put into a page keeps its text: no "${...}" in it is filled, no markup opens.
TEST(SimpleTemplateRenderTest, PlaceholderSafeJsonStaysAsItWasInThePage) {
  const Plugin plugin = backupPlugin();
  // Both placeholders in the file name have a value in this rendering, so unescaped text would
  // come out as "Backup_dark.sql".
  json::Json data{{"file", "${_plugin.name}_${theme}.sql"}, {"html", "</pre><b>"}};
  std::string text = placeholderSafeJson(data);
  EXPECT_EQ(text, R"({"file":"$\u007b_plugin.name}_$\u007btheme}.sql","html":"\u003c/pre\u003e\u003cb\u003e"})");
  std::string page = SimpleTemplateRender::renderText("<pre>${data}</pre>${theme}", &plugin,
                                                      {{"theme", "dark"}, {"data", text}});
  EXPECT_EQ(page, "<pre>" + text + "</pre>dark");
  // The escapes are ordinary JSON ones, so parsing gives the original text back.
  EXPECT_EQ(json::parse(text), data);
}

TEST(SimpleTemplateRenderTest, AppendPluginDataInOrder) {
  Plugin plugin = backupPlugin();
  PluginCapability capability;
  capability.key = "backup.run";
  plugin.capabilities.push_back(capability);
  // The old version entry must be overwritten where it stands: it keeps second place, ahead of
  // _plugin.id, and loses its value because the plug-in has no version.
  const Model model = {{"theme", "dark"}, {"_plugin.version", "old"}};
  const Model values = SimpleTemplateRender::appendPluginData(model, plugin);
  const Model expected = {
      {"theme", "dark"},
      {"_plugin.version", std::nullopt},
      {"_plugin.id", std::nullopt},
      {"_plugin.name", "Backup"},
      {"_plugin.paths", "[/admin, /api]"},
      {"_plugin.actions", "[]"},
      {"_plugin.desc", std::nullopt},
      {"_plugin.author", std::nullopt},
      {"_plugin.shortName", "backup"},
      {"_plugin.indexPage", std::nullopt},
      {"_plugin.previewImageBase64", std::nullopt},
      {"_plugin.services", "[]"},
      {"_plugin.dependentService", "[]"},
      {"_plugin.cacheableStaticPaths", "[]"},
      {"_plugin.capabilities", R"([{"key":"backup.run","exposure":[]}])"},
  };
  // Comparing vectors checks the order of the entries as well as their values.
  EXPECT_EQ(values, expected);
  EXPECT_EQ(model.size(), 2u);
}

// The second name has no extension, so asking for "/templates/plain" misses it: the lookup is for
// "/templates/plain.html".
constexpr EmbeddedResource kTemplates[] = {
    {"/templates/index.html", "<title>${_plugin.name}</title>${data}"},
    {"/templates/plain", "no extension"},
};

TEST(SimpleTemplateRenderTest, RendersEmbeddedTemplate) {
  Resources::install(kTemplates, std::size(kTemplates));
  SimpleTemplateRender renderer;
  const Plugin plugin = backupPlugin();
  EXPECT_EQ(renderer.render("/templates/index", &plugin, {{"data", "{}"}}),
            "<title>Backup</title>{}");
  // With neither plug-in nor model, both placeholders come out untouched.
  EXPECT_EQ(renderer.render("/templates/index", nullptr, {}), "<title>${_plugin.name}</title>${data}");
  const char* missing[][2] = {
      {"/templates/missing", "template not found: /templates/missing.html"},
      {"/templates/plain", "template not found: /templates/plain.html"},
      {"/templates/index.html", "template not found: /templates/index.html.html"},
  };
  for (const auto& [path, message] : missing) {
    try {
      renderer.render(path, &plugin, {});
      // Reached only when render returns instead of throwing.
      ADD_FAILURE() << path;
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  // The installed table is static state, so it is withdrawn for the tests that run after this one.
  Resources::install(nullptr, 0);
}

}  // namespace
}  // namespace nivra
