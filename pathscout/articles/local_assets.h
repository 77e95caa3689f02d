// Links in articles to the blog's own files, and whether those files are there.
//
// A link is a local file link when it is not blank, does not start (in any case)
// with "http://", "https://", "//", "mailto:", "tel:", "javascript:", "data:", "#",
// "./" or "../", and either starts with "/attached" or starts with "/" and ends in a
// dot and 2 to 8 lower-case letters or digits (".png", ".pdf"). Such a link is missing
// when the static directory holds no such file (or the link leaves the directory).
//
// collectHtmlBrokenLocalAssets reads the HTML as a body fragment and takes, from each
// element matching "[src], a[href]" in document order, "src" when it has one, else
// "href"; collectMarkdownBrokenLocalAssets takes the target of every markdown link or
// image ("[text](target)", "![alt](target "title")"). Each link loses its query and
// fragment (normalizeUrl); each missing one is counted and offered to the samples.
//
// Articles link the same files again and again: the answer for a link is kept for
// the LocalAssets' life (one check), for up to kRemembered distinct links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pathscout/articles/static_files.h"
#include "pathscout/common/samples.h"

namespace nivra::pathscout {

bool shouldCheckAsLocalAsset(std::string_view link);

class LocalAssets {
 public:
  static constexpr size_t kRemembered = 65536;

  explicit LocalAssets(StaticFiles& files) : files_(files) {}

  bool isMissingLocalAsset(std::string_view link);
  // ArgumentError for HTML beyond the parser's limits (html_document.h).
  int64_t collectHtmlBrokenLocalAssets(std::string_view html, SampleSet& samples);
  int64_t collectMarkdownBrokenLocalAssets(std::string_view markdown, SampleSet& samples);

 private:
  bool lookUp(std::string_view link);

  StaticFiles& files_;
  std::unordered_map<std::string, bool> missing_;
};

}  // namespace nivra::pathscout
