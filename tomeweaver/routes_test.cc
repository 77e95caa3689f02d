// The dispatcher's route table, in its order.
#include <gtest/gtest.h>

#include "tomeweaver/tome_weaver_client_action_handler.h"

namespace nivra::tomeweaver {
namespace {

using Route = TomeWeaverClientActionHandler::Route;

// Only the end of the path decides. "/page.html.js" contains ".html" but ends in ".js", so it
// stays a kFile, while a purely numeric name such as "/12.html" is a page like the others.
TEST(RoutesTest, FilesEndingHtmlArePublicPages) {
  EXPECT_EQ(TomeWeaverClientActionHandler::fileRoute("/sort/travel.html"), Route::kWidget);
  EXPECT_EQ(TomeWeaverClientActionHandler::fileRoute("/index.html"), Route::kWidget);
  EXPECT_EQ(TomeWeaverClientActionHandler::fileRoute("/12.html"), Route::kWidget);
  EXPECT_EQ(TomeWeaverClientActionHandler::fileRoute("/static/js/main.e9664409.js"), Route::kFile);
  EXPECT_EQ(TomeWeaverClientActionHandler::fileRoute("/asset-manifest.json"), Route::kFile);
  EXPECT_EQ(TomeWeaverClientActionHandler::fileRoute("/page.html.js"), Route::kFile);
}

// The match is exact: a leading slash or a missing ".action" sends the request to kWidget, the
// same route an unknown path gets.
TEST(RoutesTest, TheAdminPageOnlyAsTheConsoleSpellsIt) {
  EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute("index.action"), Route::kIndex);
  EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute("/index.action"), Route::kWidget);
  EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute("index"), Route::kWidget);
  EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute("/index"), Route::kWidget);
}

// The slash rule is the reverse of the one for "index.action": here the slash is required, and
// without it the request falls through to kWidget.
TEST(RoutesTest, UpdateOnlyWithItsLeadingSlash) {
  EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute("/update.action"), Route::kUpdate);
  EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute("update.action"), Route::kWidget);
  EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute("/update"), Route::kWidget);
}

// Slashes do not count wherever they stand, so "/js/on" reads as "json", and an ".action" ending
// is optional. An ".html" ending still counts, which keeps "/json.html" a page.
TEST(RoutesTest, JsonInAnySpelling) {
  for (const char* uri : {"json", "/json", "/json.action", "json.action", "/js/on", "//json/"}) {
    EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute(uri), Route::kJson) << uri;
  }
  EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute("/json.html"), Route::kWidget);
}

TEST(RoutesTest, EverythingElseIsAPublicPage) {
  // The empty string and a bare "/" take the fallback too.
  for (const char* uri : {"/sort/travel", "/12", "", "/", "/sort/travel/2", "widget"}) {
    EXPECT_EQ(TomeWeaverClientActionHandler::methodRoute(uri), Route::kWidget) << uri;
  }
}

}  // namespace
}  // namespace nivra::tomeweaver
