// TestHost: our stand-in for the blog server a plug-in program connects to.
//
//   TestHost host;                                  // listens on 127.0.0.1, ephemeral port
//   host.launch("build/bin/vaultkeep");             // PROGRAM PORT INSTANCE_ID in a scratch dir
//   auto plugin = host.waitForRegistration(10s);    // the INIT_CONNECT description (JSON)
//   host.services().setSetting("vaultkeep", "backupFilePath", "/tmp/x");
//   host.script("GET_WEBSITE", Answer::error(), 1); // next settings read fails
//   auto page = host.webRequest(info, 10s);         // HTTP_METHOD to the program
//   host.stop();                                    // end the connection, reap the child
//
// Connections: every connection to the port is accepted; the latest one not refused
// is "the" connection that request(), send(), sendRaw() and close() use. Only a
// program of the user the host runs as may register (the owner of the peer's socket,
// peer_uid.h), and after launch() only with the instance id launch() gave it; a
// host whose program a test starts by itself accepts any id. A refused INIT_CONNECT
// is answered RESPONSE_ERROR, logged ("TestHost" logger) and the connection closed;
// nothing is served to a connection before it has registered. Program
// requests are answered by the script (AnswerScript) when a rule applies, else by
// the standard services (HostServices), which keep their state (settings, uploads,
// notifications) across connections.
//
// Records: every packet received and sent, in order (PacketLog), with the time,
// direction, method, msgId, status, content type and body (a copy of a received
// FILE). waitFor() re-checks a predicate whenever something changes.
//
// Files: the host's data directory (private storage, received files, blog folder,
// db.properties) and each launch's scratch working directory are private temporary
// directories removed by the destructor, unless Options::keepFiles is set or the
// environment has NIVRA_TESTHOST_KEEP=1. The destructor also stops a program still
// running (closing the connection, then SIGKILL after a grace period) and reaps it.
//
// Every member is thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/body.h"
#include "protocol/records/http_records.h"
#include "session/base/child_process.h"
#include "session/records/plugin.h"
#include "testhost/answer_script.h"
#include "testhost/change_signal.h"
#include "testhost/host_connection.h"
#include "testhost/host_services.h"
#include "testhost/packet_log.h"

namespace nivra::testhost {

using namespace std::chrono_literals;

class TestHost {
 public:
  struct Options {
    int port = 0;                  // 0: an ephemeral port
    std::string runType = "BLOG";  // the INIT_CONNECT answer
    size_t maxRecords = 0;         // 0: keep every packet
    bool keepFiles = false;
  };

  TestHost();
  explicit TestHost(Options options);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  int port() const { return port_; }
  const std::string& dataDir() const { return dataDir_; }

  // ---- The program ----------------------------------------------------------------
  // Starts `executable PORT INSTANCE_ID extraArgs...` in a fresh scratch directory
  // (its working directory, holding stdout.log and stderr.log), with `env` added to
  // our environment, as a ChildProcess (its own process group, the parent-death
  // signal: launch from a thread that outlives the program). A program still running
  // from an earlier launch is stopped first. From now on only a registration with
  // this instance id is accepted. IoError when it cannot be started.
  void launch(const std::string& executable, const std::string& instanceId = "testhost-instance",
              const std::vector<std::string>& extraArgs = {},
              const std::vector<std::pair<std::string, std::string>>& env = {});
  // The INIT_CONNECT description of the current connection, once it has arrived;
  // after launch(), only of a connection made since (not the earlier program's).
  std::optional<json::Json> waitForRegistration(std::chrono::milliseconds timeout);
  bool running();
  int pid() const;
  std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);
  // The exit status once the program has ended (reaping it), else nothing.
  std::optional<ExitStatus> exitStatus();
  // Closes the connection and waits `grace` for the program to end by itself, then
  // SIGTERM to its process group and another `grace`, then SIGKILL. Nothing when no
  // program was launched.
  std::optional<ExitStatus> stop(std::chrono::milliseconds grace = 5s);
  std::optional<ExitStatus> kill();
  std::string scratchDir() const;  // of the latest launch; "" before one
  std::string programStdout() const;
  std::string programStderr() const;

