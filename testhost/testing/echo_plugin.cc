// The echo program: a minimal plug-in used to test the stand-in host. Started as
// `echo_plugin PORT [INSTANCE_ID]`, it registers with INIT_CONNECT and answers:
//
//   HTTP_METHOD probe (empty BYTE)  an empty BYTE success
//   HTTP_METHOD, by action name (the uri without "/" and ".action"):
//     index        an HTML page naming the uri, method and parameters
//     json         the request record back as JSON, with the run type
//     settingsget  GET_WEBSITE for the parameter "key"; the host's answer as JSON
//     settingsset  SET_WEBSITE of the parameters (first values); the host's answer
//     host         sends the parameter "action" with the JSON parameter "body" to the
//                  host and answers what came back
//     fetch        an HTTP fetch of the parameter "url" through the host
//     download     a FILE answer (HTTP_ATTACHMENT_FILE) holding the parameter
//                  "content" under the name of the parameter "name"
//     bytes        a BYTE answer
//     silent       no answer
//     fail         RESPONSE_ERROR with the not-found page
//     exit         ends the process at once with the parameter "code"
//     anything else: the not-found page, RESPONSE_ERROR
//   HTTP_FILE      /static/app.js and /static/app.css, else an empty BYTE error
//   SERVICE, CAPABILITY_INVOKE   {"echo": <request body>}
//   PLUGIN_PROCESS_QUERY         {"alive": true, "processId": <pid>}
// Environment: ECHO_SHORT_NAME (default "echo"), ECHO_PATHS (comma list),
// ECHO_INSTANCE_ID (registers with this id instead of the one it was given),
// ECHO_SLOW_CAPABILITY_MS (also declares the capability "echo.slow", with the time-out
// ECHO_SLOW_CAPABILITY_TIMEOUT seconds, default 30, which answers after so many ms).
// It exits with status 0 when the host ends the connection.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "protocol/records/http_records.h"
#include "session/base/text.h"
#include "testhost/testing/echo_link.h"

