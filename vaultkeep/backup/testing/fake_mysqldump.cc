// A recording stand-in for MySQL's dump program, for tests of how vaultkeep runs it.
//
// Started without arguments (the "is it installed" probe) it exits 0 at once.
// Otherwise it appends one JSON line to $FAKE_MYSQLDUMP_RECORD:
//   {"argv":[...], "pid":N, "optionFile":{"path":..., "type":"fifo"|"file",
//    "mode":"600", "text":...}}   (optionFile only when a --defaults-extra-file
//   argument is given)
// then copies the file $FAKE_MYSQLDUMP_OUTPUT to its standard output (line by line,
// pausing $FAKE_MYSQLDUMP_LINE_PAUSE_MS before each line, when that is set), writes
// $FAKE_MYSQLDUMP_STDERR to its error output, sleeps for good when $FAKE_MYSQLDUMP_HANG
// is set (a dump blocked on a lock), and exits with $FAKE_MYSQLDUMP_EXIT (default 0).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "protocol/json/json_record.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) return 0;
  nivra::json::Json record = nivra::json::Json::object();
  record["argv"] = nivra::json::Json::array();
  record["pid"] = static_cast<int>(::getpid());
  const std::string optionPrefix = "--defaults-extra-file=";
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    record["argv"].push_back(i == 0 ? std::string("mysqldump") : arg);
    if (arg.rfind(optionPrefix, 0) == 0) {
      std::string path = arg.substr(optionPrefix.size());
      struct stat st {};
      char mode[8] = "";
      if (::stat(path.c_str(), &st) == 0) {
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 0777));
      }
      record["optionFile"] = {{"path", path},
                              {"type", S_ISFIFO(st.st_mode) ? "fifo" : "file"},
                              {"mode", mode},
                              {"text", readFile(path)}};
    }
  }
  if (std::string to = env("FAKE_MYSQLDUMP_RECORD"); !to.empty()) {
    // One write of the whole line: a test watching the file never reads half a record.
    std::string line = nivra::json::writePlain(record) + "\n";
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
      ::close(fd);
    }
  }
  if (std::string from = env("FAKE_MYSQLDUMP_OUTPUT"); !from.empty()) {
    std::string output = readFile(from);
    std::string pause = env("FAKE_MYSQLDUMP_LINE_PAUSE_MS");
    if (pause.empty()) {
      std::cout << output;
    } else {
      for (size_t at = 0; at < output.size();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(pause.c_str())));
        size_t end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end + 1;
        std::cout << output.substr(at, end - at) << std::flush;
        at = end;
      }
    }
    std::cout.flush();
  }
  std::cerr << env("FAKE_MYSQLDUMP_STDERR");
  std::cerr.flush();
  if (!env("FAKE_MYSQLDUMP_HANG").empty()) {
    for (;;) ::pause();
  }
  std::string status = env("FAKE_MYSQLDUMP_EXIT");
  return status.empty() ? 0 : std::atoi(status.c_str());
}
