/*
 * Runs the host's side of a session in memory, so tests can drive the real dispatcher and
 * controller. The test thread sends web requests through sendWeb, while one reader thread takes
 * each packet the program emits, records it and, if it is a request, answers it from the
 * configured state. That state and the records share mu_, and changed_ wakes the waiting calls
 * whenever a packet is recorded. Settings, fixtures and scripted answers have to be in place
 * before the web request that needs them is sent.
 */
#include "tomeweaver/testing/host_player.h"

#include "embedded_resources.h"
#include "session/action_type.h"
#include "session/base/id_util.h"
#include "session/base/io_util.h"
#include "session/base/text.h"
#include "session/nio_client.h"
#include "session/render.h"
#include "session/session_attributes.h"
#include "tomeweaver/application.h"

namespace nivra::tomeweaver::testing {
namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The answer repeats the request's id and method, which tie it to the request the program is
// waiting on.
std::shared_ptr<MsgPacket> jsonAnswer(const MsgPacket& request, const json::Json& body,
                                      MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS) {
  return std::make_shared<MsgPacket>(BodyValue::json(body), ContentType::JSON, status,
                                     request.msgId, request.methodStr);
}

}  // namespace

HostPlayer::HostPlayer()
    : harness_(Application::actionHandler(), std::make_shared<SimpleTemplateRender>()) {
  // The resources go in first because startup() builds the plugin description from them.
  installEmbeddedResources();
  SessionAttributes::setControllers(session(), Application::controllers());
  session().setPlugin(NioClient::startup({"9090", "tomeweaver-test"}, {}).plugin);
  publicInfo_ = json::Json{{"title", "Sample blog"}, {"homeUrl", kApiHome}, {"apiHomeUrl", kApiHome}};
  // The thread starts in the body, not in the initializer list: reader_ is declared before mu_,
  // the maps and the other state, so an earlier start could let loop() touch members not yet
  // constructed.
  reader_ = std::thread([this] { loop(); });
}

// The join has to finish before members are destroyed, since the reader uses them until loop()
// sees the flag; destroying a thread that is still joinable would also end the process.
HostPlayer::~HostPlayer() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

void HostPlayer::setSetting(const std::string& key, json::Json value) {
  std::lock_guard<std::mutex> lock(mu_);
  settings_[key] = std::move(value);
}

json::Json HostPlayer::settings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return settings_;
}

void HostPlayer::setSaveMode(SaveMode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  saveMode_ = mode;
}

void HostPlayer::setPublicInfo(json::Json info) {
  std::lock_guard<std::mutex> lock(mu_);
  publicInfo_ = std::move(info);
}

void HostPlayer::setFixture(const std::string& path, int32_t statusCode, const std::string& body) {
  std::lock_guard<std::mutex> lock(mu_);
  fixtures_[std::string(kApiHome) + path] = {statusCode, body};
}

void HostPlayer::loadBlog(const std::string& folder) {
  json::Json routes = json::parse(IOUtil::readFile(folder + "/routes.json"));
  // The lock is held for the whole load, so a fetch arriving meanwhile is answered from the
  // complete blog, not from half of it.
  std::lock_guard<std::mutex> lock(mu_);
  for (const json::Json& route : routes["routes"]) {
    std::string url = std::string(kApiHome) + route["path"].get<std::string>();
    std::pair<int32_t, std::string> answer{route.value("status", 200),
                                           IOUtil::readFile(folder + "/" +
                                                                    route["file"].get<std::string>())};
    // A route with path "/api/article" and query "size=5" is stored under the address ending
    // "/api/article?size=5"; without a query it goes to anyQuery_ under the bare address.
    if (route.contains("query")) {
      fixtures_[url + "?" + route["query"].get<std::string>()] = answer;
    } else {
      anyQuery_[url] = answer;
    }
  }
}

