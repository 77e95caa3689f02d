// The short error answer a host request gets when it cannot be handled.
#pragma once

#include <string>
#include <string_view>

#include "protocol/msg_packet.h"

namespace nivra {

class IOSession;

bool sendErrorAnswer(IOSession& session, const MsgPacket& request, const std::string& message,
                     std::string_view page);

}  // namespace nivra
