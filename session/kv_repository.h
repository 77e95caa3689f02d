// Typed access to the host's per-plug-in settings (GET_WEBSITE / SET_WEBSITE) and to
// its list of notification channels (NOTIFICATION_CHANNEL_QUERY). Both are cheap
// objects made per use around the session; they block the calling thread (never the
// selector thread) while the host answers.
//
// Settings maps are JSON objects (json::Json), member order as given or as the host
// sent it; values are text in practice. A settings request that gets no answer is
// not an error (reads then give an empty object); the session's errors ("some
// error", "unSupport response <TYPE>") reach the caller unchanged. The channel
// query never raises: every outcome is a NotificationChannelQueryResult.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"
#include "session/records/notification_records.h"

namespace nivra {

class IOSession;

// Keys may be absent; the expression builder skips them.
using KeyList = std::vector<std::optional<std::string>>;

class KvRepository {
 public:
  virtual ~KvRepository() = default;
  // Stores every member of `values` (a JSON object); an empty one sends nothing.
  virtual void write(const json::Json& values) = 0;
  // The stored values of the keys in a comma-separated expression.
  virtual json::Json readByKeyExpression(const std::string& keyExpression) = 0;
  virtual json::Json read(const KeyList& keys) = 0;
  // The value's text form, or nothing when the key has no (or a null) value.
  virtual std::optional<std::string> get(const std::string& key) = 0;
  virtual void put(const std::string& key, const std::string& value) = 0;
};

class SessionKvRepository : public KvRepository {
 public:
  // ArgumentError "session" for a null session.
  explicit SessionKvRepository(IOSession* session);
  static SessionKvRepository of(IOSession* session) { return SessionKvRepository(session); }
  static SessionKvRepository of(IOSession& session) { return SessionKvRepository(&session); }

  // SET_WEBSITE with the object as body (null members left out); the answer's body
  // is not used. A null or empty object sends nothing; any other non-object is an
  // ArgumentError.
  void write(const json::Json& values) override;
  // GET_WEBSITE with {"key": expression}; an empty object when there is no answer,
  // or a null one; JsonError when the answer is not an object.
  json::Json readByKeyExpression(const std::string& keyExpression) override;
  // The keys joined by keyExpression(); asks nothing when that is empty.
  json::Json read(const KeyList& keys) override;
  // read({key}), then the member named exactly `key` (untrimmed): a JSON string as it
  // is, a number or flag in the text form the record reader gives it ("12", "1.5",
  // "true"), an object or array as its compact JSON.
  std::optional<std::string> get(const std::string& key) override;
  void put(const std::string& key, const std::string& value) override;

  // The same calls for callers that must not go on without the host: no answer is
  // a StateError "No answer from the host to <ACTION>".
  void writeOrThrow(const json::Json& values);
  json::Json readByKeyExpressionOrThrow(const std::string& keyExpression);

  // Present, non-blank keys trimmed and joined by "," in order; repeats kept.
  static std::string keyExpression(const KeyList& keys);
  // The text form get() gives a stored value; nothing for null.
  static std::optional<std::string> valueText(const json::Json& value);

 private:
  void send(const json::Json& values, bool required);
  json::Json readExpression(const std::string& keyExpression, bool required);

  IOSession* session_;
};

class SessionNotificationChannelRepository {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{15000};
  static constexpr const char* kTimeoutMessage = "query notification channels timeout";
  static constexpr const char* kFailedMessage = "query notification channels failed";

  // ArgumentError "session" for a null session.
  explicit SessionNotificationChannelRepository(IOSession* session);
  static SessionNotificationChannelRepository of(IOSession* session) {
    return SessionNotificationChannelRepository(session);
  }
  static SessionNotificationChannelRepository of(IOSession& session) {
    return SessionNotificationChannelRepository(&session);
  }

  // Sends the query and waits up to the (normalised) timeout. No answer: the error
  // result "...timeout"; an unreadable one: "...failed"; an error answer: success
  // false, code at least 1, a blank message replaced by "...failed". The result is
  // normalised (items never absent, icons filled in).
  NotificationChannelQueryResult query(std::chrono::milliseconds timeout);
  // Sends the query ({} as JSON body) and returns its message id.
  int32_t request();
  // Below 1 ms: the default 15 s.
  static std::chrono::milliseconds normalizeTimeout(std::chrono::milliseconds timeout);

 private:
  IOSession* session_;
};

}  // namespace nivra
