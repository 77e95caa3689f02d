// Test support: the host's side of a SessionHarness, answering from a script on a
// thread of its own while the test calls the arranger on another. Host actions are
// answered by action name, HTTP fetches by their URL (a fetch without a scripted
// page gets status 404). Every request is recorded.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/json/json_record.h"
#include "session/testing/session_harness.h"

namespace nivra::tomeweaver::testing {

// How the host meets one request.
struct Reply {
  enum class Kind { Answer, Error, CloseSession };
  Kind kind = Kind::Answer;
  json::Json body;  // Answer: the JSON body

  static Reply answer(json::Json body) { return Reply{Kind::Answer, std::move(body)}; }
  static Reply error() { return Reply{Kind::Error, json::Json::object()}; }
  // Ends the session instead of answering: every wait then ends without an answer.
  static Reply closeSession() { return Reply{Kind::CloseSession, json::Json()}; }
};

// A page the host's HTTP fetch returns.
struct Page {
  int32_t statusCode = 200;
  std::string body;
};

struct SeenRequest {
  std::string method;
  json::Json body;
  std::string url;  // HTTP_METHOD only: the accessUrl
};

class ScriptedBlogHost {
 public:
  explicit ScriptedBlogHost(nivra::testing::SessionHarness& harness);
  ~ScriptedBlogHost();
  ScriptedBlogHost(const ScriptedBlogHost&) = delete;
  ScriptedBlogHost& operator=(const ScriptedBlogHost&) = delete;

  void on(const std::string& action, Reply reply);
  void page(const std::string& url, Page page);
  void closeOnFetch(const std::string& url);

  std::vector<SeenRequest> requests() const;
  // The accessUrl of every fetch, in order.
  std::vector<std::string> fetchedUrls() const;

 private:
  void serve();
  void handle(const MsgPacket& request);

  nivra::testing::SessionHarness& harness_;
  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, Page> pages_;
  std::map<std::string, bool> closeOnFetch_;
  std::vector<SeenRequest> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace nivra::tomeweaver::testing
