// The database engines the tests run against.
//
// SQLite is always there (a file in a private temporary directory). MariaDB and
// PostgreSQL come from scripts/test-services.sh through NIVRA_TEST_MARIADB_URL /
// _USER / _PASSWORD and NIVRA_TEST_PG_URL / _USER / _PASSWORD; without them the
// engine carries a skip reason and its tests skip with it (NIVRA_SKIP_OR_FAIL:
// under CI=true they fail).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/data_source.h"

namespace nivra::dao::testing {

enum class EngineId { SQLITE, MARIADB, POSTGRESQL };

struct TestEngine {
  EngineId id = EngineId::SQLITE;
  std::string name;  // "SQLite", "MariaDB", "PostgreSQL"
  std::string url;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string skipReason;  // non-empty when the engine is not available
};

// "SQLite", "MariaDB", "PostgreSQL": the engine's name, also used to label
// parameterised tests.
std::string engineName(EngineId id);

// That name as the label of a parameterised test:
//   INSTANTIATE_TEST_SUITE_P(Engines, SomeTest, ::testing::Values(...), EngineLabel{});
struct EngineLabel {
  template <class ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return engineName(info.param);
  }
};

// `dir` must outlive the engine's use (the SQLite file lives there).
TestEngine testEngine(EngineId id, const std::string& dir);

// A source configured the way the programs configure theirs: properties with
// "jdbcUrl", "user", "password", then the pool's URL, user and password set.
std::shared_ptr<DataSourceWrapperImpl> makeSource(const TestEngine& engine, bool showSql = false,
                                                  DataSourceOptions options = {});

// A name no other test (or test process) uses: prefix + pid + counter + random.
std::string uniqueName(std::string_view prefix);

}  // namespace nivra::dao::testing
