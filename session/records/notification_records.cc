/*
 * Fills missing channel icons from the provider's preview image, for one channel or a whole query
 * result, and builds the failed result.
 */
#include "session/records/notification_records.h"

#include "session/base/text.h"

namespace nivra {

void NotificationChannelProvider::normalizeIcon() {
  // With icon " " and preview "\t" both are blank, so the icon stays " ".
  if (text::isBlank(channelIconBase64) && !text::isBlank(providerPluginPreviewImageBase64)) {
    channelIconBase64 = providerPluginPreviewImageBase64;
  }
}

NotificationChannelQueryResult NotificationChannelQueryResult::error(std::string message) {
  NotificationChannelQueryResult result;
  result.success = false;
  result.code = 1;
  result.message = std::move(message);
  return result;
}

void NotificationChannelQueryResult::normalize() {
  for (auto& item : items) {
    if (item) item->normalizeIcon();
  }
}

}  // namespace nivra
