// The plug-in description sent with INIT_CONNECT, its capabilities, and the host's
// INIT_CONNECT body.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra {

// Appends `value` unless the list holds it already (an insertion-ordered set).
void addUnique(std::vector<std::string>& set, const std::string& value);

// Only the exposure list has no absent state, so a fresh capability is written as {"exposure":[]}.
struct PluginCapability {
  std::optional<std::string> pluginId;
  std::optional<std::string> pluginName;
  std::optional<std::string> key;
  std::optional<std::string> serviceName;
  std::optional<std::string> type;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::vector<std::string> exposure;
  std::optional<std::string> riskLevel;
  // Three states: absent is left out of the JSON, while false is written as "readOnly":false. The
  // other optional flags work the same way.
  std::optional<bool> readOnly;
  std::optional<bool> requiresConfirmation;
  std::optional<int32_t> timeoutSeconds;
  std::optional<int32_t> concurrency;
  std::optional<bool> enabled;
  std::optional<bool> legacy;
  std::optional<bool> generated;
  std::optional<std::string> channel;
  std::optional<std::string> defaultCron;
  std::optional<std::string> timezone;
};
// This list also fixes the text of ${_plugin.capabilities} in rendered pages, which is built from
// the same JSON.
NIVRA_RECORD(PluginCapability, pluginId, pluginName, key, serviceName, type, label, description,
             exposure, riskLevel, readOnly, requiresConfirmation, timeoutSeconds, concurrency,
             enabled, legacy, generated, channel, defaultCron, timezone)

// The sets (paths, actions, services, ...) keep insertion order without repeats;
// add to them with addUnique.
struct Plugin {
  std::optional<std::string> id;
  std::optional<std::string> version;
  std::optional<std::string> name;
  // A plain vector does not refuse repeats itself; a direct push_back would bypass the check in
  // addUnique.
  std::vector<std::string> paths;
  std::vector<std::string> actions;
  // When absent, this is left out of the JSON, and its placeholder in a rendered page becomes
  // empty text.
  std::optional<std::string> desc;
  std::optional<std::string> author;
  std::optional<std::string> shortName;
  std::optional<std::string> indexPage;
  std::optional<std::string> previewImageBase64;
  std::vector<std::string> services;
  std::vector<std::string> dependentService;
  std::vector<std::string> cacheableStaticPaths;
  // Holds records, so addUnique, which compares strings, does not apply here.
  std::vector<PluginCapability> capabilities;
};
NIVRA_RECORD(Plugin, id, version, name, paths, actions, desc, author, shortName, indexPage,
             previewImageBase64, services, dependentService, cacheableStaticPaths, capabilities)

struct InitConnectRequest {
  // Absent when the host names no run type; a fresh body is {}.
  std::optional<std::string> runType;
};
NIVRA_RECORD(InitConnectRequest, runType)

}  // namespace nivra
