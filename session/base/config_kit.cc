/*
 * Serves settings from an embedded properties resource that is parsed once and then kept. One
 * mutex covers both the first load and every lookup, so concurrent first callers parse it a single
 * time. A missing or malformed resource becomes an empty set, which leaves callers with their
 * defaults.
 */
#include "session/base/config_kit.h"

#include <mutex>
#include <optional>

#include "session/base/errors.h"
#include "session/base/log.h"
#include "session/base/properties.h"
#include "session/base/resources.h"
#include "session/base/text.h"

namespace nivra {

namespace {

constexpr int kDefaultServerPort = 9090;

struct Config {
  std::mutex mu;
  std::optional<Properties> props;  // set at first use
};

Config& config() {
  static Config* c = new Config();
  return *c;
}

Properties readEmbedded() {
  std::optional<std::string_view> text = Resources::find("/conf.properties");
  if (!text) return Properties();
  try {
    return Properties::parse(*text);
  } catch (const std::exception& e) {
    // A parse error drops the whole file, including valid keys ahead of the bad line.
    LoggerUtil::getLogger("ConfigKit").severe("", e);
    return Properties();
  }
}

std::optional<std::string> lookup(std::string_view key) {
  Config& c = config();
  std::lock_guard<std::mutex> lock(c.mu);
  // An empty set also counts as loaded, so a failed parse is not repeated at each lookup.
  if (!c.props) c.props = readEmbedded();
  return c.props->get(key);
}

}  // namespace

int ConfigKit::getServerPort() {
  std::optional<std::string> port = lookup("server.port");
  if (!port) return kDefaultServerPort;
  return text::parseInt32OrThrow(*port);
}

void ConfigKit::reloadForTests() {
  Config& c = config();
  std::lock_guard<std::mutex> lock(c.mu);
  c.props.reset();
}

}  // namespace nivra
