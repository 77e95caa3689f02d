/*
 * Turns admin page requests into backups, downloads, setting changes and site export or import
 * checks. The action table maps each web action to a method, which reads its parameters from the
 * request, calls a service or the host, and replies through the session under the request's
 * message id. JSON replies go through answer, where the envelope and not the packet status tells
 * failure from success. Host settings are read and written through successfulAnswer, which reduces
 * a timeout or a refusal to a null lease that the callers must check. Local objects hold the
 * backup turn and the temporary directories, so their scope decides when these are released.
 */
#include "vaultkeep/backup_controller.h"

#include <filesystem>
#include <optional>

#include "session/action_type.h"
#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/html_escape.h"
#include "session/base/id_util.h"
#include "session/base/log.h"
#include "session/base/path_kit.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"
#include "session/error_answer.h"
#include "session/host_calls.h"
#include "session/http_client.h"
#include "session/io_session.h"
#include "session/kv_repository.h"
#include "session/records/host_records.h"
#include "session/render.h"
#include "vaultkeep/backup/backup_files.h"
#include "vaultkeep/backup/backup_job.h"
#include "vaultkeep/backup/backup_turn.h"
#include "vaultkeep/export/private_work_dir.h"
#include "vaultkeep/export/site_export_service.h"
#include "vaultkeep/export/site_import_precheck_service.h"
#include "vaultkeep/export/upload_origin.h"
#include "vaultkeep/notify/backup_notification_channel_info.h"
#include "vaultkeep/page/download_path.h"
#include "vaultkeep/page/page_values.h"
#include "vaultkeep/records/backup_config_values.h"

