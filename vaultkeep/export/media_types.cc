/*
 * Turns a file name into a MIME type from its text alone; the file is not opened, so a misleading
 * extension gives a misleading type. The lookup lower-cases everything from the last dot on and
 * scans a constant table, then compares the endings of the whole name, and at last settles for the
 * generic binary type. No state is kept between calls, so their order does not matter.
 */
#include "vaultkeep/export/media_types.h"

#include <string_view>
#include <utility>

#include "session/base/text.h"

namespace nivra::vaultkeep {
namespace {

// Keys carry the leading dot and must be in lower case, because they are compared whole with a
// lower-cased extension: a row ".JPG" would never match. The scan stops at the first equal key, so
// a second row for the same extension would have no effect. Adding or removing a row also changes
// the count that the unit test expects.
constexpr std::pair<std::string_view, std::string_view> kTable[] = {
    // text and the web
    {".htm", "text/html"},
    {".html", "text/html"},
    {".xhtml", "application/xhtml+xml"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".json", "application/json"},
    {".xml", "application/xml"},
    {".rss", "application/rss+xml"},
    {".atom", "application/atom+xml"},
    {".txt", "text/plain"},
    {".csv", "text/csv"},
    {".ics", "text/calendar"},
    {".md", "text/markdown"},
    {".markdown", "text/markdown"},
    {".rtf", "application/rtf"},
    {".wasm", "application/wasm"},
    // images
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".jfif", "image/jpeg"},
    {".png", "image/png"},
    {".apng", "image/apng"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},
    {".svgz", "image/svg+xml"},
    {".webp", "image/webp"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".heic", "image/heic"},
    {".heif", "image/heif"},
    // fonts
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".eot", "application/vnd.ms-fontobject"},
    // audio
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".opus", "audio/opus"},
    {".m4a", "audio/mp4"},
    {".aac", "audio/aac"},
    {".flac", "audio/flac"},
    {".weba", "audio/webm"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    // video
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".webm", "video/webm"},
    {".ogv", "video/ogg"},
    {".mov", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".mkv", "video/x-matroska"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".flv", "video/x-flv"},
    {".wmv", "video/x-ms-wmv"},
    {".3gp", "video/3gpp"},
    // documents
    {".pdf", "application/pdf"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".odt", "application/vnd.oasis.opendocument.text"},
    {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {".odp", "application/vnd.oasis.opendocument.presentation"},
    {".epub", "application/epub+zip"},
    // archives and programs
    {".zip", "application/zip"},
    {".gz", "application/gzip"},
    {".tgz", "application/gzip"},
    {".tar", "application/x-tar"},
    {".bz2", "application/x-bzip2"},
    {".xz", "application/x-xz"},
    {".7z", "application/x-7z-compressed"},
    {".rar", "application/vnd.rar"},
    {".jar", "application/java-archive"},
    {".apk", "application/vnd.android.package-archive"},
    {".sh", "application/x-sh"},
};

bool endsWith(std::string_view s, std::string_view end) {
  // The length is checked first because the subtraction is unsigned: for "md" against ".md", 2 - 3
  // would wrap to a huge position and substr would throw.
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

// Counts rows, that is extensions, not distinct types: ".jpg" and ".jpeg" count as two though both
// give image/jpeg.
size_t mimeTableSize() { return std::size(kTable); }

std::string toMimeType(std::string_view fileName) {
  // Only the last dot counts: "two.tar.gz" gives ".gz" and so application/gzip. A name without a
  // dot skips the table, and "trailing." yields a lone ".", which equals no key.
  size_t dot = fileName.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = text::toLowerAscii(fileName.substr(dot));
    for (const auto& [e, type] : kTable) {
      if (e == ext) return std::string(type);
    }
  }
  // Reached when the table has no row for the extension: "B.AVIF" becomes "b.avif" here and gets
  // image/avif from its ending.
  std::string lower = text::toLowerAscii(fileName);
  if (endsWith(lower, ".svg")) return "image/svg+xml";
  if (endsWith(lower, ".webp")) return "image/webp";
  if (endsWith(lower, ".avif")) return "image/avif";
  if (endsWith(lower, ".md")) return "text/markdown";
  if (endsWith(lower, ".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace nivra::vaultkeep
