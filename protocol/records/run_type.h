// Which kind of process this plug-in runs in.
#pragma once

#include "protocol/json/json_record.h"

namespace nivra {

enum class RunType { AGENT, DEV, BLOG };
NIVRA_ENUM(RunType, AGENT, DEV, BLOG)

// The process-wide run type. It starts as DEV exactly when the environment variable
// PLUGIN_RUN_TYPE is "DEV" (read once, at the first use), otherwise as BLOG.
class RunConstants {
 public:
  static RunType runType();
  static void setRunType(RunType type);
  static bool isDev();
};

}  // namespace nivra
