/*
 * Holds the process properties in one map behind a mutex, filled by explicit sets and by options
 * taken from the command line. When "user.dir" is absent, a lookup asks the system for the working
 * directory and stores the answer, so a later change of directory goes unnoticed until the
 * property is cleared. Environment variables are read separately and do not touch the map.
 */
#include "session/base/system_properties.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace nivra {

namespace {

constexpr std::string_view kUserDir = "user.dir";

struct Table {
  std::mutex mu;
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> values;
};

Table& table() {
  static Table* t = new Table();  // never destroyed: used until the very end
  return *t;
}

std::optional<std::string> currentDirectory() {
  std::string buf(256, '\0');
  while (true) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    // The buffer doubles from 256 bytes while the path does not fit. At exactly 1 MiB it doubles
    // once more, so 2 MiB is the largest size tried.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::optional<std::string> SystemProperties::get(std::string_view name) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.values.find(name);
  if (it != t.values.end()) return it->second;
  if (name == kUserDir) {
    std::optional<std::string> cwd = currentDirectory();
    // A failure is not stored, so the next call tries again.
    if (cwd) t.values.emplace(std::string(kUserDir), *cwd);
    return cwd;
  }
  return std::nullopt;
}

void SystemProperties::set(std::string_view name, std::string_view value) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  t.values.insert_or_assign(std::string(name), std::string(value));
}

void SystemProperties::clear(std::string_view name) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.values.find(name);
  if (it != t.values.end()) t.values.erase(it);
}

std::vector<std::string> SystemProperties::takeOptions(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  for (const std::string& arg : args) {
    std::string_view a(arg);
    // The length test comes first because it protects a[2].
    if (a.size() < 3 || a.substr(0, 2) != "-D" || a[2] == '=') {
      rest.push_back(arg);  // not an option, or one without a name
      continue;
    }
    a.remove_prefix(2);
    // The first "=" divides name from value, so "-Dsp.y=a=b" sets sp.y to "a=b". set takes the
    // non-recursive mutex itself, so this function must not hold it.
    size_t eq = a.find('=');
    if (eq == std::string_view::npos) {
      set(a, "");
    } else {
      set(a.substr(0, eq), a.substr(eq + 1));
    }
  }
  return rest;
}

std::optional<std::string> environmentVariable(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace nivra
