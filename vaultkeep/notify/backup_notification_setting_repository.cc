/*
 * Moves the channel choice between a BackupNotificationChannels record and two text settings kept
 * by the host. Reading asks for both keys in one request, decodes the success list and then the
 * failure list, and turns a failure into a log entry and the defaults. Saving normalises a copy,
 * encodes both lists and writes them together, letting errors through.
 */
#include "vaultkeep/notify/backup_notification_setting_repository.h"

#include <exception>

#include "session/action_type.h"
#include "session/base/log.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/kv_repository.h"
#include "session/records/host_records.h"

namespace nivra::vaultkeep {
namespace {

// Fetched per use: tests may point the log at a new file between calls.
Logger& logger() {
  return LoggerUtil::getLogger("nivra.vaultkeep.BackupNotificationSettingRepository");
}

constexpr const char* kReadError = "read backup notification channels from website config error";

}  // namespace

BackupNotificationSettingRepository& BackupNotificationSettingRepository::instance() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static BackupNotificationSettingRepository repository;
  return repository;
}

BackupNotificationChannels BackupNotificationSettingRepository::get(IOSession& session) const {
  try {
    const std::string keys = std::string(BackupNotificationChannels::SUCCESS_CHANNELS_KEY) + "," +
                             BackupNotificationChannels::FAILED_CHANNELS_KEY;
    // A wait that ends without an answer gives an empty record: both texts are absent and both
    // lists become ["email"].
    BackupNotificationSettingValues values =
        HostCalls(session)
            .getResponseSync<BackupNotificationSettingValues>(
                BodyValue::record(WebsiteKeyRequest::of(keys)), ActionType::GET_WEBSITE)
            .value_or(BackupNotificationSettingValues{});
    BackupNotificationChannels channels;
    channels.successChannels =
        BackupNotificationChannels::decodeChannels(values.notificationSuccessChannels);
    // The success list must be decoded first, as it is the fallback here. Stored "sms" and " , ,"
    // give {"sms"} for both.
    channels.failedChannels = BackupNotificationChannels::decodeChannels(
        values.notificationFailedChannels, channels.successChannels);
    channels.normalize();
    return channels;
  } catch (const std::exception& e) {
    logger().severe(kReadError, e);
  } catch (...) {
    // Something other than a std::exception carries no text to log.
    logger().severe(kReadError);
  }
  return BackupNotificationChannels::defaults();
}

void BackupNotificationSettingRepository::save(IOSession& session,
                                               const BackupNotificationChannels& channels) const {
  BackupNotificationChannels normalized = channels;
  normalized.normalize();
  json::Json values = json::Json::object();
  values[BackupNotificationChannels::SUCCESS_CHANNELS_KEY] =
      BackupNotificationChannels::encodeChannels(normalized.successChannels);
  // An empty failure choice is written out as the success list of this moment, so a later read
  // finds a list of its own there.
  values[BackupNotificationChannels::FAILED_CHANNELS_KEY] =
      BackupNotificationChannels::encodeChannels(normalized.failedChannels);
  SessionKvRepository::of(session).write(values);
}

}  // namespace nivra::vaultkeep
