/*
 * Checks how sample texts and key/detail pairs are collected: sets and lists stop at five, and
 * texts gathered under one title become a single joined sample. Exact contents and order are
 * compared, so a changed limit or separator fails here.
 */
#include "pathscout/common/samples.h"

#include <gtest/gtest.h>

namespace nivra::pathscout {
namespace {

TEST(Samples, SetKeepsFiveDistinctNonBlankTexts) {
  SampleSet set;
  addSample(set, " ");
  addSample(set, "");
  for (const char* t : {"a", "b", "a", "c", "d", "e", "f"}) addSample(set, t);
  // Nine texts are offered: two are blank, the second "a" is a repeat, and "f" comes when five are
  // held.
  EXPECT_EQ(set.items(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(Samples, DetailListsStopAtFive) {
  std::vector<HealthCheckSample> list;
  for (int i = 0; i < 7; ++i) addSample(list, "code", std::to_string(i));
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[4], (HealthCheckSample{"code", "4"}));
  std::vector<HealthCheckSample> target{{"x", ""}, {"y", ""}, {"z", ""}};
  addSamples(target, list);
  EXPECT_EQ(target.size(), 5u);
  // Three entries are already there, so only "0" and "1" of the five offered fit.
  EXPECT_EQ(target[3], (HealthCheckSample{"code", "0"}));
  addSamples(target, {});
  EXPECT_EQ(target.size(), 5u);
}

TEST(Samples, DuplicateGroupsCountOncePerShare) {
  GroupedSamples groups;
  addGroupedSample(groups, "Title A", "a");
  addGroupedSample(groups, "Title C", "c");
  addGroupedSample(groups, "Title A", "b");
  std::vector<HealthCheckSample> details;
  // Only "Title A" holds two texts, so the count is 1 and "c" yields no sample.
  EXPECT_EQ(addDuplicateSamples(groups, "pageTitleDuplicate", details), 1);
  EXPECT_EQ(details, (std::vector<HealthCheckSample>{{"pageTitleDuplicate", "a, b"}}));
}

TEST(Samples, HomeIssueTable) {
  struct Case {
    std::vector<HealthCheckSample> list;
    bool home;
  } cases[] = {
      {{}, false},
      {{{"k", "/about"}}, false},
      {{{"k", "/about"}, {"k", "首页"}}, true},
      {{{"k", "  "}}, true},
      {{{"k", "首页, /about"}}, true},
      {{{"k", "首页面"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasHomeIssue(c.list), c.home);
}

}  // namespace
}  // namespace nivra::pathscout
