// The MIME type the export's media index gives a file, by its name: the extension
// (from the last "." on, lower-cased) looked up in the content-type table, else the
// endings ".svg", ".webp", ".avif", ".md" and ".json", else
// "application/octet-stream". ".avif" has no row of its own and reaches the endings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nivra::vaultkeep {

std::string toMimeType(std::string_view fileName);
// How many extensions the content-type table maps.
size_t mimeTableSize();

}  // namespace nivra::vaultkeep
