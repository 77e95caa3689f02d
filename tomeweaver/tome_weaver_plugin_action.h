// The plug-in lifecycle action handed to the client; start, stop, install and
// uninstall need nothing from this program.
#pragma once

#include "session/plugin_parts.h"

namespace nivra::tomeweaver {

class TomeWeaverPluginAction : public IPluginAction {};

}  // namespace nivra::tomeweaver