  // ---- The connection ---------------------------------------------------------------
  bool waitForConnection(std::chrono::milliseconds timeout);
  bool connected() const;
  int connectionCount() const;
  std::string closeReason() const;  // of the current connection
  std::optional<json::Json> registration() const;
  // The same description read as the Plugin record.
  std::optional<Plugin> plugin() const;
  // The settings key of the registered plug-in (its shortName, else its id).
  std::string pluginKey() const;

  // Sends a request with a fresh msgId and waits for the program's answer (nothing
  // on time-out or when the connection ends or there is none).
  std::optional<RecordedPacket> request(const std::string& method, ContentType type,
                                        BodyValue body, std::chrono::milliseconds timeout);
  // An HTTP_METHOD (or HTTP_FILE) request with the given request record.
  std::optional<RecordedPacket> webRequest(const HttpRequestInfo& info,
                                           std::chrono::milliseconds timeout,
                                           const std::string& method = "HTTP_METHOD");
  // A page request like the admin console's: uri, GET, user 1 "admin", `params`.
  std::optional<RecordedPacket> get(
      const std::string& uri, std::chrono::milliseconds timeout,
      const std::vector<std::pair<std::string, std::string>>& params = {});
  // One packet without waiting; returns its msgId. IoError without a connection.
  int32_t send(const std::string& method, ContentType type, BodyValue body,
               MsgPacketStatus status = MsgPacketStatus::SEND_REQUEST,
               std::optional<int32_t> msgId = std::nullopt);
  void sendRaw(const Bytes& bytes);
  void close();
  // Ends the connection with a reset instead of an orderly end.
  void reset();
  // Stops (true) or resumes reading what the program sends: its writes back up.
  void pauseReading(bool paused);

  // ---- Records -----------------------------------------------------------------------
  std::vector<RecordedPacket> packets() const;
  // The records after log position `seq` (see lastSeq()), oldest first.
  std::vector<RecordedPacket> packetsSince(uint64_t seq) const;
  std::vector<RecordedPacket> received(const std::string& method = "") const;
  std::vector<RecordedPacket> sent(const std::string& method = "") const;
  bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
  // The first recorded packet (oldest first) that matches, waiting for it.
  std::optional<RecordedPacket> waitForPacket(
      const std::function<bool(const RecordedPacket&)>& match, std::chrono::milliseconds timeout);
  // The first request of this action name the program sent after log position `after`.
  std::optional<RecordedPacket> waitForRequest(const std::string& method,
                                               std::chrono::milliseconds timeout,
                                               uint64_t after = 0);
  uint64_t lastSeq() const { return log_.lastSeq(); }

  // ---- Answers -------------------------------------------------------------------------
  void script(const std::string& method, Answer answer, int times = ScriptRule::kAlways);
  void script(ScriptRule rule);
  void clearScript(const std::string& method = "");
  HostServices& services() { return services_; }

 private:
  std::shared_ptr<HostConnection> current() const;
  // The newest connection from index `first` on that is not refused; mu_ held.
  std::shared_ptr<HostConnection> latestServedSince(size_t first) const;
  std::optional<std::string> expectedInstanceId() const;
  void acceptLoop();
  Answer respond(HostConnection& connection, const RecordedPacket& request);

  Options options_;
  ChangeSignal signal_;
  PacketLog log_;
  std::string dataDir_;
  std::string filesDir_;
  HostServices services_;
  AnswerScript script_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<HostConnection>> connections_;
  std::unique_ptr<ChildProcess> process_;
  std::optional<std::string> expectedInstanceId_;  // set by launch()
  size_t connectionsBeforeLaunch_ = 0;              // set by launch()
  std::vector<std::string> scratchDirs_;
};

}  // namespace nivra::testhost