namespace nivra::testhost::echo {
namespace {

constexpr char kNotFound[] = "<html><body><h1>Not Found</h1></body></html>";
std::atomic<bool> gRegistered{false};
std::string gRunType = "unknown";
std::mutex gRunTypeMu;

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

std::string escapeHtml(const std::string& s) {
  return text::replaceAll(text::replaceAll(text::replaceAll(s, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}

std::string param(const HttpRequestInfo& info, const std::string& name,
                  const std::string& fallback = "") {
  if (!info.param) return fallback;
  auto it = info.param->find(name);
  if (it == info.param->end() || it->second.empty()) return fallback;
  return it->second.front();
}

json::Json answerJson(const std::optional<HostAnswer>& a) {
  if (!a) return json::Json{{"answered", false}};
  json::Json body;
  try {
    body = json::parse(a->body);
  } catch (const std::exception&) {
    body = a->body;
  }
  return json::Json{{"answered", true},
                    {"status", std::string(statusName(a->status))},
                    {"contentType", std::string(contentTypeName(a->contentType))},
                    {"body", body}};
}

json::Json plugin(const std::string& instanceId) {
  json::Json capabilities =
      json::Json::array({json::Json{{"pluginId", instanceId},
                                    {"pluginName", envOr("ECHO_SHORT_NAME", "echo")},
                                    {"key", "echo.tick"},
                                    {"serviceName", "echo.tick"},
                                    {"type", "scheduled"},
                                    {"label", "Echo tick"},
                                    {"exposure", json::Json::array({"scheduler"})},
                                    {"enabled", true},
                                    {"defaultCron", "*/5 * * * *"},
                                    {"timezone", "UTC"}}});
  if (std::getenv("ECHO_SLOW_CAPABILITY_MS") != nullptr) {
    capabilities.push_back(json::Json{
        {"pluginId", instanceId},
        {"key", "echo.slow"},
        {"type", "action"},
        {"label", "Echo slowly"},
        {"timeoutSeconds",
         text::parseInt32(envOr("ECHO_SLOW_CAPABILITY_TIMEOUT", "30")).value_or(30)},
        {"enabled", true}});
  }
  json::Json paths = json::Json::array();
  for (const std::string& p : text::split(envOr("ECHO_PATHS", ""), ",")) {
    if (!text::trim(p).empty()) paths.push_back(text::trim(p));
  }
  std::string shortName = envOr("ECHO_SHORT_NAME", "echo");
  return json::Json{
      {"id", instanceId},
      {"version", "1.0.0"},
      {"name", "Echo"},
      {"paths", paths},
      {"actions", json::Json::array()},
      {"desc", "Answers what it is asked"},
      {"author", "tests"},
      {"shortName", shortName},
      {"indexPage", "index"},
      {"services", json::Json::array({"echo.tick"})},
      {"dependentService", json::Json::array()},
      {"cacheableStaticPaths", json::Json::array({"/static/app.js"})},
      {"capabilities", capabilities}};
}

class EchoProgram {
 public:
  explicit EchoProgram(EchoLink*& link) : link_(link) {}

  void handle(const MsgPacket& p) {
    const std::string& m = p.methodStr;
    if (m == "HTTP_METHOD" && p.contentType == ContentType::BYTE && p.dataLength == 0) {
      reply(p, BodyValue::bytes({}), ContentType::BYTE);
    } else if (m == "HTTP_METHOD") {
      web(p);
    } else if (m == "HTTP_FILE") {
      file(p);
    } else if (m == "SERVICE" || m == "CAPABILITY_INVOKE") {
      json::Json body = p.contentType == ContentType::JSON ? json::parse(p.getDataStr()) : json::Json();
      if (m == "CAPABILITY_INVOKE" && body.is_object() && body.value("capabilityKey", "") == "echo.slow") {
        int ms = text::parseInt32(envOr("ECHO_SLOW_CAPABILITY_MS", "0")).value_or(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      }
      reply(p, BodyValue::json(json::Json{{"echo", body}}), ContentType::JSON);
    } else if (m == "PLUGIN_PROCESS_QUERY") {
      reply(p, BodyValue::json(json::Json{{"alive", true}, {"processId", ::getpid()}}),
            ContentType::JSON);
    }
  }

 private:
  void reply(const MsgPacket& p, BodyValue body, ContentType type,
             MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS) {
    link_->send(std::move(body), type, status, p.msgId, p.methodStr);
  }

  void web(const MsgPacket& p) {
    HttpRequestInfo info = json::readRecord<HttpRequestInfo>(p.dataView()).value_or(HttpRequestInfo{});
    std::string uri = info.uri.value_or("");
    std::string action = text::replaceAll(text::replaceAll(uri, "/", ""), ".action", "");
    auto seconds = std::chrono::seconds(10);
    if (action == "index") {
      std::string page = "<html><body><h1>echo</h1><p id=\"uri\">" + escapeHtml(uri) +
                         "</p><p id=\"method\">" +
                         std::string(json::enumName(info.httpMethod.value_or(HttpMethod::GET))) +
                         "</p><pre id=\"params\">" +
                         escapeHtml(info.param ? json::writePlain(json::toJson(*info.param)) : "{}") +
                         "</pre></body></html>";
      reply(p, BodyValue::text(page), ContentType::HTML);
    } else if (action == "json") {
      json::Json out = json::toJson(info);
      if (info.requestBody) out["requestBodyText"] = std::string(info.requestBody->begin(), info.requestBody->end());
      std::lock_guard<std::mutex> lock(gRunTypeMu);
      out["runType"] = gRunType;
      reply(p, BodyValue::json(out), ContentType::JSON);
    } else if (action == "settingsget") {
      auto a = link_->request("GET_WEBSITE", json::Json{{"key", param(info, "key")}}, seconds);
      reply(p, BodyValue::json(answerJson(a)), ContentType::JSON);
    } else if (action == "settingsset") {
      json::Json values = json::Json::object();
      if (info.param) {
        for (const auto& [k, v] : *info.param) {
          if (!v.empty()) values[k] = v.front();
        }
      }
      auto a = link_->request("SET_WEBSITE", values, seconds);
      reply(p, BodyValue::json(answerJson(a)), ContentType::JSON);
    } else if (action == "host") {
      std::string bodyText = param(info, "body", "{}");
      int timeoutMs = text::parseInt32(param(info, "timeoutMs", "5000")).value_or(5000);
      auto a = link_->request(param(info, "action"), json::parse(bodyText),
                              std::chrono::milliseconds(timeoutMs));
      reply(p, BodyValue::json(answerJson(a)), ContentType::JSON);
    } else if (action == "fetch") {
      BaseHttpRequestInfo fetch;
      fetch.accessUrl = param(info, "url");
      fetch.httpMethod = HttpMethod::GET;
      fetch.header = json::StringMap<std::string>{};
      auto a = link_->request("HTTP_METHOD", json::toJson(fetch), seconds);
      json::Json out = answerJson(a);
      if (a) {
        auto response = json::readRecord<HttpResponseInfo>(a->body);
        if (response && response->responseBody) {
          out["statusCode"] = response->statusCode;
          out["text"] = std::string(response->responseBody->begin(), response->responseBody->end());
        }
      }
      reply(p, BodyValue::json(out), ContentType::JSON);
    } else if (action == "download") {
      std::string name = param(info, "name", "echo.txt");
      std::string path = "echo-download-" + std::to_string(p.msgId) + "-" + name;
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << param(info, "content", "hello file");
      }
      std::string dir = "dl-" + std::to_string(p.msgId);
      ::mkdir(dir.c_str(), 0700);
      std::string target = dir + "/" + name;
      std::rename(path.c_str(), target.c_str());
      link_->send(BodyValue::file(target), ContentType::FILE, MsgPacketStatus::RESPONSE_SUCCESS,
                  p.msgId, "HTTP_ATTACHMENT_FILE");
    } else if (action == "bytes") {
      std::string s = "echo-bytes";
      reply(p, BodyValue::bytes(Bytes(s.begin(), s.end())), ContentType::BYTE);
    } else if (action == "silent") {
      // No answer on purpose.
    } else if (action == "exit") {
      std::fflush(nullptr);
      ::_exit(text::parseInt32(param(info, "code", "0")).value_or(0));
    } else {
      reply(p, BodyValue::text(kNotFound), ContentType::HTML, MsgPacketStatus::RESPONSE_ERROR);
    }
  }

  void file(const MsgPacket& p) {
    HttpRequestInfo info = json::readRecord<HttpRequestInfo>(p.dataView()).value_or(HttpRequestInfo{});
    std::string uri = info.uri.value_or("");
    std::string content;
    if (uri == "/static/app.js") content = "console.log('echo');";
    if (uri == "/static/app.css") content = "body { color: #333; }";
    if (content.empty()) {
      reply(p, BodyValue::bytes({}), ContentType::BYTE, MsgPacketStatus::RESPONSE_ERROR);
      return;
    }
    reply(p, BodyValue::bytes(Bytes(content.begin(), content.end())), ContentType::BYTE);
  }

  EchoLink*& link_;
};

int run(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: echo_plugin PORT [INSTANCE_ID]\n";
    return 2;
  }
  int port = text::parseInt32(argv[1]).value_or(0);
  std::string instanceId = envOr("ECHO_INSTANCE_ID", argc >= 3 ? argv[2] : "echo-instance");
  EchoLink* linkPtr = nullptr;
  EchoProgram program(linkPtr);
  EchoLink link(port, [&](const MsgPacket& p) { program.handle(p); });
  linkPtr = &link;
  auto answer = link.request("INIT_CONNECT", plugin(instanceId), std::chrono::seconds(30));
  if (answer) {
    try {
      json::Json body = json::parse(answer->body);
      std::lock_guard<std::mutex> lock(gRunTypeMu);
      gRunType = body.value("runType", std::string("missing"));
    } catch (const std::exception&) {
    }
    gRegistered = true;
  }
  {
    std::lock_guard<std::mutex> lock(gRunTypeMu);
    std::cout << "echo registered runType=" << gRunType << std::endl;
  }
  link.waitClosed();
  std::cout << "echo connection closed" << std::endl;
  return 0;
}

}  // namespace
}  // namespace nivra::testhost::echo

int main(int argc, char** argv) {
  try {
    return nivra::testhost::echo::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "echo failed: " << e.what() << std::endl;
    return 1;
  }
}
