// Test support: request bodies the program cannot read, and the check that a
// request got its short error answer (session/error_answer.h), shared by the
// dispatcher's tests and the programs' tests against the stand-in host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/codes.h"
#include "session/base/hex.h"

namespace nivra::testing {

struct MalformedBody {
  std::string name;  // what is wrong with it
  Bytes body;        // sent as a JSON body
};

// Bodies that are not a readable web request: broken text, broken JSON, JSON too
// deep, members of the wrong type, no uri, nothing, null, an array, a number out
// of range.
const std::vector<MalformedBody>& malformedRequestBodies();

// The actions whose requests are answered, so get an error answer.
inline constexpr std::string_view kAnsweringActions[] = {"HTTP_METHOD", "HTTP_FILE", "SERVICE",
                                                         "CAPABILITY_INVOKE"};

// Non-fatal failures unless the answer is the error answer of a `method` request
// whose page (web requests only) is `page`.
void expectErrorAnswer(std::string_view method, MsgPacketStatus status, ContentType type,
                       const std::string& body, std::string_view page);

}  // namespace nivra::testing
