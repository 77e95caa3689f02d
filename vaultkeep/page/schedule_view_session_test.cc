// The schedule view over a real session, the test playing the host's scheduler.
#include "vaultkeep/page/schedule_view.h"

#include <gtest/gtest.h>

#include <future>

#include "protocol/testing/packet_bytes.h"
#include "session/base/testing/fake_time.h"
#include "session/base/time_zone.h"
#include "session/io_session.h"
#include "session/testing/session_harness.h"

namespace nivra::vaultkeep {
namespace {

using nivra::testing::SessionHarness;

// The schedule map for the host's answer to the query (`answer` gets the query's
// message id and gives the bytes to write back).
json::Json scheduleFor(const std::function<Bytes(int32_t msgId)>& answer) {
  // The query blocks until it is answered, so it runs on a second thread while this one plays the
  // host. `view` is declared after the harness and so destroyed first; its destructor waits for
  // the query, which keeps the session alive for it.
  SessionHarness h;
  auto view = std::async(std::launch::async, [&] { return ScheduleView::queryScheduleInfo(h.session()); });
  auto sent = h.nextSent();
  EXPECT_TRUE(sent);
  // EXPECT_TRUE does not stop the function, so this check keeps an empty `sent` from being read.
  if (sent) {
    EXPECT_EQ(sent->methodStr, "SCHEDULER_QUERY");
    EXPECT_EQ(sent->getDataStr(), R"({"capabilityKey":"vaultKeep.backup"})");
    // The answer has to carry the id of the query, known only once the query was sent; that is why
    // callers pass a function and not finished bytes.
    h.hostSendBytes(answer(sent->msgId));
  }
  return view.get();
}

// Status 1 is the one the view takes as a success; the failure table passes 3 for an error answer.
Bytes jsonAnswer(int32_t msgId, const std::string& body, uint8_t status = 1) {
  return nivra::testing::packetBytes(status, msgId, "SCHEDULER_QUERY", 0,
                                     nivra::testing::bytesOf(body));
}

// The timezone is looked up at run time, so the expected map fits the machine the test runs on.
json::Json failure(const std::string& message) {
  return json::Json{{"success", false},         {"capabilityKey", "vaultKeep.backup"},
                    {"cron", "0 2 * * *"},      {"timezone", TimeZones::defaultId()},
                    {"enabled", false},         {"errorMessage", message}};
}

// The answer has no lastRunAt and brings an errorMessage beside its success; the expected map has
// neither key.
TEST(ScheduleViewTest, TheHostsScheduleIsCopied) {
  json::Json got = scheduleFor([](int32_t id) {
    return jsonAnswer(id, R"({"success":true,"automationId":"a-1","capabilityKey":"vaultKeep.backup",)"
                          R"("name":"备份","cron":"0 */6 * * *","timezone":"Europe/Paris",)"
                          R"("enabled":true,"nextRunAt":"2026-01-02 06:00:00","errorMessage":"x"})");
  });
  EXPECT_EQ(got.dump(), json::Json({{"success", true},
                                    {"automationId", "a-1"},
                                    {"capabilityKey", "vaultKeep.backup"},
                                    {"name", "备份"},
                                    {"cron", "0 */6 * * *"},
                                    {"timezone", "Europe/Paris"},
                                    {"enabled", true},
                                    {"nextRunAt", "2026-01-02 06:00:00"}})
                            .dump());
  EXPECT_EQ(ScheduleView::schedulerTimezone(got), "Europe/Paris");
}

// Each row breaks the query at another step. The error answer has a body that would be a good
// schedule, so its status alone must decide. The wrong shape is valid JSON with an object where
// cron should be text. The blank message is present but must still give way to the fixed one.
TEST(ScheduleViewTest, EveryFailureIsTheFailureMap) {
  const struct {
    const char* what;
    std::string body;
    uint8_t status;
    std::string message;
  } cases[] = {
      {"error answer", R"({"success":true,"cron":"* * * * *"})", 3, "调度信息查询失败"},
      {"empty body", "", 1, "调度信息为空"},
      {"null", "null", 1, "调度信息为空"},
      {"not json", "<html>", 1, "调度信息查询失败"},
      {"wrong shape", R"({"success":true,"cron":{"a":1}})", 1, "调度信息查询失败"},
      {"host's message", R"({"success":false,"errorMessage":"Automation not found"})", 1,
       "Automation not found"},
      {"blank message", R"({"success":false,"errorMessage":"  "})", 1, "调度信息查询失败"},
  };
  for (const auto& c : cases) {
    // scheduleFor builds a new session per row, so no row sees what an earlier answer left behind.
    json::Json got = scheduleFor([&](int32_t id) { return jsonAnswer(id, c.body, c.status); });
    EXPECT_EQ(got, failure(c.message)) << c.what;
  }
}

// A scheduler that stays silent: the map says so after exactly 15 s (fake time).
TEST(ScheduleViewTest, SilenceEndsAfterFifteenSeconds) {
  // Session and test share one fake clock, so the full wait passes without real time. The query
  // can run on this thread because no host answer has to be played.
  nivra::testing::FakeClock clock;
  nivra::testing::FakeSleeper sleeper(clock);
  SessionHarness h(clock, sleeper);
  int64_t before = clock.nanoTime();
  json::Json got = ScheduleView::queryScheduleInfo(h.session());
  // The clock counts nanoseconds: 15000 ms times 1000000 is 15000000000.
  EXPECT_EQ(clock.nanoTime() - before, 15000LL * 1000000);
  EXPECT_EQ(got, failure("调度信息查询超时"));
  // A query that timed out must not stay registered as waiting for an answer.
  EXPECT_EQ(h.session().pendingCount(), 0u);
  // A closed session cannot send: the error's text.
  h.session().close();
  // The send fails with an exception, which takes the outer handler of queryScheduleInfo; its text
  // lands in errorMessage, and only a part of it is compared.
  json::Json closed = ScheduleView::queryScheduleInfo(h.session());
  EXPECT_EQ(closed["success"], false);
  EXPECT_NE(closed["errorMessage"].get<std::string>().find("Unable to send plugin request"),
            std::string::npos) << closed.dump();
}

TEST(ScheduleViewTest, CronToLegacyCycleByExactText) {
  const struct {
    std::optional<std::string> cron;
    const char* cycle;
  } cases[] = {
      {"*/1 * * * *", "60"},   {"* * * * *", "60"},         {"0 * * * *", "3600"},
      {"0 */6 * * *", "21600"}, {"0 */12 * * *", "43200"},   {"0 2 * * *", "86400"},
      {"0 */6 * * * ", "86400"}, {" 0 * * * *", "86400"},    {"", "86400"},
      {std::nullopt, "86400"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScheduleView::cronToLegacyCycle(c.cron), c.cycle) << c.cron.value_or("(absent)");
  }
}

// A blank zone and a missing key lead to the same fallback, while a usable zone comes back
// trimmed.
TEST(ScheduleViewTest, TheTimezoneFallsBackToTheSystems) {
  EXPECT_EQ(ScheduleView::schedulerTimezone(json::Json{{"timezone", " "}}), TimeZones::defaultId());
  EXPECT_EQ(ScheduleView::schedulerTimezone(json::Json::object()), TimeZones::defaultId());
  EXPECT_EQ(ScheduleView::schedulerTimezone(json::Json{{"timezone", " Asia/Tokyo "}}), "Asia/Tokyo");
  // An empty message is replaced when the map is built, so the page does not get a failure without
  // a text.
  EXPECT_EQ(ScheduleView::scheduleError("")["errorMessage"], "调度信息查询失败");
}

}  // namespace
}  // namespace nivra::vaultkeep
