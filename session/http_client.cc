#include "session/http_client.h"

#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/io_session.h"

namespace nivra {

std::optional<HttpResponseInfo> HttpClientUtils::sendHttpRequest(
    const BaseHttpRequestInfo& request, IOSession& session, std::chrono::milliseconds timeout) {
  int32_t msgId = session.nextMsgId();
  // A refused send leaves no pending entry: the wait below then ends at once.
  session.sendMsg(ContentType::JSON, BodyValue::record(request),
                  std::string(actionName(ActionType::HTTP_METHOD)), msgId,
                  MsgPacketStatus::SEND_REQUEST);
  std::unique_ptr<ResponseLease> lease = session.getResponseLeaseByMsgId(msgId, timeout.count());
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
  std::optional<HttpResponseInfo> response = sendHttpRequest(getRequest(url, headers), session, timeout);
  if (!response) throw IoError("Response is null");
  Bytes body = response->responseBody ? std::move(*response->responseBody) : Bytes{};
  if (response->statusCode != 200) {
    throw IoError("Error send http request, status code:" + std::to_string(response->statusCode) +
                  " body => " + bodyText(body));
  }
  return body;
}

std::string HttpClientUtils::bodyText(const Bytes& body) {
  return text::sanitizeUtf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace nivra
