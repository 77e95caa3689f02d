// How the stand-in host answers one request from a program, and the script a test
// writes to override the usual answers.
//
// An Answer is one of:
//   - standard(): what the host's services normally answer (see HostServices);
//   - reply(...): exactly this status, content type and body, e.g. json(), error(),
//     html() for a wrong content type;
//   - silence(): no answer at all;
// each optionally delayed with after(ms) (the delay never holds up other packets).
//
// A ScriptRule applies to requests of one action name (method), optionally only to
// those whose JSON body matches a predicate, for the next `times` requests or for
// all of them (kAlways). Rules are tried in the order they were added; the first
// that applies is used (and counted). Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codes.h"
#include "protocol/json/json_record.h"
#include "session/base/hex.h"

namespace nivra::testhost {

struct Answer {
  enum class Kind { kStandard, kReply, kSilence };

  Kind kind = Kind::kStandard;
  MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS;
  ContentType contentType = ContentType::JSON;
  Bytes body;
  std::chrono::milliseconds delay{0};

  static Answer standard() { return Answer{}; }
  static Answer silence();
  static Answer reply(MsgPacketStatus status, ContentType type, Bytes body);
  // The JSON text of `body` (HTML-safe, as the host writes JSON).
  static Answer json(const json::Json& body,
                     MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS);
  // RESPONSE_ERROR with a JSON body ({} by default).
  static Answer error(const json::Json& body = json::Json::object());
  static Answer html(const std::string& text,
                     MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS);
  // The same answer, sent `delay` later.
  Answer after(std::chrono::milliseconds d) const;
};

struct ScriptRule {
  static constexpr int kAlways = -1;

  std::string method;
  // Sees the request body parsed as JSON (null when it is not JSON); empty = any.
  std::function<bool(const json::Json& body)> match;
  Answer answer;
  int times = kAlways;
};

class AnswerScript {
 public:
  void add(ScriptRule rule);
  // The answer for a request, when a rule applies (and uses up one of its times).
  std::optional<Answer> take(const std::string& method, const json::Json& body);
  // Drops the rules of one action name, or all rules when `method` is empty.
  void clear(const std::string& method = "");
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::vector<ScriptRule> rules_;
};

}  // namespace nivra::testhost
