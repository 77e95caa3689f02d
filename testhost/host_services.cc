/*
 * Maps the method name of a recorded request to a reply built from state that the setters fill and
 * the getters copy out, so a changed setting shows in the next reply. One non-recursive mutex,
 * mu_, guards that state, while the private storage and the HTTP fetcher are used outside it. A
 * method that takes mu_ must therefore not be called with it held, and slow work such as a fetch
 * or an upload runs without it. What programs send (notifications, service calls, cache refreshes)
 * is recorded here for later inspection.
 */
#include "testhost/host_services.h"

#include <filesystem>
#include <fstream>

#include "protocol/records/http_records.h"
#include "session/base/errors.h"
#include "session/base/fd_util.h"
#include "session/base/properties.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"

namespace nivra::testhost {
namespace fs = std::filesystem;

namespace {

// A body of another content type becomes JSON null, so the handlers need only their is_object()
// test to turn it down or treat its fields as absent.
json::Json bodyJson(const RecordedPacket& request) {
  return request.contentType == ContentType::JSON ? request.json() : json::Json();
}

Answer unsupported(const std::string& what) {
  return Answer::error(json::Json{{"message", what}});
}

}  // namespace

// A shortName that is missing, not a string or blank falls through to id: {"shortName": " ", "id":
// " a1 "} gives "a1". Without either, as before registration, the key is "", and settings are then
// kept under that empty key.
std::string pluginKeyOf(const json::Json& plugin) {
  if (!plugin.is_object()) return "";
  for (const char* field : {"shortName", "id"}) {
    auto it = plugin.find(field);
    if (it != plugin.end() && it->is_string() && !text::isBlank(it->get<std::string>())) {
      return text::trim(it->get<std::string>());
    }
  }
  return "";
}

HostServices::HostServices(const std::string& dataDir)
    : dataDir_(dataDir),
      blogDir_(dataDir + "/blog"),
      storage_(dataDir + "/private-storage") {
  std::error_code ec;
  // Creates missing parents as well, so dataDir itself need not exist beforehand.
  fs::create_directories(blogDir_ + "/attached", ec);
  fs::create_directories(storage_.dir(), ec);
  publicInfo_ = json::Json{{"title", "Test Blog"},
                           {"secondTitle", "A blog for tests"},
                           {"homeUrl", "http://127.0.0.1/"},
                           {"apiHomeUrl", "http://127.0.0.1"},
                           {"apiAdminUrl", "http://127.0.0.1/api/admin"},
                           {"adminColorPrimary", "#1677ff"},
                           {"darkMode", false}};
  blogRunTime_ = json::Json{{"version", "testhost"}, {"path", blogDir_}};
  NotificationChannelProvider email;
  email.channel = "email";
  email.providerPluginId = "testhost-mail";
  email.providerPluginName = "Mail";
  email.capabilityKey = "notification.email";
  email.capabilityLabel = "Email";
  email.providerStatus = "READY";
  email.selected = true;
  email.confirmed = true;
  NotificationChannelQueryResult channels;
  channels.success = true;
  channels.code = 0;
  channels.message = "ok";
  channels.items.push_back(email);
  // Kept as JSON rather than as the record, so that setNotificationChannelsJson() can put a
  // document of another shape in its place.
  channels_ = json::toJson(channels);
}

// Branches that touch a member directly lock mu_ themselves. The others call methods such as
// runType(), publicInfo() or scheduleOf() that lock it, so a lock around the whole chain would
// deadlock.
Answer HostServices::answer(const RecordedPacket& request, const json::Json& plugin) {
  const std::string& m = request.method;
  const std::string key = pluginKeyOf(plugin);
  json::Json body = bodyJson(request);
  if (m == "INIT_CONNECT") return Answer::json(json::Json{{"runType", runType()}});
  if (m == "GET_WEBSITE") return getWebsite(key, body);
  if (m == "SET_WEBSITE") return setWebsite(key, body);
  if (m == "GET_DB_PROPERTIES") {
    std::lock_guard<std::mutex> lock(mu_);
    if (!dbPropertiesPath_) return Answer::json(json::Json::object());
    return Answer::json(json::Json{{"dbProperties", *dbPropertiesPath_}});
  }
  if (m == "LOAD_PUBLIC_INFO") return Answer::json(publicInfo());
  if (m == "BLOG_RUN_TIME") return Answer::json(blogRunTime());
  if (m == "NOTIFICATION_PUBLISH") {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the acceptance check, so notifications() also lists those answered with an
    // error.
    notifications_.push_back(body);
    if (!notificationsAccepted_) {
      return Answer::error(json::Json{{"success", false}, {"message", "notification rejected"}});
    }
    return Answer::json(json::Json{{"success", true}});
  }
  if (m == "NOTIFICATION_CHANNEL_QUERY") {
    std::lock_guard<std::mutex> lock(mu_);
    return Answer::json(channels_);
  }
  if (m == "SCHEDULER_QUERY") {
    // Stays empty when the body has no string capabilityKey; the lookup then runs with "" as the
    // key.
    std::string capabilityKey;
    if (body.is_object()) {
      if (auto it = body.find("capabilityKey"); it != body.end() && it->is_string()) {
        capabilityKey = it->get<std::string>();
      }
    }
    return Answer::json(scheduleOf(capabilityKey, plugin));
  }
  if (m == "SERVICE") return service(key, body);
  if (m == "HTTP_METHOD") return httpFetch(request);
  if (m == "REFRESH_CACHE") {
    std::lock_guard<std::mutex> lock(mu_);
    ++refreshCache_;
    return Answer::json(json::Json::object());
  }
  return unsupported("unsupported action " + m);
}

// Must name each method whose branch in answer() may wait on the network or on files. An unknown
// method counts as quick, since its error reply needs neither.
bool HostServices::answersFromMemory(const std::string& method) {
  return method != "HTTP_METHOD" && method != "SERVICE";
}

Answer HostServices::getWebsite(const std::string& pluginKey, const json::Json& body) {
  if (!body.is_object()) return unsupported("GET_WEBSITE needs a JSON object body");
  std::string keys;
  if (auto it = body.find("key"); it != body.end() && it->is_string()) keys = it->get<std::string>();
  json::Json out = json::Json::object();
  std::lock_guard<std::mutex> lock(mu_);
  // find() rather than operator[], so that asking for the settings of an unknown plug-in does not
  // create an entry for it.
  auto store = settings_.find(pluginKey);
  for (const std::string& part : text::split(keys, ",")) {
    std::string k = text::trim(part);
    // Blank parts and keys without a value are left out, not returned as null: "title, ,logo" with
    // only title stored gives an object holding just title. A missing key field gives {}.
    if (k.empty() || store == settings_.end()) continue;
    if (auto v = store->second.find(k); v != store->second.end()) out[k] = *v;
  }
  return Answer::json(out);
}

Answer HostServices::setWebsite(const std::string& pluginKey, const json::Json& body) {
  if (!body.is_object()) return unsupported("SET_WEBSITE needs a JSON object body");
  std::lock_guard<std::mutex> lock(mu_);
  json::Json& store = settings_[pluginKey];
  // operator[] creates a JSON null for a new plug-in, and erase() by key throws on a null, so it
  // has to become an object before the loop.
  if (!store.is_object()) store = json::Json::object();
  for (const auto& [k, v] : body.items()) {
    // Members not named in the body stay as they are: {"a": 1, "b": null} sets a, drops b and
    // keeps an existing c.
    if (v.is_null()) {
      store.erase(k);
    } else {
      store[k] = v;
    }
  }
  return Answer::json(json::Json::object());
}

// A schedule that was set wins over the plug-in's declaration, even one that reports failure. The
// lock covers only that lookup, because the rest reads nothing but the arguments.
json::Json HostServices::scheduleOf(const std::string& key, const json::Json& plugin) const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = schedules_.find(key); it != schedules_.end()) return it->second;
  }
  // contains() has to come first: operator[] on a const JSON object requires the key to exist.
  if (plugin.is_object() && plugin.contains("capabilities") && plugin["capabilities"].is_array()) {
    for (const auto& cap : plugin["capabilities"]) {
      if (!cap.is_object() || cap.value("key", std::string()) != key) continue;
      SchedulerQueryResult r;
      r.success = true;
      r.automationId = "automation-" + key;
      r.capabilityKey = key;
      // Absent fields get defaults: a capability with only the key "backup" yields the id
      // "automation-backup", the name "backup" and a cron for 02:00 each day. The first capability
      // with a matching key is used.
      r.name = cap.value("label", key);
      r.cron = cap.value("defaultCron", std::string("0 2 * * *"));
      r.timezone = cap.value("timezone", std::string("Asia/Shanghai"));
      r.enabled = true;
      return json::toJson(r);
    }
  }
  SchedulerQueryResult missing;
  missing.success = false;
  missing.errorMessage = "Automation not found: " + key;
  missing.capabilityKey = key;
  return json::toJson(missing);
}

