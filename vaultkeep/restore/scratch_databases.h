// The restore drill's scratch databases on the blog's server: named
// "nivra_restore_drill_" + the 13-digit creation time in epoch milliseconds + "_" +
// 12 lower-case hexadecimal digits (46 characters), so two drills never share one
// and a drill can tell, by name alone, which ones earlier drills left behind.
//
// The clean-up drops only names of exactly that form whose creation time lies more
// than 24 hours (86,400,000 ms) before `now`: a scratch database 24 hours old or
// younger may belong to a drill still running, and a name of any other form is not
// ours, even when it starts with the prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivra::dao {
class DriverConnection;
}

namespace nivra::vaultkeep {

class ScratchDatabases {
 public:
  static constexpr const char* kPrefix = "nivra_restore_drill_";
  static constexpr int64_t kStaleAfterMillis = 86400000;

  // A fresh name for a database made at `createdAtMillis`.
  static std::string newName(int64_t createdAtMillis);

  // Whether `name` is a scratch database name whose creation time lies more than
  // 24 hours before `nowMillis`.
  static bool isStaleTemporaryDatabase(const std::optional<std::string>& name, int64_t nowMillis);

  // Drops every stale scratch database on the server; returns the names dropped.
  // DbError from the server.
  static std::vector<std::string> cleanupStaleDatabases(dao::DriverConnection& connection,
                                                        int64_t nowMillis);

  // `name` as an identifier: in backquotes, its own backquotes doubled.
  static std::string quoted(const std::string& name);
};

}  // namespace nivra::vaultkeep
