/*
 * Builds ready-made answers and keeps the ordered list of rules that picks one for a request. The
 * factories start from a default Answer, and json, error and html all end in reply. One mutex
 * guards the list, and take() hands out copies, so a caller's answer outlives its rule.
 */
#include "testhost/answer_script.h"

#include <algorithm>

namespace nivra::testhost {

Answer Answer::silence() {
  Answer a;
  a.kind = Kind::kSilence;
  return a;
}

Answer Answer::reply(MsgPacketStatus status, ContentType type, Bytes body) {
  Answer a;
  a.kind = Kind::kReply;
  a.status = status;
  a.contentType = type;
  a.body = std::move(body);
  return a;
}

Answer Answer::json(const json::Json& body, MsgPacketStatus status) {
  std::string text = json::writeHtmlSafe(body);
  return reply(status, ContentType::JSON, Bytes(text.begin(), text.end()));
}

Answer Answer::error(const json::Json& body) {
  return json(body, MsgPacketStatus::RESPONSE_ERROR);
}

Answer Answer::html(const std::string& text, MsgPacketStatus status) {
  return reply(status, ContentType::HTML, Bytes(text.begin(), text.end()));
}

Answer Answer::after(std::chrono::milliseconds d) const {
  Answer a = *this;
  a.delay = d;
  return a;
}

void AnswerScript::add(ScriptRule rule) {
  std::lock_guard<std::mutex> lock(mu_);
  // take() treats just positive counts as limited, so a stored 0 would answer for ever, like
  // kAlways.
  if (rule.times == 0) return;
  rules_.push_back(std::move(rule));
}

std::optional<Answer> AnswerScript::take(const std::string& method, const json::Json& body) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->method != method) continue;
    if (it->match && !it->match(body)) continue;
    // Copied first, because the erase below destroys the rule.
    Answer answer = it->answer;
    // With times 2 the count goes to 1, then 0 and the rule goes; kAlways (-1) is not counted
    // down.
    if (it->times > 0 && --it->times == 0) rules_.erase(it);
    return answer;
  }
  return std::nullopt;
}

void AnswerScript::clear(const std::string& method) {
  std::lock_guard<std::mutex> lock(mu_);
  if (method.empty()) {
    rules_.clear();
    return;
  }
  rules_.erase(std::remove_if(rules_.begin(), rules_.end(),
                              [&](const ScriptRule& r) { return r.method == method; }),
               rules_.end());
}

size_t AnswerScript::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rules_.size();
}

}  // namespace nivra::testhost
