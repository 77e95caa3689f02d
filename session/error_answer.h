// The short error answer of a host request, for a request the program could not
// serve (its body could not be read, its operation raised, no handler was free).
// The answer's form follows the request's action:
//
//   HTTP_METHOD        a web request (not the probe)   `page` as HTML
//   HTTP_FILE                                          an empty BYTE body
//   SERVICE                                            "{}" as JSON
//   CAPABILITY_INVOKE                                  CapabilityInvokeResult: success
//                                                      false, errorMessage `message`
//
// always with RESPONSE_ERROR, the request's method name and message id. Nothing
// is sent for an answer, the probe, an unknown method name or any other action
// (those the dispatcher never answers). Only the request's header fields are read:
// a request whose body was never kept works the same.
#pragma once

#include <string>
#include <string_view>

#include "protocol/msg_packet.h"

namespace nivra {

class IOSession;

// Whether `request` gets an error answer at all (see above).
bool hasErrorAnswer(const MsgPacket& request);

// Sends the error answer; true when it went to the connection, false when the
// request has none or the session refused the send.
bool sendErrorAnswer(IOSession& session, const MsgPacket& request, const std::string& message,
                     std::string_view page);

}  // namespace nivra