void HostPlayer::scriptNext(const std::string& method, std::shared_ptr<MsgPacket> answer) {
  std::lock_guard<std::mutex> lock(mu_);
  // Answers queue up per method and are used in the order they were added; a null entry takes its
  // turn too and uses up one request.
  scripted_[method].push_back(std::move(answer));
}

HttpRequestInfo HostPlayer::request(const std::string& uri) {
  HttpRequestInfo info;
  info.uri = uri;
  info.httpMethod = HttpMethod::GET;
  // User 1 passes the login check in update(), which refuses an absent id or one below 1; a
  // refusal test has to change this field.
  info.userId = 1;
  info.userName = "admin";
  return info;
}

int32_t HostPlayer::sendWeb(const std::string& method, const HttpRequestInfo& info) {
  int32_t msgId = IdUtil::getInt();
  send(MsgPacket(BodyValue::record(info), ContentType::JSON, MsgPacketStatus::SEND_REQUEST, msgId,
                 method));
  return msgId;
}

std::shared_ptr<MsgPacket> HostPlayer::web(const std::string& method, const HttpRequestInfo& info,
                                           std::chrono::milliseconds timeout) {
  return waitAnswer(sendWeb(method, info), timeout);
}

std::shared_ptr<MsgPacket> HostPlayer::waitAnswer(int32_t msgId, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  // The condition is tested before waiting, so an answer that arrived between sendWeb and this
  // call is returned at once. On timeout the list is still empty and the result is null.
  changed_.wait_for(lock, timeout, [&] { return !answers_[msgId].empty(); });
  auto& list = answers_[msgId];
  return list.empty() ? nullptr : list.front();
}

std::vector<std::shared_ptr<MsgPacket>> HostPlayer::answers(int32_t msgId) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = answers_.find(msgId);
  return it == answers_.end() ? std::vector<std::shared_ptr<MsgPacket>>{} : it->second;
}

std::vector<std::shared_ptr<MsgPacket>> HostPlayer::requests(const std::string& method) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::shared_ptr<MsgPacket>> out;
  for (const auto& p : sent_) {
    // sent_ also holds the program's answers to web requests, which can share the method name, so
    // the status has to be checked as well.
    if (p->status == MsgPacketStatus::SEND_REQUEST && p->methodStr == method) out.push_back(p);
  }
  return out;
}

std::vector<std::string> HostPlayer::fetchedUrls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fetched_;
}

bool HostPlayer::waitForRequests(const std::string& method, size_t count,
                                 std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, timeout, [&] {
    // The count runs from construction, not from this call: after one request has been seen,
    // waiting for the next one takes a count of 2.
    size_t n = 0;
    for (const auto& p : sent_) {
      if (p->status == MsgPacketStatus::SEND_REQUEST && p->methodStr == method) ++n;
    }
    return n >= count;
  });
}

std::vector<std::string> HostPlayer::sequence() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sequence_;
}

void HostPlayer::loop() {
  while (!stop_) {
    // The wait is bounded so that the loop gets back to checking stop_ even when the program sends
    // nothing.
    auto packet = harness_.nextSent(50);
    if (packet) handle(packet);
  }
}

void HostPlayer::handle(const std::shared_ptr<MsgPacket>& packet) {
  if (packet->status != MsgPacketStatus::SEND_REQUEST) {
    std::lock_guard<std::mutex> lock(mu_);
    sent_.push_back(packet);
    sequence_.push_back(packet->methodStr + "<");
    answers_[packet->msgId].push_back(packet);
    changed_.notify_all();
    return;
  }
  // The answer is worked out before the request is recorded, so once waitForRequests reports a
  // SET_WEBSITE, settings() already shows its effect. answerFor takes mu_ itself, so the lock must
  // not be held here.
  std::shared_ptr<MsgPacket> answer = answerFor(*packet);
  {
    std::lock_guard<std::mutex> lock(mu_);
    sent_.push_back(packet);
    sequence_.push_back(packet->methodStr);
    changed_.notify_all();
  }
  // Sending happens after mu_ is released, so a test may see a request recorded before its answer
  // has reached the program.
  if (answer) send(*answer);
}

