/*
 * Plays the host's side for a test: a background thread takes the packets sent through the harness
 * one after another, records each and answers it from tables that the test fills. The tables and
 * the record are shared by both threads under one mutex. A reply must be scripted before the
 * request it is meant for is handled.
 */
#include "tomeweaver/arranger/scripted_blog_host.h"

#include "protocol/records/http_records.h"

namespace nivra::tomeweaver::testing {

// thread_ is the last member of the class, so the mutex, the tables and stop_ are built before
// serve() reads them.
ScriptedBlogHost::ScriptedBlogHost(nivra::testing::SessionHarness& harness)
    : harness_(harness), thread_([this] { serve(); }) {}

ScriptedBlogHost::~ScriptedBlogHost() {
  // Must come before the join: serve() checks the flag between packets and would otherwise loop
  // on.
  stop_ = true;
  thread_.join();
}

void ScriptedBlogHost::on(const std::string& action, Reply reply) {
  std::lock_guard lock(mu_);
  replies_[action] = std::move(reply);
}

void ScriptedBlogHost::page(const std::string& url, Page page) {
  std::lock_guard lock(mu_);
  pages_[url] = std::move(page);
}

void ScriptedBlogHost::closeOnFetch(const std::string& url) {
  std::lock_guard lock(mu_);
  closeOnFetch_[url] = true;
}

std::vector<SeenRequest> ScriptedBlogHost::requests() const {
  std::lock_guard lock(mu_);
  return seen_;
}

std::vector<std::string> ScriptedBlogHost::fetchedUrls() const {
  std::vector<std::string> urls;
  // Works on the copy from requests(), which locks mu_ itself; the mutex is not recursive, so it
  // must not be held here.
  for (const SeenRequest& request : requests()) {
    if (request.method == "HTTP_METHOD") urls.push_back(request.url);
  }
  return urls;
}

void ScriptedBlogHost::serve() {
  while (!stop_) {
    std::shared_ptr<MsgPacket> request = harness_.nextSent(50);
    if (request) handle(*request);
  }
}

void ScriptedBlogHost::handle(const MsgPacket& request) {
  SeenRequest seen{request.methodStr, json::parse(request.getDataStr()), ""};
  std::optional<Reply> reply;
  std::optional<Page> fetched;
  bool close = false;
  {
    std::lock_guard lock(mu_);
    if (request.methodStr == "HTTP_METHOD") {
      seen.url = json::fromJson<BaseHttpRequestInfo>(seen.body).accessUrl.value_or("");
      close = closeOnFetch_.contains(seen.url);
      auto at = pages_.find(seen.url);
      fetched = at != pages_.end() ? at->second : Page{404, "no such page"};
    } else {
      auto at = replies_.find(request.methodStr);
      reply = at != replies_.end() ? at->second : Reply::error();
      close = reply->kind == Reply::Kind::CloseSession;
    }
    // Recorded before the answer goes out, so a test that holds the answer also finds its request.
    seen_.push_back(seen);
  }
  if (close) {
    harness_.session().close();
    return;
  }
  if (fetched) {
    HttpResponseInfo response;
    response.statusCode = fetched->statusCode;
    response.responseBody = Bytes(fetched->body.begin(), fetched->body.end());
    harness_.hostSend(MsgPacket(BodyValue::record(response), ContentType::JSON,
                                MsgPacketStatus::RESPONSE_SUCCESS, request.msgId, "HTTP_METHOD"));
    return;
  }
  MsgPacketStatus status = reply->kind == Reply::Kind::Error ? MsgPacketStatus::RESPONSE_ERROR
                                                              : MsgPacketStatus::RESPONSE_SUCCESS;
  harness_.hostSend(MsgPacket(BodyValue::json(reply->body), ContentType::JSON, status,
                              request.msgId, request.methodStr));
}

}  // namespace nivra::tomeweaver::testing