Answer HostServices::service(const std::string& pluginKey, const json::Json& body) {
  std::string name;
  if (body.is_object()) {
    if (auto it = body.find("name"); it != body.end() && it->is_string()) name = it->get<std::string>();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded ahead of any decision, so serviceCalls() also shows unknown services and failed
    // uploads.
    serviceCalls_.push_back(ServiceCall{pluginKey, name, body});
    // Checked before the built-in upload: an answer set for "uploadToPrivateService" replaces it,
    // and nothing is stored. The lock ends with this block, so copying files does not hold up
    // other requests.
    if (auto it = serviceAnswers_.find(name); it != serviceAnswers_.end()) return it->second;
  }
  if (name == "uploadToPrivateService") {
    std::vector<StoredUpload> done = storage_.store(body);
    json::Json files = json::Json::array();
    // One failed upload fails the whole reply, which then carries no keys. With several failures
    // the message is that of the last one; an empty result counts as a failure too.
    bool ok = !done.empty();
    std::string error = done.empty() ? "no fileInfo" : "";
    for (const auto& up : done) {
      files.push_back(up.key);
      if (!up.ok) {
        ok = false;
        error = up.error;
      }
    }
    if (!ok) return Answer::error(json::Json{{"success", false}, {"message", error}});
    return Answer::json(json::Json{{"success", true}, {"files", files}});
  }
  return Answer::error(json::Json{{"success", false}, {"message", "unknown service " + name}});
}

