/*
 * Exercises rendering end to end over small embedded tables: plug-in layering, flat models,
 * wrapped failures, base paths, the template cache and concurrent use. The fixture installs kFiles
 * before each test, but the template configuration belongs to the process, so a base path set by
 * one test is still in force in the next.
 */
#include "tomeweaver/ftl/free_marker_render_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "session/base/resources.h"
#include "tomeweaver/ftl/free_marker_util.h"
#include "tomeweaver/ftl/template_error.h"

namespace nivra::tomeweaver::ftl {
namespace {

using json::Json;

// bad.ftl fails while it is parsed, whereas missing.ftl parses and fails only when it is rendered.
constexpr EmbeddedResource kFiles[] = {
    {"/page.ftl", "${_plugin.shortName}|${title}|${_plugin.desc!\"-\"}"},
    {"/bad.ftl", "line\n<#if yes>"},
    {"/missing.ftl", "[${nope}]"},
    {"/flat.ftl", "${a}${b!\"-\"}${c}"},
    {"/pages/inner.ftl", "inner ${title}"},
};
// Same path and same length in both tables, so the cache can notice the change only by the address
// of the bytes.
constexpr EmbeddedResource kOne[] = {{"/page.ftl", "one"}};
constexpr EmbeddedResource kTwo[] = {{"/page.ftl", "two"}};

// desc stays unset and is left out of the JSON, so page.ftl prints its default "-".
Plugin plugin() {
  Plugin p;
  p.shortName = "tomeweaver";
  p.name = "tomeweaver";
  return p;
}

class FreeMarkerRenderHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { Resources::install(kFiles, std::size(kFiles)); }
};

// The failure wrapped by a TemplateRenderError.
template <class Cause>
void expectCause(const TemplateRenderError& e) {
  // Rethrowing the cause lets the handlers test its type; another type adds a failure without
  // ending the test.
  try {
    std::rethrow_exception(e.cause());
  } catch (const Cause&) {
  } catch (...) {
    ADD_FAILURE() << "other cause for " << e.what();
  }
}

TEST_F(FreeMarkerRenderHandlerTest, AddsThePluginDescription) {
  const Plugin p = plugin();
  const Json model = json::parse(R"({"title": "T", "_plugin": {"shortName": "hidden"}})");
  // The copy shows that hiding the model's "_plugin" leaves the caller's object untouched.
  const Json before = model;
  EXPECT_EQ(FreeMarkerRenderHandler().render("/page", &p, model), "tomeweaver|T|-");
  EXPECT_EQ(model, before);
}

TEST_F(FreeMarkerRenderHandlerTest, WithoutPluginTheModelsEntryIsSeen) {
  const Json model = json::parse(R"({"title": "T", "_plugin": {"shortName": "own"}})");
  EXPECT_EQ(FreeMarkerRenderHandler().render("/page", nullptr, model), "own|T|-");
}

TEST_F(FreeMarkerRenderHandlerTest, FlatModel) {
  // "c" is given twice and the later "3" wins; "b" is absent and falls to its default, giving "1"
  // + "-" + "3".
  const TemplateModel model = {{"a", "1"}, {"b", std::nullopt}, {"c", "x"}, {"c", "3"}};
  const std::unique_ptr<IRenderHandler> handler = std::make_unique<FreeMarkerRenderHandler>();
  EXPECT_EQ(handler->render("/flat", nullptr, model), "1-3");
}

TEST_F(FreeMarkerRenderHandlerTest, FailuresAreWrapped) {
  FreeMarkerRenderHandler handler;
  const Plugin p = plugin();
  try {
    handler.render("/missing", &p, Json::object());
    FAIL();
  } catch (const TemplateRenderError& e) {
    EXPECT_STREQ(e.kind(), "RuntimeException");
    // In "[${nope}]" the bracket is column 1 and "${" takes columns 2 and 3, so the name starts at
    // column 4.
    EXPECT_STREQ(e.what(),
                 "InvalidReferenceException: The following has evaluated to null or missing:\n"
                 "==> nope [in template \"missing.ftl\" at line 1, column 4]");
    expectCause<InvalidReferenceException>(e);
  }
  try {
    handler.render("/bad", &p, Json::object());
    FAIL();
  } catch (const TemplateRenderError& e) {
    EXPECT_STREQ(e.what(),
                 "ParseException: Syntax error in template \"bad.ftl\" at line 2, column 1: "
                 "Unclosed #if: missing </#if>");
    expectCause<ParseException>(e);
  }
  try {
    handler.render("/nope", &p, Json::object());
    FAIL();
  } catch (const TemplateRenderError& e) {
    EXPECT_STREQ(e.what(), "TemplateNotFoundException: Template not found for name \"nope.ftl\".");
    expectCause<TemplateNotFoundException>(e);
  }
}

TEST_F(FreeMarkerRenderHandlerTest, TemplatesUnderABasePath) {
  // Under this base "/page" means "/pages/page.ftl", which is not in the table, even though
  // "/page.ftl" is.
  FreeMarkerUtil::initClassTemplate("/pages");
  EXPECT_EQ(FreeMarkerUtil::renderToFMByModel("inner", json::parse(R"({"title": "T"})")), "inner T");
  EXPECT_THROW(FreeMarkerUtil::getTemplate("/page"), TemplateNotFoundException);
  FreeMarkerRenderHandler handler;  // points back at the root
  EXPECT_EQ(FreeMarkerUtil::renderToFMByModel("/pages/inner", json::parse(R"({"title": "U"})")),
            "inner U");
}

TEST_F(FreeMarkerRenderHandlerTest, ParsedOnceAndAgainWhenTheFileChanges) {
  const auto first = FreeMarkerUtil::getTemplate("/page");
  // Leading slashes are dropped when the path is built, so both names reach one cached object.
  EXPECT_EQ(FreeMarkerUtil::getTemplate("page"), first);
  Resources::install(kOne, std::size(kOne));
  EXPECT_EQ(FreeMarkerUtil::renderToFMByModel("/page", Json::object()), "one");
  Resources::install(kTwo, std::size(kTwo));
  EXPECT_EQ(FreeMarkerUtil::renderToFMByModel("/page", Json::object()), "two");
  // first still holds the old template, so the new one cannot have been given the same address and
  // the pointers must differ.
  EXPECT_NE(FreeMarkerUtil::getTemplate("/page"), first);
}

TEST_F(FreeMarkerRenderHandlerTest, ConcurrentRenders) {
  const Plugin p = plugin();
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector is not resized meanwhile, so no lock is
  // needed.
  std::vector<std::string> results(8);
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        FreeMarkerRenderHandler handler;
        Json model = Json::object();
        model["title"] = std::to_string(t);
        const std::string out = handler.render("/page", &p, model);
        // The thread's index as title reveals output mixed up between threads; a mismatch is
        // stored and reported after the joins.
        if (out != "tomeweaver|" + std::to_string(t) + "|-") results[t] = out;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& r : results) EXPECT_EQ(r, "");
}

}  // namespace
}  // namespace nivra::tomeweaver::ftl
