/*
 * Table-driven checks of the pure helpers behind the session repositories: joining keys, turning a
 * JSON value into text, and choosing a timeout. No session is needed; the one test that involves a
 * session passes null and expects the refusal.
 */
#include "session/kv_repository.h"

#include <gtest/gtest.h>

#include "session/base/errors.h"

namespace nivra {
namespace {

TEST(SessionKvRepositoryTest, KeyExpression) {
  struct Case {
    const char* name;
    KeyList keys;
    const char* expected;
  };
  // Only the ends of a key are trimmed, of blanks and of control characters such as \x01, while
  // \x7f stays. The literal is split after \x01 because "\x01c" would read as the single character
  // 0x1c.
  const Case cases[] = {
      {"no keys", {}, ""},
      {"trimmed, blanks and absent skipped", {" a ", "", std::nullopt, "b"}, "a,b"},
      {"only blanks", {" ", "\t\n", std::nullopt}, ""},
      {"repeats kept", {"a", "a", " a"}, "a,a,a"},
      {"inner blanks kept", {"a b", "\x01" "c\x7f"}, "a b,c\x7f"},
      {"ideographic space is not trimmed", {"\xe3\x80\x80x"}, "\xe3\x80\x80x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SessionKvRepository::keyExpression(c.keys), c.expected) << c.name;
  }
}

TEST(SessionKvRepositoryTest, ValueText) {
  struct Case {
    const char* json;
    std::optional<std::string> expected;
  };
  // -9007199254740993 lies just beyond what a double holds exactly, so it shows that integers do
  // not pass through one.
  const Case cases[] = {
      {R"("text")", "text"},
      {R"("")", ""},
      {"null", std::nullopt},
      {"12", "12"},
      {"-9007199254740993", "-9007199254740993"},
      {"1.5", "1.5"},
      {"1e3", "1000.0"},
      {"true", "true"},
      {R"({"a":[1,"<"]})", R"({"a":[1,"<"]})"},
      {"[]", "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SessionKvRepository::valueText(json::parse(c.json)), c.expected) << c.json;
  }
}

TEST(SessionKvRepositoryTest, NullSessionIsRefused) {
  // The unary plus turns both lambdas into plain function pointers, giving the list one element
  // type.
  for (auto make : {+[] { SessionKvRepository::of(nullptr); },
                    +[] { SessionNotificationChannelRepository::of(nullptr); }}) {
    try {
      make();
      ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "session");
    }
  }
}

TEST(SessionNotificationChannelRepositoryTest, NormalizeTimeout) {
  using std::chrono::milliseconds;
  const std::pair<milliseconds, milliseconds> cases[] = {
      {milliseconds(0), milliseconds(15000)},
      {milliseconds(-5), milliseconds(15000)},
      {milliseconds(1), milliseconds(1)},
      {milliseconds(60000), milliseconds(60000)},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(SessionNotificationChannelRepository::normalizeTimeout(given), expected)
        << given.count();
  }
}

}  // namespace
}  // namespace nivra
