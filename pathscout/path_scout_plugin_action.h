// The plug-in lifecycle action handed to the client; start, stop, install and
// uninstall need nothing from this program.
#pragma once

#include "session/plugin_parts.h"

namespace nivra::pathscout {

class PathScoutPluginAction : public IPluginAction {};

}  // namespace nivra::pathscout
