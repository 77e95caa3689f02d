/*
 * Runs a plug-in's life from its embedded description to the end of the process. Start-up gathers
 * the properties, static paths and service declarations into a Plugin; the connection code then
 * builds the worker pools, codec and session, sends the registration and reads packets on the
 * calling thread. A failed connection, a closed session and a signal all lead to exitPlugin, which
 * lets one caller through and holds or turns back the others. The exit hook, shared by the whole
 * process, replaces the real exit in tests.
 */
#include "session/nio_client.h"

#include <csignal>
#include <unistd.h>

#include "protocol/file_receive.h"
#include "protocol/socket_decode.h"
#include "protocol/socket_encode.h"
#include "session/action_handler.h"
#include "session/base/config_kit.h"
#include "session/base/errors.h"
#include "session/base/exit_cleanup.h"
#include "session/base/id_util.h"
#include "session/base/log.h"
#include "session/base/properties.h"
#include "session/base/resources.h"
#include "session/base/system_properties.h"
#include "session/base/termination_signals.h"
#include "session/base/text.h"
#include "session/io_session.h"
#include "session/render.h"
#include "session/selector.h"
#include "session/session_attributes.h"
#include "session/worker_pool.h"

namespace nivra {
namespace {

Logger& logger() {
  static Logger& l = LoggerUtil::getLogger("nivra.session.NioClient");
  return l;
}

// Empty in a normal program. A hook set here changes more than the final exit: connectServer then
// leaves the termination signals alone, and exitPlugin skips the clean-up and returns to its
// caller.
std::function<void(int)>& exitHook() {
  static std::function<void(int)> hook;
  return hook;
}

std::optional<std::string> resourceText(std::string_view path) {
  auto r = Resources::find(path);
  if (!r) return std::nullopt;
  return std::string(*r);
}

// Every text value anywhere inside a JSON value.
void collectTexts(const json::Json& j, std::vector<std::string>& out) {
  if (j.is_string()) {
    out.push_back(j.get<std::string>());
  } else if (j.is_object() || j.is_array()) {
    for (const auto& v : j) collectTexts(v, out);
  }
}

// A manifest is optional: a missing or blank one adds nothing, and a malformed one is logged
// without stopping the start. Paths are added only after the whole text has parsed, so broken JSON
// contributes no entries.
void readAssetManifestStaticPaths(const char* resource, std::vector<std::string>& paths) {
  auto text = resourceText(resource);
  if (!text || text::isBlank(*text)) return;
  try {
    json::Json manifest = json::parse(*text);
    if (!manifest.is_object()) throw ArgumentError("asset manifest is not a JSON object");
    std::vector<std::string> values;
    collectTexts(manifest, values);
    for (const auto& v : values) {
      if (auto p = NioClient::normalizeCacheableStaticPath(v)) addUnique(paths, *p);
    }
  } catch (const std::exception& e) {
    logger().warning(std::string("read asset manifest ") + resource + " error", e);
  }
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return SystemProperties::takeOptions(args);
}

NioClient::NioClient(std::shared_ptr<IConnectHandler> connectHandler,
                     std::shared_ptr<IRenderHandler> renderer)
    : NioClient(std::move(connectHandler), std::move(renderer),
                std::make_shared<ClientActionHandler>()) {}

NioClient::NioClient(std::shared_ptr<IConnectHandler> connectHandler,
                     std::shared_ptr<IRenderHandler> renderer,
                     std::shared_ptr<IActionHandler> actionHandler, ClientOptions options)
    : connectHandler_(std::move(connectHandler)),
      renderer_(std::move(renderer)),
      actionHandler_(std::move(actionHandler)),
      options_(options) {}

NioClient::~NioClient() {
  // The client is going away (tests only): closing its session must not end the
  // process through the close listener.
  destroyed_ = true;
  // Set after destroyed_, so an exitPlugin call that finds exited_ taken by this destructor also
  // sees destroyed_ and returns instead of pausing forever. The close listener fired by
  // session_->close() below depends on that.
  exited_ = true;
  pool_.reset();
  controlPool_.reset();
  if (session_) session_->close();
}

void NioClient::setExitForTests(std::function<void(int)> exitFn) { exitHook() = std::move(exitFn); }

std::vector<std::string> NioClient::commaList(const std::optional<std::string>& value) {
  std::vector<std::string> out;
  if (!value) return out;
  for (const auto& piece : text::split(*value, ",")) {
    std::string t = text::trim(piece);
    if (!t.empty()) addUnique(out, t);
  }
  return out;
}

// Yields a path starting with "/static/", or nothing. For example "./static/js/main.js?v=3" loses
// its query, then the leading ".", and ends as "/static/js/main.js", while "/assets/x.js" is
// turned down.
std::optional<std::string> NioClient::normalizeCacheableStaticPath(
    const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::string p = text::trim(*path);
  if (p.empty()) return std::nullopt;
  // The query and fragment go before the search, so a "/static/" that occurs only inside them
  // cannot match: "/x?u=/static/a" is cut to "/x" and refused.
  if (auto q = p.find('?'); q != std::string::npos) p.resize(q);
  if (auto h = p.find('#'); h != std::string::npos) p.resize(h);
  if (auto s = p.find("/static/"); s != std::string::npos) {
    p = p.substr(s);
  } else if (p.rfind("static/", 0) == 0) {
    p = "/" + p;
  }
  if (p.rfind("/static/", 0) != 0) return std::nullopt;
  return p;
}

// The listed paths are added before those of the two manifests, and a path found in several of
// these sources is kept once. Entries that do not normalise to a static path are dropped silently.
std::vector<std::string> NioClient::readCacheableStaticPaths(const std::optional<std::string>& listed) {
  std::vector<std::string> paths;
  for (const auto& entry : commaList(listed)) {
    if (auto p = normalizeCacheableStaticPath(entry)) addUnique(paths, *p);
  }
  readAssetManifestStaticPaths("/asset-manifest.json", paths);
  readAssetManifestStaticPaths("/templates/asset-manifest.json", paths);
  return paths;
}

// Gives no entry or a single one, even when both declarations are present. A service with either
// declaration must also have its service name set, because it is dereferenced here; startup checks
// that first.
std::vector<PluginCapability> NioClient::readCapabilities(const ServiceClass& service) {
  const auto& capability = service.capability;
  const auto& scheduled = service.scheduledCapability;
  if (!scheduled && !capability) return {};
  if (scheduled && capability && capability->key != scheduled->key) {
    throw StateError("@Capability key must equal @ScheduledCapability key in " + service.name);
  }
  PluginCapability c;
  c.serviceName = service.service->value;
  c.enabled = true;
  // The flags and risk come from the capability declaration when there is one.
  c.riskLevel = capability ? capability->riskLevel : "low";
  c.readOnly = capability && capability->readOnly;
  c.requiresConfirmation = capability && capability->requiresConfirmation;
  // The schedule wins when both exist: with a 30 second capability and a 600 second schedule the
  // result is 600, and the capability's type, label, exposure and channel are not used. Only its
  // risk level and flags, copied above, survive.
  if (scheduled) {
    c.key = scheduled->key;
    c.type = "scheduled";
    c.label = scheduled->label;
    c.description = scheduled->description;
    c.exposure = {"scheduler"};
    c.timeoutSeconds = scheduled->timeoutSeconds;
    c.concurrency = scheduled->concurrency;
    c.defaultCron = scheduled->defaultCron;
    c.timezone = scheduled->timezone;
  } else {
    c.key = capability->key;
    c.type = capability->type;
    c.label = capability->label;
    c.description = capability->description;
    c.exposure = capability->exposure;
    c.timeoutSeconds = capability->timeoutSeconds;
    c.concurrency = capability->concurrency;
    c.channel = capability->channel;
  }
  return {std::move(c)};
}

NioClient::Startup NioClient::startup(const std::vector<std::string>& args,
                                      const std::vector<ServiceClass>& services) {
  Startup s;
  Plugin& plugin = s.plugin;
  auto propertiesText = resourceText("/plugin.properties");
  if (!propertiesText) throw IoError("not found properties file /plugin.properties");
  Properties props = Properties::parse(*propertiesText);
  auto textOf = [&](const char* key) { return props.getOr(key, ""); };
  plugin.version = textOf("version");
  plugin.name = textOf("name");
  plugin.desc = textOf("desc");
  plugin.dependentService = commaList(props.get("dependentService"));
  plugin.paths = commaList(props.get("paths"));
  plugin.actions = commaList(props.get("actions"));
  plugin.cacheableStaticPaths = readCacheableStaticPaths(props.get("cacheableStaticPaths"));
  plugin.shortName = textOf("shortName");
  plugin.author = textOf("author");
  plugin.indexPage = textOf("indexPage");
  plugin.previewImageBase64 = resourceText("/preview-image.base64").value_or("");
  for (const ServiceClass& service : services) {
    // Must come before readCapabilities, which reads the name without checking it.
    if (!service.service) throw StateError("forget add @Service in the Class " + service.name);
    addUnique(plugin.services, service.service->value);
    for (auto& c : readCapabilities(service)) plugin.capabilities.push_back(std::move(c));
  }
  s.port = ConfigKit::getServerPort();
  // The first argument overrides the configured port, and text that is not a number raises rather
  // than falling back. The second is the instance id: {"8081", "abc"} gives port 8081 and id
  // "abc".
  if (!args.empty()) s.port = text::parseInt32OrThrow(args[0]);
  plugin.id = args.size() >= 2 ? args[1] : IdUtil::randomUuid();
  // Done last because the id is settled only just above. Values that are already set are left as
  // they are.
  for (auto& c : plugin.capabilities) {
    if (!c.pluginId) c.pluginId = plugin.id;
    if (!c.pluginName) c.pluginName = plugin.shortName;
  }
  return s;
}

int NioClient::connectServer(const std::vector<std::string>& args,
                             const std::vector<ControllerClass>& controllers,
                             const PluginActionClass& pluginAction,
                             const std::vector<ServiceClass>& services) {
  // A write to a closed socket must never end the process by signal.
  std::signal(SIGPIPE, SIG_IGN);
  // SIGTERM and SIGINT end the program the orderly way, clean-up included.
  if (!exitHook()) TerminationSignals::watch([this](int signo) { exitOnSignal(signo); });
  Logger& log = LoggerUtil::getLogger("nivra.session.NioClient");
  // Files a killed run of a program was receiving from the host.
  for (const std::string& left : FileReceiveState::sweepAbandoned()) {
    log.info("Removed " + left + ", left behind by an earlier run");
  }
  Startup s = startup(args, services);
  return runConnection(s.port, controllers, s.plugin, pluginAction, services);
}

// Blocks the calling thread for as long as the connection is read. Failures are not raised to the
// caller but handed to exitPlugin, so the return statements matter only when that call comes back,
// as it does with an exit hook.
int NioClient::runConnection(int port, const std::vector<ControllerClass>& controllers,
                             const Plugin& plugin, const PluginActionClass& pluginAction,
                             const std::vector<ServiceClass>& services) {
  std::shared_ptr<SocketChannel> channel;
  try {
    channel.reset(SocketChannel::connectLoopback(port));
  } catch (...) {
    exitPlugin(std::current_exception());
    return 0;
  }
  pool_ = std::make_unique<WorkerPool>();
  // Control work has its own small pool with a bounded queue, so it need not wait behind
  // long-running handlers in pool_.
  controlPool_ = std::make_unique<WorkerPool>(1, kControlQueueCapacity);
  WorkerPool* pool = pool_.get();
  std::shared_ptr<IOSession>& session = session_;
  auto selector = std::make_shared<PollSelector>(channel->fd());
  try {
    auto decoder = std::make_shared<SocketDecode>(*pool, *controlPool_,
                                                  SocketPacketMemoryBudget::forConnection());
    auto encoder = std::make_shared<SocketEncode>(*options_.clock, *options_.sleeper);
    session = std::make_shared<IOSession>(channel, selector, decoder, encoder, actionHandler_,
                                          renderer_, *options_.clock, *options_.sleeper);
    // The listener is kept by the session itself, so it holds a plain pointer; a shared_ptr would
    // make the session own itself and never be freed. It is added before any set-up, so an early
    // close is reported too.
    IOSession* closing = session.get();
    session->addCloseListener([this, closing] { exitPlugin(closing->closeCause()); });
    session->setPlugin(plugin);
    SessionAttributes::setControllers(*session, controllers);
    SessionAttributes::setPluginAction(*session, pluginAction);
    SessionAttributes::setServices(*session, services);
    if (connectHandler_) SessionAttributes::setConnectHandler(*session, connectHandler_);
    auto handler = actionHandler_;
    IOSession* raw = session.get();
    // Sent once the attributes are in place. The answer can be decoded only when the loop below
    // runs, so nothing here may wait for it.
    session->sendJsonMsg(BodyValue::record(plugin), "INIT_CONNECT", session->nextMsgId(),
                         MsgPacketStatus::SEND_REQUEST,
                         [handler, raw](const std::shared_ptr<MsgPacket>& answer) {
                           // A program the host does not register must not sit connected.
                           try {
                             if (answer->status != MsgPacketStatus::RESPONSE_SUCCESS) {
                               // Thrown only to reach the catch below, which closes the session
                               // with this error as its cause. The close listener then passes it
                               // to exitPlugin; a failure in initConnect takes the same way.
                               throw StateError("The host refused the registration (INIT_CONNECT " +
                                                std::string(statusName(answer->status)) + ")");
                             }
                             handler->initConnect(*raw, answer);
                           } catch (...) {
                             raw->close(std::current_exception());
                           }
                         });
  } catch (...) {
    // The channel is closed directly because the session may not have been created when the
    // failure happened.
    channel->close();
    exitPlugin(std::current_exception());
    return 0;
  }

  SelectorThread::markCurrent();
  SocketDecode* decoder = SessionAttributes::decoder(*session);
  try {
    while (selector->isOpen()) {
      // A wait that ends with nothing to read goes back to the isOpen test, which is how a closed
      // selector ends the loop without an exception.
      if (!selector->waitReadable(-1)) continue;
      if (decoder == nullptr) throw StateError("socketDecode is null");
      // One whole packet per readiness; a partial packet is looked at again as soon as
      // more bytes are readable, at the latest after 20 ms.
      while (!decoder->doDecode(*session)) selector->waitReadable(20);
    }
  } catch (...) {
    // A session closed for a reason of its own (a refused registration, ...) ends the
    // reading too: the end is reported with that reason, not as a plain close.
    std::exception_ptr cause = session->closeCause();
    exitPlugin(cause ? cause : std::current_exception());
  }
  channel->close();
  return 0;
}

void NioClient::exitOnSignal(int signo) {
  logger().info(std::string("Plugin stopping on ") + TerminationSignals::name(signo));
  // No error means a plain end, so the usual closing message follows the signal's own line.
  exitPlugin(nullptr);
}

void NioClient::exitPlugin(std::exception_ptr error) {
  bool expected = false;
  // Several threads can get here for one ending: after a refused registration the close listener
  // calls in, and so may the reading loop. The exchange lets exactly one through, so the end is
  // logged once and the clean-up is not run twice.
  if (!exited_.compare_exchange_strong(expected, true)) {
    // Another thread is ending the process (its clean-up may take a while): this one
    // must not go on, least of all return from main and run static destructors
    // under live threads.
    if (!exitHook() && !destroyed_) {
      for (;;) ::pause();
    }
    return;
  }
  bool plainEnd = !error;
  if (error) {
    try {
      // Rethrowing is the way to learn the type behind an exception_ptr. A closed session counts
      // as a normal end and is not logged as severe.
      std::rethrow_exception(error);
    } catch (const SocketSessionClosedException&) {
      plainEnd = true;
    } catch (const std::exception& e) {
      logger().severe("", e);
    } catch (...) {
      logger().severe("");
    }
  }
  if (plainEnd) logger().info("Plugin session closed");
  LoggerUtil::flush();
  // With a hook the clean-up below is skipped and control returns to the caller, so code after an
  // exitPlugin call does run in tests.
  if (exitHook()) {
    exitHook()(0);
    return;
  }
  // Whatever work left behind (received files, a running dump, secrets on disk) is
  // undone before the process ends, within a bounded time.
  if (!ExitCleanup::runAll(kCleanupLimit)) {
    logger().warning("Clean-up did not finish within " + std::to_string(kCleanupLimit.count()) +
                     " ms");
  }
  // Flushed a second time because the clean-up may have logged since, and _exit runs no
  // destructors or exit handlers that could write it out.
  LoggerUtil::flush();
  // No destructor may run while handler threads still work.
  ::_exit(0);
}

}  // namespace nivra