// Parses the body text itself, whatever its content type. A body that cannot be read and one
// without accessUrl both end in an error reply, before any fetch is tried.
Answer HostServices::httpFetch(const RecordedPacket& request) {
  std::optional<BaseHttpRequestInfo> info;
  try {
    info = json::readRecord<BaseHttpRequestInfo>(asText(request.body));
  } catch (const std::exception& e) {
    return unsupported(std::string("HTTP_METHOD needs a BaseHttpRequestInfo body: ") + e.what());
  }
  if (!info || !info->accessUrl) return unsupported("HTTP_METHOD without accessUrl");
  // Written straight to text: a fetched body travels as a long array of numbers.
  std::string text = json::toText(http_.fetch(*info));
  return Answer::reply(MsgPacketStatus::RESPONSE_SUCCESS, ContentType::JSON,
                       Bytes(text.begin(), text.end()));
}

void HostServices::setRunType(const std::string& runType) {
  std::lock_guard<std::mutex> lock(mu_);
  runType_ = runType;
}

std::string HostServices::runType() const {
  std::lock_guard<std::mutex> lock(mu_);
  return runType_;
}

void HostServices::setSetting(const std::string& pluginKey, const std::string& key,
                              const json::Json& value) {
  std::lock_guard<std::mutex> lock(mu_);
  json::Json& store = settings_[pluginKey];
  if (!store.is_object()) store = json::Json::object();
  // Null erases, as in setWebsite(), so a stored setting is never null and setting() returns
  // nothing for it.
  if (value.is_null()) {
    store.erase(key);
  } else {
    store[key] = value;
  }
}

std::optional<json::Json> HostServices::setting(const std::string& pluginKey,
                                                const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto store = settings_.find(pluginKey);
  if (store == settings_.end()) return std::nullopt;
  auto it = store->second.find(key);
  if (it == store->second.end()) return std::nullopt;
  return *it;
}

