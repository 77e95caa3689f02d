/*
 * Each value lives in the host as JSON text and is fetched or replaced by one request over the
 * session, with nothing cached in between. Reads pass through stored() and readStored(), writes
 * through put(), and both directions share ask(). No method takes operationLock() itself: the
 * caller holds it around a whole read-and-write sequence, and because the mutex is not recursive,
 * locking it again inside would deadlock.
 */
#include "pathscout/service/path_scout_store.h"

#include "pathscout/common/values.h"
#include "pathscout/service/health_score.h"
#include "session/base/errors.h"
#include "session/action_type.h"
#include "session/io_session.h"
#include "session/kv_repository.h"

namespace nivra::pathscout {
namespace {

// Absent, blank and unparseable text all give the same empty result, so callers need a single
// fallback.
template <class T>
std::optional<T> readStored(const std::optional<std::string>& text) {
  if (!text || !notBlank(*text)) return std::nullopt;
  try {
    return json::readRecord<T>(*text);
  } catch (const std::exception&) {
    // An unreadable value is overwritten by the next save.
    return std::nullopt;
  }
}

// The host's answer to one settings request within the wait; nothing when none came.
std::unique_ptr<ResponseLease> ask(IOSession& session, ActionType action, json::Json body,
                                   std::chrono::milliseconds wait) {
  // The id is drawn before sending because the same number later picks out the matching response.
  int32_t msgId = session.nextMsgId();
  auto packet = std::make_shared<MsgPacket>(BodyValue::json(std::move(body)), ContentType::JSON,
                                            MsgPacketStatus::SEND_REQUEST, msgId, std::string(actionName(action)));
  // A failed send throws at once, so an empty lease never stands for a request that was not sent.
  if (!session.sendMsgIfOpen(packet, nullptr, IOSession::kDefaultResponseTimeoutMs)) {
    throw StateError("无法向主站发送请求");
  }
  return session.getResponseLeaseByMsgId(msgId, wait.count());
}

// Rounds up to whole seconds, so a short wait is not reported as 0: 300 ms gives 1299 / 1000 = 1,
// and 60000 ms gives 60999 / 1000 = 60.
std::string seconds(std::chrono::milliseconds wait) { return std::to_string((wait.count() + 999) / 1000); }

}  // namespace

std::vector<HealthCheckRecord> parseRecords(const std::optional<std::string>& text) {
  return readStored<std::vector<HealthCheckRecord>>(text).value_or(std::vector<HealthCheckRecord>{});
}

// The static local is shared by every store object in the process and is initialised thread-safely
// on first use.
std::mutex& PathScoutStore::operationLock() {
  static std::mutex mu;
  return mu;
}

// The flag matters only when no answer comes; a refusal or a non-JSON answer throws either way. An
// answer lacking the key is no value even when required, which lets the first check start an empty
// history.
std::optional<std::string> PathScoutStore::stored(const char* key, bool required) {
  auto lease = ask(session_, ActionType::GET_WEBSITE, json::Json{{"key", key}}, wait_);
  if (!lease) {
    if (required) throw StateError("主站未在 " + seconds(wait_) + " 秒内应答");
    return std::nullopt;
  }
  const MsgPacket& answer = *lease->packet();
  if (answer.status != MsgPacketStatus::RESPONSE_SUCCESS) throw StateError("主站拒绝读取设置");
  if (answer.contentType != ContentType::JSON) throw StateError("主站的应答不是 JSON");
  json::Json values = json::parse(answer.dataView());
  if (!values.is_object() || !values.contains(key)) return std::nullopt;
  return SessionKvRepository::valueText(values[key]);
}

void PathScoutStore::put(const char* key, const std::string& value) {
  // A write uses the key as the field name, {"pathScoutRecords": "..."}, whereas a read sends it
  // as the value of "key".
  auto lease = ask(session_, ActionType::SET_WEBSITE, json::Json{{key, value}}, wait_);
  if (!lease) throw StateError("主站未在 " + seconds(wait_) + " 秒内确认写入");
  if (lease->packet()->status != MsgPacketStatus::RESPONSE_SUCCESS) throw StateError("主站拒绝写入设置");
}

PathScoutConfig PathScoutStore::readConfig() {
  auto config = readStored<PathScoutConfig>(stored(kConfigKey, false));
  if (!config) return PathScoutConfig::defaults();
  // Normalising on reading as well gives callers a normalised config whatever text was stored.
  return config->normalized();
}

PathScoutConfig PathScoutStore::saveConfig(std::optional<PathScoutConfig> config) {
  PathScoutConfig saved = config ? config->normalized() : PathScoutConfig::defaults();
  put(kConfigKey, json::toText(saved));
  return saved;
}

std::optional<HealthCheckResult> PathScoutStore::readLastResult() {
  return readStored<HealthCheckResult>(stored(kLastResultKey, false));
}

std::vector<HealthCheckRecord> PathScoutStore::readRecords() { return parseRecords(stored(kRecordsKey, false)); }

void PathScoutStore::saveLastResult(const HealthCheckResult& result) {
  std::vector<HealthCheckRecord> records;
  try {
    records = parseRecords(stored(kRecordsKey, true));
  } catch (const std::exception& e) {
    throw StateError(std::string("未能读取检查历史，本次检查未保存: ") + shortError(e));
  }
  // The two writes are separate requests. If the second one throws, the new last result is already
  // stored while the history still lacks its entry.
  put(kLastResultKey, json::toText(result));
  records.insert(records.begin(), record(result));
  // With 10 entries stored, the insertion makes 11 and the cut drops the last, which is the
  // oldest.
  if (records.size() > kMaxRecords) records.resize(kMaxRecords);
  put(kRecordsKey, json::toText(records));
}

HealthCheckRecord PathScoutStore::record(const HealthCheckResult& result) {
  HealthCheckRecord r;
  r.checkedAt = result.checkedAt;
  r.score = result.score;
  r.status = status(result);
  // Counts issue groups, not the findings inside them; an unset list counts as 0.
  r.issueCount = result.issues ? static_cast<int32_t>(result.issues->size()) : 0;
  r.articleCount = result.articleCount;
  r.publishedArticleCount = result.publishedArticleCount;
  r.crawledPageCount = result.crawledPageCount;
  r.crawlFailedPageCount = result.crawlFailedPageCount;
  r.brokenLinkCount = result.brokenLinkCount;
  r.seoIssueCount = result.seoIssueCount;
  r.routeIssueCount = result.routeIssueCount;
  r.siteConfigIssueCount = result.siteConfigIssueCount;
  r.publicOutputIssueCount = result.publicOutputIssueCount;
  r.standardDistributionIssueCount = result.standardDistributionIssueCount;
  r.databaseFragmentLabel = result.databaseFragmentLabel;
  return r;
}

}  // namespace nivra::pathscout
