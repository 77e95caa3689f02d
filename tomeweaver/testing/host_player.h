// Test support: plays the host for a real IOSession running tomeweaver's dispatcher
// (over SessionHarness). One thread reads everything the program sends and answers
// its requests from the state below; the test sends web requests and waits for
// their answers.
//
//   HostPlayer host;                          // session with tomeweaver's parts
//   host.setSetting("mainColor", "#52c41a");
//   host.setFixture("/api/article?size=50000", 200, articleListJson);
//   auto answer = host.web("HTTP_METHOD", host.request("/sort/travel.html"));
//
// Answers: GET_WEBSITE the stored settings of the requested keys; SET_WEBSITE by
// the save mode (accept stores the body, refuse answers RESPONSE_ERROR, silent
// answers nothing); LOAD_PUBLIC_INFO the public information; HTTP_METHOD (a fetch)
// the fixture of its URL (status 404 without one); REFRESH_CACHE {}. A scripted
// answer for a method replaces the usual one for the next request of that method.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/json/json_record.h"
#include "protocol/records/http_records.h"
#include "session/testing/session_harness.h"

namespace nivra::tomeweaver::testing {

class HostPlayer {
 public:
  enum class SaveMode { kAccept, kRefuse, kSilent };
  static constexpr const char* kApiHome = "http://blog.test";

  HostPlayer();
  ~HostPlayer();

  IOSession& session() { return harness_.session(); }

  // ---- state behind the answers
  void setSetting(const std::string& key, json::Json value);
  json::Json settings() const;
  void setSaveMode(SaveMode mode);
  void setPublicInfo(json::Json info);
  // A fetch of kApiHome + `path` answers this HTTP status and body.
  void setFixture(const std::string& path, int32_t statusCode, const std::string& body);
  // The sample blog of a fixture folder (routes.json with path, query?, file,
  // status?): a route with a query answers only that query, one without any query.
  void loadBlog(const std::string& folder);
  // The next request of `method` gets exactly this answer (nothing when `answer`
  // is null: no answer at all).
  void scriptNext(const std::string& method, std::shared_ptr<MsgPacket> answer);

  // ---- web requests
  // A request like the console's: uri, GET, user 1 "admin".
  static HttpRequestInfo request(const std::string& uri);
  // Sends the request under `method` and returns the program's first answer.
  std::shared_ptr<MsgPacket> web(const std::string& method, const HttpRequestInfo& info,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  int32_t sendWeb(const std::string& method, const HttpRequestInfo& info);
  std::shared_ptr<MsgPacket> waitAnswer(int32_t msgId, std::chrono::milliseconds timeout);
  // Every answer the program gave to `msgId` so far.
  std::vector<std::shared_ptr<MsgPacket>> answers(int32_t msgId) const;

  // ---- what the program asked
  std::vector<std::shared_ptr<MsgPacket>> requests(const std::string& method) const;
  std::vector<std::string> fetchedUrls() const;
  // Waits until the program has sent `count` requests of `method`.
  bool waitForRequests(const std::string& method, size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The methods of everything the program sent, in order ("HTTP_METHOD<" marks an
  // answer to a web request).
  std::vector<std::string> sequence() const;

 private:
  void loop();
  void handle(const std::shared_ptr<MsgPacket>& packet);
  std::shared_ptr<MsgPacket> answerFor(const MsgPacket& request);
  void send(MsgPacket packet);

  nivra::testing::SessionHarness harness_;
  std::thread reader_;
  std::atomic<bool> stop_{false};

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::mutex sendMu_;
  json::Json settings_ = json::Json::object();
  SaveMode saveMode_ = SaveMode::kAccept;
  json::Json publicInfo_;
  std::map<std::string, std::pair<int32_t, std::string>> fixtures_;
  std::map<std::string, std::pair<int32_t, std::string>> anyQuery_;
  std::map<std::string, std::vector<std::shared_ptr<MsgPacket>>> scripted_;
  std::vector<std::shared_ptr<MsgPacket>> sent_;
  std::vector<std::string> sequence_;
  std::map<int32_t, std::vector<std::shared_ptr<MsgPacket>>> answers_;
  std::vector<std::string> fetched_;
};

}  // namespace nivra::tomeweaver::testing
