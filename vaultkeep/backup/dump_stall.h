// How long the dump program may write nothing before it is stopped: a dump blocked
// on a table lock would otherwise never end and hold its handler thread for good.
//
// The process property "nivra.vaultkeep.dumpStallSeconds" ("-D" option), else the
// environment variable "VAULTKEEP_DUMP_STALL_SECONDS", else 300. A value that is not a
// positive integer raises ArgumentError "<name> must be a valid integer" / "<name>
// must be greater than zero", naming the source it came from.
#pragma once

#include <cstdint>
#include <string>

namespace nivra::vaultkeep {

class DumpStall {
 public:
  static constexpr const char* kProperty = "nivra.vaultkeep.dumpStallSeconds";
  static constexpr const char* kEnvironment = "VAULTKEEP_DUMP_STALL_SECONDS";
  static constexpr int64_t kDefaultSeconds = 300;

  static int64_t configuredSeconds();
  // "mysqldump wrote nothing for <seconds> s and was stopped"
  static std::string message(int64_t seconds);
};

}  // namespace nivra::vaultkeep
