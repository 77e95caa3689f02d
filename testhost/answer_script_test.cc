/*
 * Checks how scripted rules are chosen, counted and dropped, and what the answer factories
 * produce. Each test fills its own script and then plays the host by calling take() in request
 * order.
 */
#include "testhost/answer_script.h"

#include <gtest/gtest.h>

namespace nivra::testhost {
namespace {

TEST(AnswerScriptTest, RuleAppliesForItsTimesThenFallsThrough) {
  AnswerScript script;
  script.add(ScriptRule{"GET_WEBSITE", nullptr, Answer::error(), 2});
  EXPECT_EQ(script.take("GET_WEBSITE", {})->status, MsgPacketStatus::RESPONSE_ERROR);
  EXPECT_FALSE(script.take("SET_WEBSITE", {}).has_value());
  EXPECT_TRUE(script.take("GET_WEBSITE", {}).has_value());
  // The two earlier GET_WEBSITE takes used up the rule's 2 times; the SET_WEBSITE one did not
  // count.
  EXPECT_FALSE(script.take("GET_WEBSITE", {}).has_value());
  EXPECT_EQ(script.size(), 0u);
}

TEST(AnswerScriptTest, AlwaysRuleStaysAndEarlierRulesWin) {
  AnswerScript script;
  script.add(ScriptRule{"SERVICE", nullptr, Answer::silence(), 1});
  script.add(ScriptRule{"SERVICE", nullptr, Answer::html("x"), ScriptRule::kAlways});
  // The silence rule was added first, so it wins once and is erased; the HTML rule then answers
  // each later request.
  EXPECT_EQ(script.take("SERVICE", {})->kind, Answer::Kind::kSilence);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(script.take("SERVICE", {})->contentType, ContentType::HTML);
  script.clear("SERVICE");
  EXPECT_FALSE(script.take("SERVICE", {}).has_value());
}

TEST(AnswerScriptTest, MatchSeesTheJsonBody) {
  AnswerScript script;
  script.add(ScriptRule{"SCHEDULER_QUERY",
                        [](const json::Json& b) { return b.value("capabilityKey", "") == "a"; },
                        Answer::error(), ScriptRule::kAlways});
  EXPECT_FALSE(script.take("SCHEDULER_QUERY", json::Json{{"capabilityKey", "b"}}).has_value());
  EXPECT_TRUE(script.take("SCHEDULER_QUERY", json::Json{{"capabilityKey", "a"}}).has_value());
}

TEST(AnswerScriptTest, AnswersCarryTheirBodyAndDelay) {
  Answer a = Answer::json(json::Json{{"k", "<v>"}}).after(std::chrono::milliseconds(30));
  EXPECT_EQ(std::string(a.body.begin(), a.body.end()), "{\"k\":\"\\u003cv\\u003e\"}");
  EXPECT_EQ(a.delay.count(), 30);
  EXPECT_EQ(a.kind, Answer::Kind::kReply);
  EXPECT_EQ(Answer::standard().kind, Answer::Kind::kStandard);
}

}  // namespace
}  // namespace nivra::testhost
