// The administrator's choice of notification channels for vaultkeep's outcomes: one
// list for successes, one for failures, each a list of channel identifiers such as
// "email" or "sms". A new record holds ["email"] in both lists.
//
// Normalising a list trims every element and drops empty ones and repeats, keeping
// the first occurrence; a list left empty becomes its fallback (["email"] when that
// is empty too). The failure list falls back to the normalised success list, so a
// normalised record never holds an empty list.
//
// The host stores each list as one text of identifiers joined by ",".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra::vaultkeep {

using ChannelList = std::vector<std::string>;

struct BackupNotificationChannels {
  static constexpr const char* SUCCESS_CHANNELS_KEY = "notificationSuccessChannels";
  static constexpr const char* FAILED_CHANNELS_KEY = "notificationFailedChannels";
  static inline const ChannelList FALLBACK_CHANNELS = {"email"};

  ChannelList successChannels = {"email"};
  ChannelList failedChannels = {"email"};

  // Normalises successChannels (fallback ["email"]), then failedChannels with the
  // normalised success list as fallback, in place.
  void normalize();
  // The normalised lists, as new lists; the record itself is left as it is.
  ChannelList normalizedSuccessChannels() const;
  ChannelList normalizedFailedChannels() const;

  // A new record, normalised: ["email"] and ["email"].
  static BackupNotificationChannels defaults();
  // The trimmed, non-empty elements of `list` without repeats, in order; `fallback`
  // (["email"] when it is empty) when nothing is left.
  static ChannelList normalizeChannels(const ChannelList& list, const ChannelList& fallback = {});
  // A stored text: absent or blank gives the fallback; otherwise the pieces between
  // "," normalised.
  static ChannelList decodeChannels(const std::optional<std::string>& text,
                                    const ChannelList& fallback = {});
  // The normalised list joined with ",".
  static std::string encodeChannels(const ChannelList& list);
  // A new list with the same elements; an empty list gives ["email"].
  static ChannelList copy(const ChannelList& list);
};
NIVRA_RECORD(BackupNotificationChannels, successChannels, failedChannels)

}  // namespace nivra::vaultkeep
