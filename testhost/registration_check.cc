/*
 * Decides from plain values whether a peer or a registration is refused, and returns the reason,
 * or nullopt for acceptance. The functions keep no state and touch no socket, so their answer
 * depends on the arguments alone.
 */
#include "testhost/registration_check.h"

namespace nivra::testhost {

std::optional<std::string> peerRefusal(std::optional<uid_t> peerUid, uid_t hostUid) {
  if (!peerUid) return "the user behind the connection could not be found";
  if (*peerUid != hostUid) {
    return "the connection comes from user " + std::to_string(*peerUid) +
           ", the host runs as user " + std::to_string(hostUid);
  }
  return std::nullopt;
}

std::optional<std::string> registrationRefusal(const json::Json& description,
                                               const std::optional<std::string>& instanceId) {
  if (!description.is_object()) return "the description is not a JSON object";
  // With no expected id even {} passes, but the object check above still applies.
  if (!instanceId) return std::nullopt;
  const auto id = description.find("id");
  if (id == description.end() || !id->is_string()) {
    return "the description has no instance id (expected \"" + *instanceId + "\")";
  }
  if (id->get<std::string>() != *instanceId) {
    return "instance id \"" + id->get<std::string>() + "\" is not the one this host started (\"" +
           *instanceId + "\")";
  }
  return std::nullopt;
}

}  // namespace nivra::testhost
