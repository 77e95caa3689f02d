// Who may register with the stand-in host: a program of the user the host runs as
// (the owner of the connection's other end, peer_uid.h) and, when the host started
// the program itself (TestHost::launch), only with the instance id it gave it. Each
// function answers why not, in the words the host logs and answers with, or nothing.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "protocol/json/json_record.h"

namespace nivra::testhost {

// A connection whose other end belongs to another user (or to nobody the kernel
// lists) is not served at all.
std::optional<std::string> peerRefusal(std::optional<uid_t> peerUid, uid_t hostUid);

// An INIT_CONNECT description: a JSON object whose "id" is `instanceId` when one is
// expected (any id otherwise).
std::optional<std::string> registrationRefusal(const json::Json& description,
                                               const std::optional<std::string>& instanceId);

}  // namespace nivra::testhost
