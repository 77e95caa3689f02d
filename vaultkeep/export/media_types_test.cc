/*
 * Pins the type given to a range of names and the size of the table behind it, using the two
 * public functions alone; no file is needed, since only the name is looked at.
 */
#include "vaultkeep/export/media_types.h"

#include <gtest/gtest.h>

namespace nivra::vaultkeep {
namespace {

TEST(MediaTypes, ByExtensionThenByEnding) {
  struct Case {
    const char* name;
    const char* mime;
  };
  // Mixed case, several dots, no dot, a dot at the end and a dot at the start are all covered.
  // ".hidden" is treated as one unknown extension, not as a name without one.
  const Case cases[] = {
      {"photo.jpg", "image/jpeg"},     {"photo.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},        {"a.jpe", "image/jpeg"},
      {"a.jfif", "image/jpeg"},        {"a.png", "image/png"},
      {"a.gif", "image/gif"},          {"index.HTML", "text/html"},
      {"a.htm", "text/html"},          {"site.css", "text/css"},
      {"notes.txt", "text/plain"},     {"doc.pdf", "application/pdf"},
      {"all.zip", "application/zip"},  {"feed.xml", "application/xml"},
      {"data.json", "application/json"}, {"song.mp3", "audio/mpeg"},
      {"clip.mp4", "video/mp4"},       {"logo.svg", "image/svg+xml"},
      {"logo.svgz", "image/svg+xml"},  {"README.md", "text/markdown"},
      {"a.markdown", "text/markdown"}, {"a.webp", "image/webp"},
      {"b.avif", "image/avif"},        {"B.AVIF", "image/avif"},
      {"README", "application/octet-stream"}, {"archive.unknownext", "application/octet-stream"},
      {"trailing.", "application/octet-stream"}, {".hidden", "application/octet-stream"},
      {"two.tar.gz", "application/gzip"},
  };
  for (const Case& c : cases) EXPECT_EQ(toMimeType(c.name), c.mime) << c.name;
}

// Fails when a row is added or dropped, so the number must be changed together with the table.
TEST(MediaTypes, TheTableHolds83Types) { EXPECT_EQ(mimeTableSize(), 83u); }

}  // namespace
}  // namespace nivra::vaultkeep
