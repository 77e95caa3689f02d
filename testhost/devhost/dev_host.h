// The development host: runs the plug-in programs, each against a TestHost of its
// own, and serves their pages to a browser on http://127.0.0.1:PORT.
//
// Routes of the host itself (GET and HEAD, or POST where they change something;
// another method is answered 405 with an Allow header):
//   /                          the programs, with links to the pages that exist
//   /runtime-scheduler         the scheduled capabilities with their schedules
//   /_blog/...                 the sample blog (pages and API) the programs read
//   /upload (POST)             takes a file (multipart or raw body) and answers
//                              {"success":true,"url":"/upload/files/<name>","data":{"url":...}}
//   /upload/files/<name>       such a file
//   /_host/programs            the programs as JSON
//   /_host/<shortName>/<view>  packets (?limit=N), settings, notifications, uploads,
//                              fetches, stdout, stderr, process (PLUGIN_PROCESS_QUERY)
//   /_host/<shortName>/capability?key=K (POST)
//                              CAPABILITY_INVOKE, waiting as long as the program
//                              declared the capability may take (else --timeout)
//   /_host/<shortName>/restart (POST)
//                              starts the program again; 303 to /
// Requests to the programs, forwarded whatever their method, waiting --timeout:
//   /<shortName>/...           the program's pages (browser_bridge.h says how a path
//                              becomes an HTTP_METHOD or HTTP_FILE request);
//                              /<shortName> redirects to /<shortName>/
//   any other path             the public pages of a program that declares the path
//                              "/" (tomeweaver's reading pages), else 404
// Every request must name this host in its Host header, and one that may change
// something must not come from another site (request_guard.h).
//
// Each program is started with an instance id of its own (only that process may
// register, testhost/test_host.h). Once it has registered, the host asks it for its
// index page and for the sample blog's public pages (when it serves "/"), so that the
// start page links only to pages that answer.
// The programs' fetches of the sample blog and of uploaded files are answered by the
// host directly; other loopback URLs are fetched over HTTP. Each program's blog folder
// (the BLOG_RUN_TIME path) holds a copy of the sample blog's media, its attached/
// folder, which vaultkeep's site export carries.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testhost/devhost/sample_blog.h"
#include "testhost/test_host.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace nivra::testhost::devhost {

struct ScheduleRow;  // index_page.h

class DevHost {
 public:
  struct Options {
    int port = 8600;                      // 0: an ephemeral port
    std::vector<std::string> programs;    // executables; empty: the known ones in binDir
    std::string binDir;                   // default: the folder of this executable
    std::string fixturesDir;              // default: see defaultFixturesDir()
    std::optional<std::string> dbProperties;
    std::string runType = "BLOG";
    int timeoutSeconds = 300;
    bool keepFiles = false;
    std::chrono::milliseconds registrationWait{15000};
    // Headers added to every page request, as the admin console sets them.
    bool darkMode = false;                // "Dark-Mode: true"
    std::string adminColorPrimary;        // "Admin-Color-Primary", when not empty
  };

  struct ProgramView {
    std::string name;        // the executable's file name
    std::string executable;
    std::string shortName;   // the address prefix
    std::string status;      // "registered", "connecting", "exited (exit status 0)", "skipped"
    std::string note;
    std::string version;
    std::string workDir;
    bool publicRoot = false;
    bool adminPage = false;                 // its index page answered at registration
    std::vector<std::string> publicPages;   // the sample blog's pages it answered
    std::vector<std::string> capabilities;  // the keys it declared
  };

  explicit DevHost(Options options);
  ~DevHost();
  DevHost(const DevHost&) = delete;
  DevHost& operator=(const DevHost&) = delete;

  // Binds the port (exclusively: SO_REUSEADDR, never SO_REUSEPORT), starts the
  // programs and waits for their registration, then serves. IoError when the port
  // cannot be bound ("Port 8600 on 127.0.0.1 is already in use").
  void start();
  void stop();
  int port() const { return port_; }
  std::string baseUrl() const;
  std::vector<ProgramView> programs() const;
  // The TestHost of a program by its prefix; nullptr when there is none.
  TestHost* hostFor(const std::string& shortName);
  // Lines naming the addresses, for the start-up message.
  std::vector<std::string> addressLines() const;

  // The three known programs.
  static const std::vector<std::string>& knownPrograms();
  // <binDir>/devhost-fixtures when it exists, else the source tree's fixtures.
  static std::string defaultFixturesDir(const std::string& binDir);
  static std::string executableDir();

 private:
  struct Program;
  // A request body as read: the raw bytes, or the parts of a multipart form.
  struct Body {
    std::string raw;
    std::vector<std::pair<std::string, std::string>> fields;  // text parts
    std::vector<std::pair<std::string, std::string>> files;   // file name -> content
  };

  void configure(TestHost& host);
  void launch(Program& program);
  // Takes the program's description and looks which of its pages exist.
  void takeRegistration(Program& program, const json::Json& plugin);
  // The browser status of a GET of `below` the program's prefix (the browser's
  // `path`).
  int probe(Program& program, const std::string& below, const std::string& path);
  static bool isHostView(const std::string& view);
  static bool changesState(const std::string& view);
  // The scheduled capabilities of the registered programs and their schedules.
  std::vector<ScheduleRow> scheduleRows();
  // The sample blog's pages the start page links to (those the blog has).
  std::vector<std::pair<std::string, std::string>> blogLinks() const;
  void handle(const httplib::Request& req, httplib::Response& res, const Body& body);
  void forward(Program& program, const std::string& below, const httplib::Request& req,
               httplib::Response& res, const Body& body);
  void hostView(Program& program, const std::string& view, const httplib::Request& req,
                httplib::Response& res, const Body& body);
  void upload(const httplib::Request& req, httplib::Response& res, const Body& body);
  std::optional<HttpFixture> localFetch(const std::string& url) const;
  Program* find(const std::string& shortName);
  Program* publicRoot();
  std::string indexPage() const;

  Options options_;
  SampleBlog blog_;
  std::unique_ptr<httplib::Server> server_;
  std::thread serving_;
  int port_ = 0;
  std::string uploadsDir_;
  std::vector<std::unique_ptr<Program>> programs_;
  mutable std::mutex mu_;
  bool started_ = false;
};

}  // namespace nivra::testhost::devhost
