/*
 * Turns raw channel lists, whether held in a record or stored as text, into lists that are not
 * empty. Decoding, encoding and normalising a record all go through normalizeChannels(), so the
 * trimming and fallback rules live in one place. The functions keep no state; only normalize()
 * changes its record.
 */
#include "vaultkeep/notify/backup_notification_channels.h"

#include <algorithm>

#include "session/base/text.h"

namespace nivra::vaultkeep {

void BackupNotificationChannels::normalize() {
  successChannels = normalizeChannels(successChannels, FALLBACK_CHANNELS);
  // Must follow the line above, whose result is the fallback here. Success {" sms ", "sms"} with
  // failure {" "} gives {"sms"} for both.
  failedChannels = normalizeChannels(failedChannels, successChannels);
}

ChannelList BackupNotificationChannels::normalizedSuccessChannels() const {
  BackupNotificationChannels normalized = *this;
  normalized.normalize();
  return copy(normalized.successChannels);
}

ChannelList BackupNotificationChannels::normalizedFailedChannels() const {
  BackupNotificationChannels normalized = *this;
  normalized.normalize();
  return copy(normalized.failedChannels);
}

BackupNotificationChannels BackupNotificationChannels::defaults() {
  BackupNotificationChannels channels;
  channels.normalize();
  return channels;
}

ChannelList BackupNotificationChannels::normalizeChannels(const ChannelList& list,
                                                          const ChannelList& fallback) {
  ChannelList result;
  for (const std::string& element : list) {
    std::string channel = text::trim(element);
    if (channel.empty()) continue;
    if (std::find(result.begin(), result.end(), channel) != result.end()) continue;
    result.push_back(std::move(channel));
  }
  if (!result.empty()) return result;
  // The fallback is returned as given, without trimming: {"wechat", " x "} keeps " x ".
  return fallback.empty() ? FALLBACK_CHANNELS : fallback;
}

ChannelList BackupNotificationChannels::decodeChannels(const std::optional<std::string>& text,
                                                       const ChannelList& fallback) {
  if (text::isBlank(text)) return normalizeChannels({}, fallback);
  return normalizeChannels(text::split(*text, ","), fallback);
}

std::string BackupNotificationChannels::encodeChannels(const ChannelList& list) {
  std::string out;
  for (const std::string& channel : normalizeChannels(list)) {
    // An empty `out` marks the first element, because no normalised channel is empty.
    if (!out.empty()) out += ",";
    out += channel;
  }
  return out;
}

ChannelList BackupNotificationChannels::copy(const ChannelList& list) {
  return list.empty() ? FALLBACK_CHANNELS : list;
}

}  // namespace nivra::vaultkeep