json::Json HostServices::settings(const std::string& pluginKey) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto store = settings_.find(pluginKey);
  // The copy is made while the lock is held, so the caller's object does not change with later
  // writes.
  return store == settings_.end() ? json::Json::object() : store->second;
}

void HostServices::clearSettings(const std::string& pluginKey) {
  std::lock_guard<std::mutex> lock(mu_);
  settings_.erase(pluginKey);
}

// Without a value, GET_DB_PROPERTIES goes back to answering {}.
void HostServices::setDbPropertiesPath(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(mu_);
  dbPropertiesPath_ = std::move(path);
}

std::string HostServices::writeDbProperties(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string path = dataDir_ + "/db.properties";
  {
    std::string text;
    // Nothing is put between the entries, so each formatted entry has to bring its own line end.
    for (const auto& [k, v] : entries) text += Properties::formatEntry(k, v);
    // Exclusive creation fails on an existing file, so the one from an earlier call has to go
    // first.
    TempFiles::removeIfExists(path);
    ScopedFd fd(TempFiles::createExclusive(path));  // 0600: it holds a password
    writeFully(fd.get(), text, path);
  }
  // Published only after the block above has written and closed the file, so a program is not
  // given the path of a half-written one. Called without mu_, which the setter takes.
  setDbPropertiesPath(path);
  return path;
}

void HostServices::setPublicInfo(const PublicInfo& info) { setPublicInfoJson(json::toJson(info)); }

// Stored unchecked and sent as it is, so a document that lacks PublicInfo fields or has extra ones
// can be served.
void HostServices::setPublicInfoJson(const json::Json& info) {
  std::lock_guard<std::mutex> lock(mu_);
  publicInfo_ = info;
}

json::Json HostServices::publicInfo() const {
  std::lock_guard<std::mutex> lock(mu_);
  return publicInfo_;
}

void HostServices::setBlogRunTime(const BlogRunTime& info) {
  std::lock_guard<std::mutex> lock(mu_);
  blogRunTime_ = json::toJson(info);
}

json::Json HostServices::blogRunTime() const {
  std::lock_guard<std::mutex> lock(mu_);
  return blogRunTime_;
}

void HostServices::setNotificationsAccepted(bool accepted) {
  std::lock_guard<std::mutex> lock(mu_);
  notificationsAccepted_ = accepted;
}

void HostServices::setNotificationChannels(const NotificationChannelQueryResult& result) {
  setNotificationChannelsJson(json::toJson(result));
}

void HostServices::setNotificationChannelsJson(const json::Json& result) {
  std::lock_guard<std::mutex> lock(mu_);
  channels_ = result;
}

std::vector<json::Json> HostServices::notifications() const {
  std::lock_guard<std::mutex> lock(mu_);
  return notifications_;
}

void HostServices::setSchedule(const std::string& capabilityKey, const SchedulerQueryResult& result) {
  setScheduleJson(capabilityKey, json::toJson(result));
}

// Replaces an earlier result for the same key, and applies to every plug-in that asks for that
// key.
void HostServices::setScheduleJson(const std::string& capabilityKey, const json::Json& result) {
  std::lock_guard<std::mutex> lock(mu_);
  schedules_[capabilityKey] = result;
}

// Uncovers the fallback in scheduleOf(): if the plug-in declares this capability, the query still
// succeeds, with the declared or default cron.
void HostServices::removeSchedule(const std::string& capabilityKey) {
  std::lock_guard<std::mutex> lock(mu_);
  schedules_.erase(capabilityKey);
}

// Stays in force for later calls until set again, since service() returns a copy and does not use
// it up.
void HostServices::setServiceAnswer(const std::string& name, Answer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  serviceAnswers_[name] = std::move(answer);
}

// A snapshot in the order the calls were recorded; calls arriving later do not appear in it.
std::vector<ServiceCall> HostServices::serviceCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return serviceCalls_;
}

int HostServices::refreshCacheCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refreshCache_;
}

}  // namespace nivra::testhost
