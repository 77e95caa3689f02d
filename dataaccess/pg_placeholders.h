// Maps JDBC "?" placeholders to PostgreSQL's "$1", "$2", ... outside quoted text:
// single-quoted strings (with '' and, in E'...', backslash escapes), double-quoted
// identifiers, dollar-quoted bodies ($$...$$, $tag$...$tag$), -- line comments and
// nested /* */ comments are copied as they are. "??" stands for a literal "?"
// (PostgreSQL's jsonb operators) and becomes "?".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nivra::dao {

struct MappedSql {
  std::string sql;
  size_t placeholders = 0;
};

MappedSql mapPlaceholders(std::string_view sql);

}  // namespace nivra::dao
