// The plug-in lifecycle action handed to the client; start, stop, install and
// uninstall need nothing from this program.
#pragma once

#include "session/plugin_parts.h"

namespace nivra::vaultkeep {

class BackupDbPlugin : public IPluginAction {};

}  // namespace nivra::vaultkeep
