// Bodies of NOTIFICATION_PUBLISH and NOTIFICATION_CHANNEL_QUERY. A channel list may
// hold null entries as the host sent them (empty optionals, written back as null);
// normalize() leaves them in place and fills in the icons of the others.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra {

struct NotificationRequest {
  std::optional<std::string> sourcePluginId;
  std::optional<std::string> sourcePluginName;
  std::optional<std::string> sourceCapabilityKey;
  std::optional<std::string> eventType;
  std::optional<std::string> notificationType;
  std::vector<std::string> channels;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> level;
  std::optional<std::string> requestId;
  std::optional<std::string> traceId;
  json::Json payload = json::Json::object();
};
NIVRA_RECORD(NotificationRequest, sourcePluginId, sourcePluginName, sourceCapabilityKey, eventType,
             notificationType, channels, title, content, level, requestId, traceId, payload)

// One channel the host offers ("email", ...) and the plug-in providing it.
struct NotificationChannelProvider {
  std::optional<std::string> channel;
  std::optional<std::string> channelIconBase64;
  std::optional<std::string> providerPluginId;
  std::optional<std::string> providerPluginName;
  std::optional<std::string> providerPluginPreviewImageBase64;
  std::optional<std::string> capabilityKey;
  std::optional<std::string> capabilityLabel;
  std::optional<std::string> providerStatus;
  bool selected = false;
  bool confirmed = false;
  bool reviewRequired = false;
  std::optional<std::string> lastDeliveryStatus;
  std::optional<int64_t> lastDeliveryAt;
  std::optional<std::string> lastDeliveryError;
  std::optional<int64_t> updatedAt;

  // A missing or blank icon takes the provider's preview image (as it is) when that
  // is not blank; otherwise nothing changes.
  void normalizeIcon();
};
NIVRA_RECORD(NotificationChannelProvider, channel, channelIconBase64, providerPluginId,
             providerPluginName, providerPluginPreviewImageBase64, capabilityKey, capabilityLabel,
             providerStatus, selected, confirmed, reviewRequired, lastDeliveryStatus,
             lastDeliveryAt, lastDeliveryError, updatedAt)

// The outcome of a channel query. Good only when success is true and code is 0.
struct NotificationChannelQueryResult {
  bool success = false;
  int32_t code = 0;
  std::optional<std::string> message;
  std::vector<std::optional<NotificationChannelProvider>> items;

  // success false, code 1, the message, no items.
  static NotificationChannelQueryResult error(std::string message);
  // Fills in the icon of every present item; null items stay as they are.
  void normalize();
};
NIVRA_RECORD(NotificationChannelQueryResult, success, code, message, items)

}  // namespace nivra
