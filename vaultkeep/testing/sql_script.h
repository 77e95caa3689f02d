// Splits an SQL script into its statements, for loading fixtures through a
// connection that runs one statement at a time.
//
// A statement ends at a ";" outside quotes and comments. Quotes are '...', "..." and
// `...`; inside the first two a backslash escapes the next character, and in all
// three a doubled quote stands for itself. Comments ("-- " or "#" to the end of the
// line, "/* ... */") are dropped between statements but kept inside one; the
// executable comments "/*!...*/" and "/*M!...*/" are statements or parts of one.
// Statements come back trimmed, without their ";"; empty ones are left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nivra::vaultkeep::testing {

std::vector<std::string> splitSqlStatements(std::string_view script);

}  // namespace nivra::vaultkeep::testing
