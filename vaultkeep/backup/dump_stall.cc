/*
 * Reads the stall limit through the shared reader for positive settings, and words the error for a
 * dump that exceeded it.
 */
#include "vaultkeep/backup/dump_stall.h"

#include "protocol/socket_limits.h"

namespace nivra::vaultkeep {

int64_t DumpStall::configuredSeconds() {
  return SocketPacketLimits::configuredPositiveLong(kProperty, kEnvironment, kDefaultSeconds);
}

std::string DumpStall::message(int64_t seconds) {
  return "mysqldump wrote nothing for " + std::to_string(seconds) + " s and was stopped";
}

}  // namespace nivra::vaultkeep
