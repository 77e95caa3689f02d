/*
 * Pins the exact text that an error page shows: the escaping, the fallback to the kind's name and
 * the development trace.
 */
#include "tomeweaver/error_page.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "session/base/errors.h"

namespace nivra::tomeweaver {
namespace {

TEST(ErrorPageTest, EscapesAmpersandFirstThenAngleBrackets) {
  EXPECT_EQ(escapeHtml("a<b"), "a&lt;b");
  // An ampersand that already starts an entity is escaped again. If "<" were replaced before "&",
  // "a<b" would end up as "a&amp;lt;b".
  EXPECT_EQ(escapeHtml("&lt;"), "&amp;lt;");
  EXPECT_EQ(escapeHtml("<a href=\"x\" title='y'>&</a>"),
            "&lt;a href=\"x\" title='y'&gt;&amp;&lt;/a&gt;");
  EXPECT_EQ(escapeHtml(""), "");
  EXPECT_EQ(escapeHtml("中文"), "中文");
}

TEST(ErrorPageTest, OutsideDevelopmentTheEscapedMessage) {
  EXPECT_EQ(renderErrorMessage(IoError("a<b"), false), "a&lt;b");
  EXPECT_EQ(renderErrorMessage(std::runtime_error("x & y"), false), "x &amp; y");
}

TEST(ErrorPageTest, AnEmptyMessageGivesTheKindsShortName) {
  EXPECT_EQ(renderErrorMessage(IoError(""), false), "IOException");
  EXPECT_EQ(renderErrorMessage(StateError(), false), "IllegalStateException");
  // A standard exception is not one of the system's kinds, so it gets the general name.
  EXPECT_EQ(renderErrorMessage(std::runtime_error(""), false), "Exception");
}

TEST(ErrorPageTest, InDevelopmentTheWholeTraceInAPre) {
  // Both levels carry special characters, which shows that the cause is escaped as well as the
  // outer message.
  Error outer("render <failed>", std::make_exception_ptr(IoError("disk & <full>")));
  EXPECT_EQ(renderErrorMessage(outer, true),
            "<pre style=\"white-space: pre-wrap; word-break: break-word;\">"
            "Error: render &lt;failed&gt;\nCaused by: IOException: disk &amp; &lt;full&gt;</pre>");
}

}  // namespace
}  // namespace nivra::tomeweaver
