/*
 * Checks the channel lists from the single-list rules up to the whole record and its JSON form.
 * Most tests walk a table of cases, with a trace naming the row that failed. The tables pin what
 * happens to blanks, repeats and missing lists, and which fallback wins. No session or host is
 * needed, as the code under test works on values alone.
 */
#include "vaultkeep/notify/backup_notification_channels.h"

#include <gtest/gtest.h>

namespace nivra::vaultkeep {
namespace {

using Channels = BackupNotificationChannels;

TEST(BackupNotificationChannelsTest, NormalizeChannelsTrimsAndDropsEmptiesAndRepeats) {
  struct Case {
    const char* name;
    ChannelList list;
    ChannelList fallback;
    ChannelList expected;
  };
  // Two rows mark limits of the trimming. The ideographic space U+3000 is not trimmed, so that
  // channel keeps it, and a fallback is handed back untouched, so " x " keeps its spaces.
  const Case cases[] = {
      {"trimmed repeat and empty", {" sms ", "sms", ""}, {}, {"sms"}},
      {"order of first appearance", {"b", "a", " b", "a "}, {}, {"b", "a"}},
      {"control characters trimmed", {"\tsms\r\n"}, {}, {"sms"}},
      {"ideographic space kept", {"\u3000sms"}, {}, {"\u3000sms"}},
      {"nothing left, no fallback", {"", "  "}, {}, {"email"}},
      {"nothing left, fallback as given", {}, {"wechat", " x "}, {"wechat", " x "}},
      {"fallback unused", {"sms"}, {"wechat"}, {"sms"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Channels::normalizeChannels(c.list, c.fallback), c.expected);
  }
}

TEST(BackupNotificationChannelsTest, DecodeChannelsSplitsAtCommas) {
  struct Case {
    std::optional<std::string> text;
    ChannelList fallback;
    ChannelList expected;
  };
  // The rows with only commas and spaces are not blank, so they pass through the split and are
  // emptied by normalising; they end at the same fallback as absent text. In the last row the
  // pieces are "sms", "", "sms", " wechat " and "", which leaves "sms" and "wechat", and the
  // fallback "x" goes unused.
  const Case cases[] = {
      {std::nullopt, {}, {"email"}},
      {"", {"email"}, {"email"}},
      {" \t ", {"sms"}, {"sms"}},
      {" , ,, ", {"sms"}, {"sms"}},
      {",,", {}, {"email"}},
      {"sms, email", {}, {"sms", "email"}},
      {"sms,,sms, wechat ,", {"x"}, {"sms", "wechat"}},
  };
  for (const Case& c : cases) {
    // An absent text has nothing to print, so a marker stands in for it in the trace.
    SCOPED_TRACE(c.text.value_or("<absent>"));
    EXPECT_EQ(Channels::decodeChannels(c.text, c.fallback), c.expected);
  }
}

TEST(BackupNotificationChannelsTest, EncodeChannelsJoinsTheNormalisedList) {
  EXPECT_EQ(Channels::encodeChannels({" sms ", "email", "sms"}), "sms,email");
  // Encoding passes no fallback of its own, so an empty list is written as "email" and not as an
  // empty text.
  EXPECT_EQ(Channels::encodeChannels({}), "email");
  EXPECT_EQ(Channels::encodeChannels({"", " "}), "email");
}

TEST(BackupNotificationChannelsTest, NormalizeFallsBackFromFailedToSuccess) {
  struct Case {
    const char* name;
    ChannelList success, failed;
    ChannelList expectedSuccess, expectedFailed;
  };
  // The third row shows that the failure list takes the success list after it is normalised:
  // {"sms"}, not {" sms ", "sms"}.
  const Case cases[] = {
      {"both empty", {}, {}, {"email"}, {"email"}},
      {"failed empty takes success", {"sms"}, {}, {"sms"}, {"sms"}},
      {"failed takes the normalised success", {" sms ", "sms"}, {" "}, {"sms"}, {"sms"}},
      {"both given", {"sms"}, {"email", " email"}, {"sms"}, {"email"}},
      {"success empty, failed given", {}, {"wechat"}, {"email"}, {"wechat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Channels channels;
    channels.successChannels = c.success;
    channels.failedChannels = c.failed;

    // The accessors run before normalize(), while the record still holds the raw lists; otherwise
    // the check that they leave it alone would prove nothing.
    EXPECT_EQ(channels.normalizedSuccessChannels(), c.expectedSuccess);
    EXPECT_EQ(channels.normalizedFailedChannels(), c.expectedFailed);
    EXPECT_EQ(channels.successChannels, c.success) << "the accessors leave the record alone";

    channels.normalize();
    EXPECT_EQ(channels.successChannels, c.expectedSuccess);
    EXPECT_EQ(channels.failedChannels, c.expectedFailed);
  }
}

TEST(BackupNotificationChannelsTest, NewRecordsAndDefaultsHoldEmail) {
  const ChannelList email = {"email"};
  EXPECT_EQ(Channels::FALLBACK_CHANNELS, email);
  Channels fresh;
  EXPECT_EQ(fresh.successChannels, email);
  EXPECT_EQ(fresh.failedChannels, email);
  Channels defaults = Channels::defaults();
  EXPECT_EQ(defaults.successChannels, email);
  EXPECT_EQ(defaults.failedChannels, email);
  EXPECT_EQ(Channels::copy({}), email);
  // copy() replaces only an empty list. It does not trim, so " x" keeps its space.
  EXPECT_EQ(Channels::copy({"sms", " x"}), (ChannelList{"sms", " x"}));
}

TEST(BackupNotificationChannelsTest, KeysAndJsonForm) {
  EXPECT_STREQ(Channels::SUCCESS_CHANNELS_KEY, "notificationSuccessChannels");
  EXPECT_STREQ(Channels::FAILED_CHANNELS_KEY, "notificationFailedChannels");

  Channels channels;
  // Only the success list is set, so the "email" in the expected text comes from the field's
  // default.
  channels.successChannels = {"sms"};
  EXPECT_EQ(json::writePlain(json::toJson(channels)),
            R"({"successChannels":["sms"],"failedChannels":["email"]})");
  // A key missing from the JSON leaves the field at its default, here ["email"] for the success
  // list.
  Channels read = json::fromJson<Channels>(json::parse(R"({"failedChannels":["sms"]})"));
  EXPECT_EQ(read.successChannels, ChannelList{"email"});
  EXPECT_EQ(read.failedChannels, ChannelList{"sms"});
}

}  // namespace
}  // namespace nivra::vaultkeep
