// The standard answers of the host's services to a program's requests, and the
// state behind them. One HostServices serves every connection of a TestHost.
//
//   INIT_CONNECT               {"runType": <run type>} ("BLOG" unless set)
//   GET_WEBSITE                the stored values of the requested comma-separated keys
//                              that exist, as a JSON object in the order asked
//   SET_WEBSITE                stores every member of the body object (null erases);
//                              answers {}
//   GET_DB_PROPERTIES          {"dbProperties": path}, or {} when no path is set
//   LOAD_PUBLIC_INFO           the public information (a PublicInfo)
//   BLOG_RUN_TIME              the run-time information (a BlogRunTime); its default
//                              path is a blog folder in the host's data directory
//   NOTIFICATION_PUBLISH       records the request; {"success":true}, or
//                              RESPONSE_ERROR when notifications are set to fail
//   NOTIFICATION_CHANNEL_QUERY the channel list (by default one ready "email" channel)
//   SCHEDULER_QUERY            the schedule set for the capability key; otherwise,
//                              for a capability the program declared, an enabled
//                              schedule with its default cron; else success false
//   SERVICE                    "uploadToPrivateService" stores into private storage;
//                              other names answer what was set for them, else
//                              RESPONSE_ERROR
//   HTTP_METHOD                an HTTP fetch (HttpFetcher), answered HttpResponseInfo
//   REFRESH_CACHE              counted; answers {}
//   anything else              RESPONSE_ERROR {"message": "unsupported action ..."}
//
// Settings are kept per plug-in under its key: the description's shortName, else
// its id. Every operation is thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"
#include "session/records/host_records.h"
#include "session/records/notification_records.h"
#include "session/records/scheduler_records.h"
#include "testhost/answer_script.h"
#include "testhost/http_fetcher.h"
#include "testhost/private_storage.h"
#include "testhost/recorded_packet.h"

namespace nivra::testhost {

// The settings key of a plug-in description: its shortName, else its id, else "".
std::string pluginKeyOf(const json::Json& plugin);

struct ServiceCall {
  std::string pluginKey;
  std::string name;
  json::Json params;  // the whole request body
};

class HostServices {
 public:
  // `dataDir` receives the private storage and the default blog folder.
  explicit HostServices(const std::string& dataDir);

  // The standard answer (a reply, never silence) to a request from the plug-in
  // described by `plugin` (null before registration).
  Answer answer(const RecordedPacket& request, const json::Json& plugin);
  // True when the standard answer to this action is made from memory at once: not an
  // HTTP fetch (the network) nor a service call (an upload copies files).
  static bool answersFromMemory(const std::string& method);

  void setRunType(const std::string& runType);
  std::string runType() const;

  // Settings store.
  void setSetting(const std::string& pluginKey, const std::string& key, const json::Json& value);
  std::optional<json::Json> setting(const std::string& pluginKey, const std::string& key) const;
  json::Json settings(const std::string& pluginKey) const;  // an object
  void clearSettings(const std::string& pluginKey);

  // Database properties: a path, or a properties file written into the data
  // directory from the given entries (returns its path).
  void setDbPropertiesPath(std::optional<std::string> path);
  std::string writeDbProperties(const std::vector<std::pair<std::string, std::string>>& entries);

  void setPublicInfo(const PublicInfo& info);
  void setPublicInfoJson(const json::Json& info);
  json::Json publicInfo() const;
  void setBlogRunTime(const BlogRunTime& info);
  json::Json blogRunTime() const;
  std::string blogDir() const { return blogDir_; }

  // Notifications.
  void setNotificationsAccepted(bool accepted);
  void setNotificationChannels(const NotificationChannelQueryResult& result);
  void setNotificationChannelsJson(const json::Json& result);
  std::vector<json::Json> notifications() const;  // the request bodies, in order

  // Schedules. scheduleOf() is the SCHEDULER_QUERY answer for a capability key of
  // the plug-in described by `plugin`.
  json::Json scheduleOf(const std::string& capabilityKey, const json::Json& plugin) const;
  void setSchedule(const std::string& capabilityKey, const SchedulerQueryResult& result);
  void setScheduleJson(const std::string& capabilityKey, const json::Json& result);
  void removeSchedule(const std::string& capabilityKey);

  // Services other than private storage, and what the program asked for.
  void setServiceAnswer(const std::string& name, Answer answer);
  std::vector<ServiceCall> serviceCalls() const;
  PrivateStorage& storage() { return storage_; }
  std::vector<StoredUpload> uploads() const { return storage_.uploads(); }

  HttpFetcher& http() { return http_; }
  int refreshCacheCount() const;

 private:
  Answer getWebsite(const std::string& pluginKey, const json::Json& body);
  Answer setWebsite(const std::string& pluginKey, const json::Json& body);
  Answer service(const std::string& pluginKey, const json::Json& body);
  Answer httpFetch(const RecordedPacket& request);

  std::string dataDir_;
  std::string blogDir_;
  PrivateStorage storage_;
  HttpFetcher http_;

  mutable std::mutex mu_;
  std::string runType_ = "BLOG";
  std::map<std::string, json::Json> settings_;
  std::optional<std::string> dbPropertiesPath_;
  json::Json publicInfo_;
  json::Json blogRunTime_;
  bool notificationsAccepted_ = true;
  json::Json channels_;
  std::vector<json::Json> notifications_;
  std::map<std::string, json::Json> schedules_;
  std::map<std::string, Answer> serviceAnswers_;
  std::vector<ServiceCall> serviceCalls_;
  int refreshCache_ = 0;
};

}  // namespace nivra::testhost
