// Test support: a program's IOSession connected over real TCP to a host listening
// on 127.0.0.1:port (the stand-in host, say), with a reader thread that plays the
// selector loop and four message handlers, registered with INIT_CONNECT.
//
//   testhost::TestHost host;
//   ConnectedSession program(host.port(), plugin);   // registered when constructed
//   auto info = program.session().getResponseSync<PublicInfo>(..., ActionType::LOAD_PUBLIC_INFO);
//
// Calls that wait for the host must not run on the reader thread; the test's own
// thread is fine. The destructor closes the session and joins the threads.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "session/action_handler.h"
#include "session/io_session.h"
#include "session/records/plugin.h"
#include "session/selector.h"
#include "session/worker_pool.h"

namespace nivra::testing {

class ConnectedSession {
 public:
  // Connects and registers `plugin`; StateError when the host does not answer the
  // registration with success.
  ConnectedSession(int port, const Plugin& plugin, std::shared_ptr<IActionHandler> handler = nullptr);
  ~ConnectedSession();
  ConnectedSession(const ConnectedSession&) = delete;
  ConnectedSession& operator=(const ConnectedSession&) = delete;

  IOSession& session() { return *session_; }

 private:
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<WorkerPool> controlPool_;
  std::shared_ptr<PollSelector> selector_;
  std::shared_ptr<IOSession> session_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
};

}  // namespace nivra::testing
