// Test helpers for playing the host's end of a SessionHarness: taking the next
// request the session sent and answering it, and the error a call ended with.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <future>
#include <memory>
#include <string>

#include "session/base/errors.h"
#include "session/testing/session_harness.h"

namespace nivra::vaultkeep::testing {

// The next request the session sent. When none came the session is closed, so that
// the call waiting for its answer ends.
inline std::shared_ptr<MsgPacket> takeRequest(nivra::testing::SessionHarness& h) {
  auto packet = h.nextSent();
  if (!packet) {
    ADD_FAILURE() << "the session sent no request";
    h.session().close();
  }
  return packet;
}

// Answers `request` with a JSON body, or with a text body for other content types.
inline void answer(nivra::testing::SessionHarness& h, const MsgPacket& request,
                   const std::string& body,
                   MsgPacketStatus status = MsgPacketStatus::RESPONSE_SUCCESS,
                   ContentType type = ContentType::JSON) {
  BodyValue value = type == ContentType::JSON ? BodyValue::json(json::parse(body))
                                              : BodyValue::text(body);
  h.hostSend(MsgPacket(std::move(value), type, status, request.msgId, request.methodStr));
}

// "" when the call succeeded, else "<kind>: <text>" of the error it raised.
inline std::string errorText(std::future<void>& call) {
  try {
    call.get();
    return "";
  } catch (const Error& e) {
    return std::string(e.kind()) + ": " + e.what();
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace nivra::vaultkeep::testing