std::shared_ptr<MsgPacket> HostPlayer::answerFor(const MsgPacket& request) {
  std::lock_guard<std::mutex> lock(mu_);
  auto scripted = scripted_.find(request.methodStr);
  // A scripted answer bypasses the handling below: a scripted SET_WEBSITE stores nothing, and a
  // scripted fetch does not appear in fetchedUrls().
  if (scripted != scripted_.end() && !scripted->second.empty()) {
    std::shared_ptr<MsgPacket> answer = scripted->second.front();
    scripted->second.erase(scripted->second.begin());
    if (!answer) return nullptr;
    // Id and method are set on a copy, which leaves the test's packet untouched and lets the same
    // one be queued several times.
    auto copy = std::make_shared<MsgPacket>(*answer);
    copy->msgId = request.msgId;
    copy->methodStr = request.methodStr;
    return copy;
  }
  json::Json body =
      request.contentType == ContentType::JSON ? json::parse(request.getDataStr()) : json::Json();
  switch (actionTypeValueOf(request.methodStr)) {
    case ActionType::GET_WEBSITE: {
      json::Json values = json::Json::object();
      std::string keys = body.is_object() && body.contains("key") ? body["key"].get<std::string>() : "";
      for (const std::string& key : text::split(keys, ",")) {
        // Keys without a stored value are left out of the answer rather than sent as null.
        if (settings_.contains(key)) values[key] = settings_[key];
      }
      return jsonAnswer(request, values);
    }
    case ActionType::SET_WEBSITE:
      if (saveMode_ == SaveMode::kSilent) return nullptr;
      if (saveMode_ == SaveMode::kRefuse) {
        return jsonAnswer(request, json::Json{{"message", "settings store is read-only"}},
                          MsgPacketStatus::RESPONSE_ERROR);
      }
      for (const auto& [key, value] : body.items()) settings_[key] = value;
      return jsonAnswer(request, json::Json::object());
    case ActionType::LOAD_PUBLIC_INFO: return jsonAnswer(request, publicInfo_);
    case ActionType::REFRESH_CACHE: return jsonAnswer(request, json::Json::object());
    case ActionType::HTTP_METHOD: {
      auto fetch = json::fromJson<BaseHttpRequestInfo>(body);
      std::string url = fetch.accessUrl.value_or("");
      fetched_.push_back(url);
      HttpResponseInfo response;
      const std::pair<int32_t, std::string>* fixture = nullptr;
      // An exact address wins over a route for any query. For the fallback the part from '?' on is
      // cut off; without a '?' find returns npos and substr keeps the whole address.
      if (auto exact = fixtures_.find(url); exact != fixtures_.end()) {
        fixture = &exact->second;
      } else if (auto any = anyQuery_.find(url.substr(0, url.find('?'))); any != anyQuery_.end()) {
        fixture = &any->second;
      }
      if (fixture == nullptr) {
        response.statusCode = 404;
        response.responseBody = bytesOf("no fixture for " + url);
      } else {
        response.statusCode = fixture->first;
        response.responseBody = bytesOf(fixture->second);
      }
      // Even a 404 travels in a RESPONSE_SUCCESS packet: the host did perform the fetch, and the
      // HTTP status is part of the body.
      return std::make_shared<MsgPacket>(BodyValue::record(response), ContentType::JSON,
                                         MsgPacketStatus::RESPONSE_SUCCESS, request.msgId,
                                         request.methodStr);
    }
    default:
      return jsonAnswer(request, json::Json{{"message", "unsupported action " + request.methodStr}},
                        MsgPacketStatus::RESPONSE_ERROR);
  }
}

void HostPlayer::send(MsgPacket packet) {
  // Both the test thread and the reader send, so sends are serialized by a mutex of their own,
  // apart from mu_.
  std::lock_guard<std::mutex> lock(sendMu_);
  harness_.hostSend(std::move(packet));
}

}  // namespace nivra::tomeweaver::testing
