/*
 * Names the scratch databases of restore drills, recognises old ones and drops them. Building a
 * name and testing it use the same prefix and hexadecimal length, so the two must change together.
 * The clean-up asks the server for candidates with a loose pattern, lets the stale rule decide on
 * each, and only then drops those it accepted. The time comes from the caller, and no state is
 * kept between calls.
 */
#include "vaultkeep/restore/scratch_databases.h"

#include <cstring>

#include "dataaccess/driver.h"
#include "session/base/id_util.h"
#include "session/base/text.h"

namespace nivra::vaultkeep {
namespace {

constexpr size_t kTimeDigits = 13;
constexpr size_t kHexDigits = 12;

// Has no bounds check: the caller must have made sure that from + count lies within the string.
bool allOf(const std::string& s, size_t from, size_t count, bool (*ok)(char)) {
  for (size_t i = from; i < from + count; ++i) {
    if (!ok(s[i])) return false;
  }
  return true;
}

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
bool lowerHex(char c) { return asciiDigit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string ScratchDatabases::newName(int64_t createdAtMillis) {
  // The ninth character of a UUID is a dash; left in, it would make the name fail the form check
  // and the database would never be cleaned up.
  std::string uuid = text::replaceAll(IdUtil::randomUuid(), "-", "");
  // The time isn't padded, so it must have 13 digits for the stale rule to recognise the name.
  return kPrefix + std::to_string(createdAtMillis) + "_" + uuid.substr(0, kHexDigits);
}

bool ScratchDatabases::isStaleTemporaryDatabase(const std::optional<std::string>& name,
                                                int64_t nowMillis) {
  // ^nivra_restore_drill_(\d{13})_([0-9a-f]{12})$
  const size_t prefix = std::strlen(kPrefix);
  // Fixing the length at 46 first keeps the offsets below within the string: digits at 20 to 32,
  // the underscore at 33, hexadecimal digits at 34 to 45.
  if (!name || name->size() != prefix + kTimeDigits + 1 + kHexDigits) return false;
  const std::string& n = *name;
  if (n.compare(0, prefix, kPrefix) != 0 || !allOf(n, prefix, kTimeDigits, asciiDigit) ||
      n[prefix + kTimeDigits] != '_' || !allOf(n, prefix + kTimeDigits + 1, kHexDigits, lowerHex)) {
    return false;
  }
  std::optional<int64_t> created = text::parseInt64(std::string_view(n).substr(prefix, kTimeDigits));
  if (!created || *created < 0) return false;
  // Strictly more: a difference of 86400000 is kept and 86400001 is stale. A creation time in the
  // future gives a negative difference and is kept.
  return nowMillis - *created > kStaleAfterMillis;
}

std::vector<std::string> ScratchDatabases::cleanupStaleDatabases(dao::DriverConnection& connection,
                                                                 int64_t nowMillis) {
  std::vector<std::string> stale;
  // An underscore in LIKE matches any one character, so the server may return names without the
  // real prefix; the stale rule below makes the decision.
  for (const dao::Row& row :
       connection.query("SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE ?",
                        {dao::Value(std::string(kPrefix) + "%")}, SIZE_MAX)) {
    const std::string* name = row.value(0).get<std::string>();
    if (name && isStaleTemporaryDatabase(*name, nowMillis)) stale.push_back(*name);
  }
  // Another drill may have dropped the same database since the query, hence IF EXISTS. An error in
  // one drop ends the loop, leaving the later names in place.
  for (const std::string& name : stale) connection.execute("DROP DATABASE IF EXISTS " + quoted(name));
  return stale;
}

std::string ScratchDatabases::quoted(const std::string& name) {
  return "`" + text::replaceAll(name, "`", "``") + "`";
}

}  // namespace nivra::vaultkeep
