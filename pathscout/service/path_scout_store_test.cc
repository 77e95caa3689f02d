// The stored settings, last result and history against the stand-in host.
#include "pathscout/service/path_scout_store.h"

#include <gtest/gtest.h>

#include "pathscout/testing/scout_host.h"
#include "session/base/errors.h"

namespace nivra::pathscout {
namespace {

using testhost::Answer;

// Each store() call builds a new object with a 300 ms wait, so whatever carries over between calls
// is held by the host and not by the store.
class PathScoutStoreTest : public ::testing::Test {
 protected:
  PathScoutStore store() { return PathScoutStore(h_.session(), std::chrono::milliseconds(300)); }
  testing::ScoutHost h_;
};

TEST_F(PathScoutStoreTest, AnUnansweredWriteIsAFailure) {
  // The silence is scripted for one request only, so the second save below is answered.
  h_.host().script("SET_WEBSITE", Answer::silence(), 1);
  try {
    store().saveConfig(std::nullopt);
    FAIL() << "an unanswered write was taken as saved";
  } catch (const StateError& e) {
    // The 300 ms wait appears as 1 because seconds are rounded up.
    EXPECT_STREQ(e.what(), "主站未在 1 秒内确认写入");
  }
  // Answered, it is saved.
  EXPECT_EQ(store().saveConfig(std::nullopt).maxPages, 12);
}

TEST_F(PathScoutStoreTest, AnUnansweredHistoryReadStoresNothing) {
  // The rule matches only the history read and leaves writes answerable, so the missing last
  // result below shows that no write was attempted.
  h_.host().script(testhost::ScriptRule{"GET_WEBSITE", [](const json::Json& b) { return b.value("key", "") == "pathScoutRecords"; },
                                        Answer::silence(), 1});
  HealthCheckResult result;
  result.checkedAt = 5;
  EXPECT_THROW(store().saveLastResult(result), StateError);
  EXPECT_FALSE(h_.host().services().setting("pathscout", "pathScoutLastResult"));
  // The scripted silence is used up, so the same call now goes through and starts a history of
  // one.
  store().saveLastResult(result);
  EXPECT_EQ(store().readRecords().size(), 1u);
}

TEST_F(PathScoutStoreTest, RecordOfAResultWithoutIssues) {
  HealthCheckResult result;
  result.score = 95;
  result.crawledPageCount = 3;
  result.databaseFragmentLabel = "1.00K";
  HealthCheckRecord r = PathScoutStore::record(result);
  EXPECT_EQ(r.issueCount, 0);
  EXPECT_EQ(r.status, "normal");
  EXPECT_EQ(r.crawledPageCount, 3);
  EXPECT_EQ(r.databaseFragmentLabel, "1.00K");
  // Valid JSON of the wrong shape must give an empty history too, not an exception.
  EXPECT_TRUE(parseRecords(std::string("{\"not\":\"a list\"}")).empty());
  EXPECT_TRUE(parseRecords(std::string("null")).empty());
}

}  // namespace
}  // namespace nivra::pathscout
