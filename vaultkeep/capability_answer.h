// Answers a capability request that this build cannot carry out.
#pragma once

#include <memory>
#include <string>

#include "protocol/msg_packet.h"

namespace nivra {
class IOSession;
}

namespace nivra::vaultkeep {

// A CapabilityInvokeResult {"success":false,"errorMessage":"<serviceName> is not
// available yet","data":{}} as RESPONSE_ERROR under the request's method and id.
void answerNotAvailable(IOSession& session, const std::shared_ptr<MsgPacket>& request,
                        const std::string& serviceName);

}  // namespace nivra::vaultkeep
