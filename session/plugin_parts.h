// What a program plugs into the framework: controllers (made per web request, web
// actions found by exact name in an explicit table), services and capabilities
// (made per call, with their declarations), the plug-in lifecycle action and the
// connect handler. Nothing is callable unless it is registered here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/msg_packet.h"
#include "protocol/records/http_records.h"

namespace nivra {

// A declaration is enough, as this header only passes and stores references to the session.
class IOSession;

// ---- controllers

class Controller {
 public:
  // The session is held by reference and must outlive the controller; the packet is shared, and
  // the request is the controller's own copy.
  Controller(IOSession& session, std::shared_ptr<MsgPacket> packet, HttpRequestInfo request)
      : session_(session), packet_(std::move(packet)), request_(std::move(request)) {}
  // Controllers are destroyed through a Controller pointer, so this must stay virtual for a
  // subclass's members to be destroyed.
  virtual ~Controller() = default;

 protected:
  IOSession& session_;
  std::shared_ptr<MsgPacket> packet_;
  HttpRequestInfo request_;
};

// Hides the concrete controller type behind a factory and a table of actions. A caller finds the
// action by name, makes an object with create() and passes that object to the action. Both must
// come from the same ControllerClass, since the actions cast without a check.
class ControllerClass {
 public:
  using Factory = std::function<std::unique_ptr<Controller>(
      IOSession&, const std::shared_ptr<MsgPacket>&, const HttpRequestInfo&)>;
  using Action = std::function<void(Controller&)>;

  // ControllerClass::of<BackupController>("BackupController",
  //     {{"index", &BackupController::index}, {"backupNow", &BackupController::backupNow}})
  template <class C>
  static ControllerClass of(std::string name,
                            std::initializer_list<std::pair<std::string, void (C::*)()>> actions) {
    ControllerClass cls;
    cls.name_ = std::move(name);
    // C must derive from Controller and have a constructor that accepts these three arguments.
    cls.factory_ = [](IOSession& s, const std::shared_ptr<MsgPacket>& p, const HttpRequestInfo& r) {
      return std::unique_ptr<Controller>(new C(s, p, r));
    };
    for (const auto& [actionName, member] : actions) {
      // A plain copy, because a structured binding cannot be captured before C++20 and the list's
      // elements do not outlive this call.
      auto m = member;
      // A name listed twice keeps the last member given.
      cls.actions_[actionName] = [m](Controller& c) { (static_cast<C&>(c).*m)(); };
    }
    return cls;
  }

  const std::string& name() const { return name_; }
  // Returns null for an unknown name, and "Index" does not find "index". The pointer refers into
  // actions_, so it must not be used after this object is gone.
  const Action* findAction(const std::string& actionName) const {
    auto it = actions_.find(actionName);
    return it == actions_.end() ? nullptr : &it->second;
  }
  std::unique_ptr<Controller> create(IOSession& s, const std::shared_ptr<MsgPacket>& p,
                                     const HttpRequestInfo& r) const {
    // An object not built by of() has an empty factory_, and this call then throws
    // std::bad_function_call.
    return factory_(s, p, r);
  }

 private:
  std::string name_;
  Factory factory_;
  std::map<std::string, Action, std::less<>> actions_;
};

// ---- services and capabilities

struct ServiceDecl {
  std::string value;
  bool enable = true;
};

// Numbers start at 0 and flags at false, so a declaration needs to set only the fields that
// differ.
struct CapabilityDecl {
  std::string key;
  std::string type;
  std::string label;
  std::string description;
  std::vector<std::string> exposure;
  std::string riskLevel;
  bool readOnly = false;
  bool requiresConfirmation = false;
  int32_t timeoutSeconds = 0;
  int32_t concurrency = 0;
  std::string channel;
};

struct ScheduledCapabilityDecl {
  std::string key;
  std::string label;
  std::string description;
  std::string defaultCron;
  std::string timezone;
  int32_t timeoutSeconds = 0;
  int32_t concurrency = 0;
};

class IPluginService {
 public:
  virtual ~IPluginService() = default;
  // Answers the request itself.
  virtual void handle(IOSession& session, const std::shared_ptr<MsgPacket>& packet) = 0;
};

// One class can carry up to three declarations at once. Only the first must be passed to of(); a
// class with just a capability passes std::nullopt for it.
class ServiceClass {
 public:
  using Factory = std::function<std::unique_ptr<IPluginService>()>;
  std::string name;  // the class's text form in messages
  std::optional<ServiceDecl> service;
  std::optional<CapabilityDecl> capability;
  std::optional<ScheduledCapabilityDecl> scheduledCapability;
  Factory factory;

  template <class S>
  static ServiceClass of(std::string className, std::optional<ServiceDecl> service,
                         std::optional<CapabilityDecl> capability = std::nullopt,
                         std::optional<ScheduledCapabilityDecl> scheduled = std::nullopt) {
    // The values are matched to the fields by position, so reordering the members above means
    // reordering them here. S needs a default constructor, and each factory call makes a new
    // object.
    return ServiceClass{std::move(className), std::move(service), std::move(capability),
                        std::move(scheduled), [] { return std::make_unique<S>(); }};
  }
};

// ---- lifecycle and connect handler

class IPluginAction {
 public:
  virtual ~IPluginAction() = default;
  // The steps have empty bodies, so an action overrides only those it needs.
  virtual void start() {}
  virtual void stop() {}
  virtual void install() {}
  virtual void uninstall() {}
};

struct PluginActionClass {
  std::string name;
  std::function<std::unique_ptr<IPluginAction>()> factory;
  template <class A>
  static PluginActionClass of(std::string className) {
    // A needs a default constructor and must derive from IPluginAction for the pointer to convert.
    return PluginActionClass{std::move(className), [] { return std::make_unique<A>(); }};
  }
};

class IConnectHandler {
 public:
  virtual ~IConnectHandler() = default;
  virtual void handler(IOSession& session) = 0;
};

}  // namespace nivra
