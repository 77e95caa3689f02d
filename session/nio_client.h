// The plug-in client: builds the plug-in description from the embedded files and
// the declared services, takes the port and instance id from the arguments, connects
// to 127.0.0.1, registers with INIT_CONNECT and runs the selector loop on the calling
// thread until the connection ends; then the process exits with status 0.
//
//   int main(int argc, char** argv) {
//     nivra::Resources::install(kEmbedded, kEmbeddedCount);
//     nivra::NioClient client(nullptr, std::make_shared<nivra::SimpleTemplateRender>());
//     return client.connectServer(nivra::programArguments(argc, argv), {controllerClass},
//                                 pluginActionClass, {serviceClasses...});
//   }
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "session/base/clock.h"
#include "session/plugin_parts.h"
#include "session/records/plugin.h"

namespace nivra {

class IActionHandler;
class IOSession;
class IRenderHandler;
class WorkerPool;

// The seams the client hands its session and encoder: the clock and sleeper of every
// wait, time-out, expiry and write deadline (tests hand in fake time).
struct ClientOptions {
  Clock* clock = &Clock::system();
  Sleeper* sleeper = &Sleeper::system();
};

// argv[1..] with the -Dname=value options taken off into the process properties.
std::vector<std::string> programArguments(int argc, char** argv);

class NioClient {
 public:
  NioClient(std::shared_ptr<IConnectHandler> connectHandler,
            std::shared_ptr<IRenderHandler> renderer);
  NioClient(std::shared_ptr<IConnectHandler> connectHandler,
            std::shared_ptr<IRenderHandler> renderer,
            std::shared_ptr<IActionHandler> actionHandler, ClientOptions options = {});
  ~NioClient();

  // Start-up, then the connection; returns only if the process did not exit (tests).
  // Start-up failures raise before anything is connected.
  int connectServer(const std::vector<std::string>& args,
                    const std::vector<ControllerClass>& controllers,
                    const PluginActionClass& pluginAction,
                    const std::vector<ServiceClass>& services = {});

  // The description and address start-up produces (no connection is made).
  struct Startup {
    Plugin plugin;
    int port = 9090;
  };
  static Startup startup(const std::vector<std::string>& args,
                         const std::vector<ServiceClass>& services);
  static std::vector<PluginCapability> readCapabilities(const ServiceClass& service);
  static std::vector<std::string> readCacheableStaticPaths(const std::optional<std::string>& listed);
  static std::optional<std::string> normalizeCacheableStaticPath(const std::optional<std::string>& path);
  // Splits at ",", trims, drops empty pieces and repeats.
  static std::vector<std::string> commaList(const std::optional<std::string>& value);

  // Logs the end ("Plugin session closed", or SEVERE with the error) once, runs the
  // registered clean-up (ExitCleanup, at most kCleanupLimit) and exits 0.
  void exitPlugin(std::exception_ptr error);
  static constexpr std::chrono::milliseconds kCleanupLimit{10000};
  static constexpr size_t kControlQueueCapacity = 64;

  // Tests: do not end the process on exit, just record it.
  static void setExitForTests(std::function<void(int)> exitFn);

 private:
  void exitOnSignal(int signo);
  int runConnection(int port, const std::vector<ControllerClass>& controllers, const Plugin& plugin,
                    const PluginActionClass& pluginAction, const std::vector<ServiceClass>& services);

  // The connection's objects; a program ends with _exit, so they are only destroyed
  // in tests (the pool first, joining its threads, then the session).
  std::shared_ptr<IOSession> session_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<WorkerPool> controlPool_;  // registration, probe, process queries
  std::shared_ptr<IConnectHandler> connectHandler_;
  std::shared_ptr<IRenderHandler> renderer_;
  std::shared_ptr<IActionHandler> actionHandler_;
  ClientOptions options_;
  std::atomic<bool> exited_{false};
  std::atomic<bool> destroyed_{false};  // tests: the client itself is going away
};

}  // namespace nivra
