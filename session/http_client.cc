#include "session/http_client.h"

#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/io_session.h"

namespace nivra {

namespace {

std::unique_ptr<ResponseLease> exchange(const BaseHttpRequestInfo& request, IOSession& session,
                                        std::chrono::milliseconds timeout) {
  int32_t msgId = session.nextMsgId();
  // A refused send leaves no pending entry: the wait below then ends at once.
  session.sendMsg(ContentType::JSON, BodyValue::record(request),
                  std::string(actionName(ActionType::HTTP_METHOD)), msgId,
                  MsgPacketStatus::SEND_REQUEST);
  return session.getResponseLeaseByMsgId(msgId, timeout.count());
}

// The host's reason in an error answer ({"message": ...}), or "" when it gives none.
std::string hostReason(const MsgPacket& answer) {
  try {
    json::Json body = json::parse(answer.dataView());
    if (body.is_object() && body.contains("message") && body["message"].is_string()) {
      return body["message"].get<std::string>();
    }
  } catch (const std::exception&) {
    // Not JSON: no reason to give.
  }
  return "";
}

}  // namespace

std::optional<HttpResponseInfo> HttpClientUtils::sendHttpRequest(
    const BaseHttpRequestInfo& request, IOSession& session, std::chrono::milliseconds timeout) {
  std::unique_ptr<ResponseLease> lease = exchange(request, session, timeout);
  if (!lease) return std::nullopt;
  // The lease is closed on every way out (closing never raises).
  return lease->packet()->convertToClass<HttpResponseInfo>();
}

BaseHttpRequestInfo HttpClientUtils::getRequest(const std::string& url,
                                                const std::optional<HttpHeaders>& headers) {
  BaseHttpRequestInfo request;
  request.httpMethod = HttpMethod::GET;
  request.header = headers ? *headers : HttpHeaders{};
  request.accessUrl = url;
  return request;
}

Bytes HttpClientUtils::fetchBody(const std::string& url, const std::optional<HttpHeaders>& headers,
                                 IOSession& session, std::chrono::milliseconds timeout) {
  std::unique_ptr<ResponseLease> lease = exchange(getRequest(url, headers), session, timeout);
  if (!lease) throw IoError("Response is null");
  HttpResponseInfo response = lease->packet()->convertToClass<HttpResponseInfo>();
  // An error answer that is no fetch result at all ({"message": ...}: the host did not
  // fetch, or could not pass the page on) gives the host's reason rather than a
  // status code the host never sent.
  std::string reason = lease->packet()->status == MsgPacketStatus::RESPONSE_ERROR &&
                               response.statusCode != 200
                           ? hostReason(*lease->packet())
                           : std::string();
  lease.reset();
  if (!reason.empty()) {
    throw IoError("Error send http request, the host answered RESPONSE_ERROR: " + reason);
  }
  Bytes body = response.responseBody ? std::move(*response.responseBody) : Bytes{};
  if (response.statusCode != 200) {
    throw IoError("Error send http request, status code:" + std::to_string(response.statusCode) +
                  " body => " + bodyText(body));
  }
  return body;
}

std::string HttpClientUtils::bodyText(const Bytes& body) {
  return text::sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace nivra