namespace nivra::vaultkeep {
namespace {

Logger& logger() { return LoggerUtil::getLogger("nivra.vaultkeep.BackupController"); }

// The answer of a host call that must have succeeded, or nothing (logged).
std::unique_ptr<ResponseLease> successfulAnswer(IOSession& session, BodyValue body,
                                                ActionType action, const char* what) {
  // A null lease means the wait ran out, while a lease with another status means the host replied
  // but refused. Both are logged under the caller's label and returned as null.
  auto lease = HostCalls(session).requestWithin(std::move(body), action, BackupController::kHostWait);
  if (!lease) {
    logger().warning(session.logPrefix(std::string(what) + ": no answer from the host within " +
                                       std::to_string(BackupController::kHostWait.count() / 1000) +
                                       " s"));
    return nullptr;
  }
  if (lease->packet()->status != MsgPacketStatus::RESPONSE_SUCCESS) {
    logger().warning(session.logPrefix(std::string(what) + ": the host answered " +
                                       std::string(statusName(lease->packet()->status))));
    return nullptr;
  }
  return lease;
}

// The stored values in a settings answer; JsonError when it cannot be read.
BackupConfigValues configValues(const ResponseLease& lease) {
  // An answer that holds no record gives default values, not an error. Text that cannot be parsed
  // raises, so callers need a catch around this.
  return json::readRecord<BackupConfigValues>(lease.packet()->dataView())
      .value_or(BackupConfigValues{});
}

// `asked` reduced to the available channels, in its order, without repeats.
std::vector<std::string> availableOnly(const std::vector<std::string>& asked,
                                       const std::vector<std::string>& available) {
  // With asked = b, a, b, x and available = a, b the result is b, a: x is not offered and the
  // second b is already there.
  std::vector<std::string> out;
  for (const std::string& channel : asked) {
    bool offered = std::find(available.begin(), available.end(), channel) != available.end();
    if (offered && std::find(out.begin(), out.end(), channel) == out.end()) out.push_back(channel);
  }
  return out;
}

// A fixed name inside a fresh directory, so no part of the source URL ends up in the local path.
constexpr const char* kImportFileName = "site-export.zip";

}  // namespace

ControllerClass BackupController::controllerClass() {
  return ControllerClass::of<BackupController>(
      "BackupController", {{"index", &BackupController::index},
                           {"files", &BackupController::files},
                           {"json", &BackupController::json},
                           {"history", &BackupController::history},
                           {"backupNow", &BackupController::backupNow},
                           {"exportSqlFile", &BackupController::exportSqlFile},
                           {"downfile", &BackupController::downfile},
                           {"update", &BackupController::update},
                           {"notificationChannels", &BackupController::notificationChannels},
                           {"saveNotificationChannels", &BackupController::saveNotificationChannels},
                           {"siteExportPreview", &BackupController::siteExportPreview},
                           {"siteExportDownload", &BackupController::siteExportDownload},
                           {"siteImportPreview", &BackupController::siteImportPreview}});
}

void BackupController::answer(const BackupApiResponse& response) {
  session_.sendJsonMsg(BodyValue::record(response), packet_->methodStr, packet_->msgId,
                       MsgPacketStatus::RESPONSE_SUCCESS);
}

// ---- the page -----------------------------------------------------------------------

SiteExportPreviewSource BackupController::siteExportPreviewSource() {
  // The preview of the default options; in its place, when the blog cannot be read,
  // the empty description.
  return SiteExportPreviewSource{
      [](IOSession& session) { return json::toJson(SiteExportService(session).preview(nullptr)); },
      [] { return json::toJson(SiteExportPreviewResponse{}); }};
}

// Both page actions end here. The template receives the same envelope that json sends as its body,
// so a change in the page data reaches the first load and later refreshes alike.
void BackupController::renderPage() {
  BackupApiResponse data = BackupPageService::pageData(session_, request_, siteExportPreviewSource());
  TemplateModel model = {{"theme", request_.getDarkMode() ? "dark" : "light"},
                         {"data", placeholderSafeJson(json::toJson(data))}};
  responseHtml(session_, "/templates/index", model, packet_->methodStr, packet_->msgId);
}

void BackupController::index() { renderPage(); }

void BackupController::files() { renderPage(); }

void BackupController::json() {
  answer(BackupPageService::pageData(session_, request_, siteExportPreviewSource()));
}

void BackupController::history() {
  try {
    auto lease = successfulAnswer(session_, BodyValue::record(WebsiteKeyRequest::of("syncHistory")),
                                  ActionType::GET_WEBSITE, "Read backup history");
    // A null lease and an exception both fall through to the single error answer at the end; the
    // return after the good answer keeps a second one from being sent.
    if (lease) {
      answer(BackupApiResponse::ok(PageValues::historyList(configValues(*lease).syncHistory)));
      return;
    }
  } catch (const std::exception& e) {
    logger().severe(session_.logPrefix("Read backup history error"), e);
  }
  answer(BackupApiResponse::error(kHistoryFailed));
}

// ---- backups and downloads ------------------------------------------------------------

void BackupController::backupNow() {
  BackupRunResult result =
      BackupJob(session_).runBackup(false, BackupJob::kManualSuccess, BackupJob::kManualFailure);
  if (result.success) {
    answer(BackupApiResponse::ok(json::toJson(result)));
  } else {
    // Without a message from the job the prefix is sent on its own.
    answer(BackupApiResponse::error(kManualBackupFailed + result.message.value_or("")));
  }
}

void BackupController::exportSqlFile() {
  try {
    // A stored twin is sent under the turn, so no retention removes it meanwhile; a
    // fresh dump is ours alone.
    std::optional<BackupTurn> turn;
    // Taken before exportSql, because whether the result is a fresh dump or a stored file is known
    // only afterwards. For a stored file the turn lasts until the try block ends, which is after
    // the send.
    turn.emplace();
    SqlExportFile exported = BackupJob(session_).exportSql(BackupFiles::defaultBackupDir());
    // Releasing the turn here keeps a slow download of a fresh dump from holding up other work
    // that needs the turn.
    if (exported.newFile) turn.reset();
    std::error_code ec;
    // The error_code overload returns false when the file cannot be examined, so that case ends in
    // the same StateError as a missing file.
    if (!std::filesystem::is_regular_file(exported.file, ec)) {
      // This text is shown on the error page, so it carries the file name without its folder.
      throw StateError("The SQL export file is missing: " + BackupFiles::fileName(exported.file));
    }
    session_.sendFileMsg(exported.file, packet_->msgId, MsgPacketStatus::RESPONSE_SUCCESS);
  } catch (const std::exception& e) {
    logger().severe(session_.logPrefix(""), e);
    std::string why = e.what();
    // The reason is placed inside HTML and must be escaped: "a < b" becomes "a &lt; b". Quotes may
    // stay as they are because the text stands between tags and not in an attribute.
    sendErrorAnswer(session_, *packet_, kSqlExportFailed,
                    "<html><body><h1>" + std::string(kSqlExportFailed) + "</h1><p>" +
                        text::escapeHtml(why, text::HtmlQuotes::kNone) + "</p></body></html>");
  }
}

void BackupController::downfile() {
  // A refused name raises here, before anything is sent. Catching it in this method would take the
  // not-found page away from the dispatcher.
  std::string file = DownloadPath::resolve(BackupPageService::getBackupFilePath(session_), params().file);
  session_.sendFileMsg(file, packet_->msgId, MsgPacketStatus::RESPONSE_SUCCESS);
}

// ---- settings -----------------------------------------------------------------------------

bool BackupController::storedPasswordSet() {
  auto lease = successfulAnswer(session_, BodyValue::record(WebsiteKeyRequest::of("backupPassword")),
                                ActionType::GET_WEBSITE, "Read the backup password setting");
  // Returning false here would report "no password stored" after a mere timeout, so an unknown
  // state is raised instead.
  if (!lease) throw StateError("The host did not tell whether a backup password is stored");
  return PageValues::notBlank(configValues(*lease).backupPassword);
}

void BackupController::update() {
  BackupRequestParams p = params();
  BackupConfig config = p.toConfig();
  try {
    // Without the parameter the stored password stays: report what is stored.
    bool passwordSet = p.hasBackupPassword ? PageValues::notBlank(p.backupPassword) : storedPasswordSet();
    // When storedPasswordSet raises, control never gets this far, so the settings are left unsaved
    // and the page gets the save error.
    BackupConfigValues values;
    values.backupFilePath = config.backupFilePath;
    // A parameter that is present but blank is saved as well, and passwordSet is then false. When
    // the parameter is absent the field is left untouched in the values sent to the host.
    if (p.hasBackupPassword) values.backupPassword = p.backupPassword;
    if (successfulAnswer(session_, BodyValue::record(values), ActionType::SET_WEBSITE,
                         "Save backup settings")) {
      // The config is sent back to the page, so the password is blanked before it is turned into
      // JSON; the page learns only the flag.
      config.backupPassword = "";
      config.backupPasswordSet = passwordSet;
      answer(BackupApiResponse::ok(json::toJson(config)));
      return;
    }
  } catch (const std::exception& e) {
    logger().severe(session_.logPrefix("Save backup settings error"), e);
  }
  answer(BackupApiResponse::error(kSaveFailed));
}

std::vector<std::optional<NotificationChannelProvider>> BackupController::queryProviders() {
  NotificationChannelQueryResult result =
      SessionNotificationChannelRepository::of(session_).query(kHostWait);
  // Both the flag and the code must report success before the items are used.
  if (result.success && result.code == 0) return result.items;
  // Both callers put this text into the error envelope unchanged, so the user reads the host's
  // trimmed message, or the fixed text when that message is blank.
  throw StateError(PageValues::notBlank(result.message) ? text::trim(*result.message)
                                                         : std::string(kChannelQueryFailed));
}

void BackupController::notificationChannels() {
  try {
    BackupNotificationChannelInfo info;
    info.settings = notificationSettingRepository_.get(session_);
    // The list goes to the page unfiltered, so it may hold null entries; saveNotificationChannels
    // skips those when it checks a choice.
    info.providers = queryProviders();
    answer(BackupApiResponse::ok(json::toJson(info)));
  } catch (const std::exception& e) {
    answer(BackupApiResponse::error(e.what()));
  }
}

void BackupController::saveNotificationChannels() {
  BackupRequestParams p = params();
  try {
    // The choice is checked against what the host offers now, not against what the page showed
    // earlier. If the query raises, nothing is saved.
    std::vector<std::optional<NotificationChannelProvider>> providers = queryProviders();
    std::vector<std::string> available;
    for (const auto& provider : providers) {
      // Null entries and blank channel names are dropped and repeats collapse: null, "mail", "",
      // "mail" leaves just "mail".
      if (!provider || !PageValues::notBlank(provider->channel)) continue;
      if (std::find(available.begin(), available.end(), *provider->channel) == available.end()) {
        available.push_back(*provider->channel);
      }
    }
    BackupNotificationChannels chosen;
    chosen.successChannels = availableOnly(p.successChannels, available);
    // An empty success list is refused before saving, which also guarantees that the fallback for
    // failures below has at least one channel to copy.
    if (chosen.successChannels.empty()) {
      answer(BackupApiResponse::error(kNoUsableChannel));
      return;
    }
    chosen.failedChannels = availableOnly(p.failedChannels, available);
    // Failure notices fall back to the success channels: with "mail" chosen for success and only a
    // channel no longer offered for failure, both lists become "mail".
    if (chosen.failedChannels.empty()) chosen.failedChannels = chosen.successChannels;
    notificationSettingRepository_.save(session_, chosen);
    BackupNotificationChannelInfo info;
    // Read back after the save, so the page shows the stored choice and not merely the requested
    // one.
    info.settings = notificationSettingRepository_.get(session_);
    info.providers = std::move(providers);
    answer(BackupApiResponse::ok(json::toJson(info)));
  } catch (const std::exception& e) {
    answer(BackupApiResponse::error(e.what()));
  }
}

// ---- the site export and the import precheck ---------------------------------------------

void BackupController::siteExportPreview() {
  // Declared outside the try block so that the good answer is sent after it. The return in the
  // catch keeps an empty preview from being dereferenced there.
  std::optional<SiteExportPreviewResponse> preview;
  try {
    SiteExportOptions options = params().toSiteExportOptions();
    preview = SiteExportService(session_).preview(&options);
  } catch (const std::exception& e) {
    logger().severe("Site export preview failed", e);
    answer(BackupApiResponse::error(kSiteExportPreviewFailed + std::string(e.what())));
    return;
  }
  answer(BackupApiResponse::ok(json::toJson(*preview)));
}

void BackupController::siteExportDownload() {
  try {
    SiteExportOptions options = params().toSiteExportOptions();
    // The package must stay a named local until the send returns, since its destruction removes
    // the directory holding the file. An exception from the send removes it too.
    SiteExportPackage package = SiteExportService(session_).createPackage(&options);
    session_.sendFileMsg(package.file, packet_->msgId, MsgPacketStatus::RESPONSE_SUCCESS);
    // The package's directory goes with `package`, now that the file is sent.
  } catch (const std::exception& e) {
    logger().severe("Site export download failed", e);
    answer(BackupApiResponse::error(kSiteExportFailed + std::string(e.what())));
  }
}

void BackupController::siteImportPreview() {
  const std::string source = params().source;
  // The address comes from the request and is fetched below with the visitor's cookie, so any
  // place other than the blog's own uploads is refused before a directory is made or a request is
  // sent.
  if (text::isBlank(source) || !isOwnUploadLocation(source, request_.fullUrl)) {
    answer(BackupApiResponse::error(kUploadSiteExportFirst));
    return;
  }
  std::optional<SiteImportPrecheckResponse> report;
  try {
    const std::string tmp = PathKit::getTmpPath();
    // The filter matches the random UUID names given to the directories created below. Change the
    // naming and the filter together, or leftovers of earlier runs will no longer be recognised.
    PrivateWorkDir::sweepAbandoned(tmp, isUuidText);
    PrivateWorkDir dir =
        PrivateWorkDir::create(tmp + "/" + IdUtil::randomUuid(), "create temp import directory failed: ");
    std::optional<HttpHeaders> headers;
    // The visitor's cookie is passed on so that the fetch runs under the same login; without one,
    // no header set is given at all.
    if (std::optional<std::string> cookie = request_.getHeaderValue("Cookie", {})) {
      headers = HttpHeaders{};
      (*headers)["Cookie"] = *cookie;
    }
    // The whole package is held in memory until it has been written to disk.
    Bytes body = HttpClientUtils::sendGetRequest<Bytes>(source, headers, session_,
                                                       std::chrono::seconds(kImportFetchSeconds));
    const std::string target = dir.path() + "/" + kImportFileName;
    {
      // The inner block closes the descriptor before precheck opens the file by its path.
      ScopedFd out(TempFiles::createExclusive(target));
      writeFully(out.get(), std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                 target);
    }
    // Clearing alone keeps the capacity; the shrink request lets the memory go before the
    // precheck, so a large package need not be held in memory and on disk at once.
    body.clear();
    body.shrink_to_fit();
    report = SiteImportPrecheckService(session_).precheck(target);
    // The fetched package goes with `dir`, whatever the precheck said.
  } catch (const std::exception& e) {
    logger().severe("Site import precheck failed", e);
    answer(BackupApiResponse::error(kSiteImportPrecheckFailed + std::string(e.what())));
    return;
  }
  // Reached only with a report set, and after the working directory has been removed at the end of
  // the try block.
  answer(BackupApiResponse::ok(json::toJson(*report)));
}

}  // namespace nivra::vaultkeep
