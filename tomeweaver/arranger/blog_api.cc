/*
 * Builds the blog API's addresses by plain concatenation, so a trailing slash on the home URL
 * would be doubled, and classifies fetch failures by their message.
 */
#include "tomeweaver/arranger/blog_api.h"

#include "tomeweaver/arranger/arranger_utils.h"

namespace nivra::tomeweaver {

std::string BlogApi::articleListUrl(std::string_view apiHomeUrl) {
  return std::string(apiHomeUrl) + "/api/article?size=50000";
}

std::string BlogApi::publicCacheUrl(std::string_view apiHomeUrl) {
  return std::string(apiHomeUrl) + "/api/cache";
}

std::string BlogApi::articleDetailUrl(std::string_view apiHomeUrl, std::string_view id) {
  return std::string(apiHomeUrl) + "/api/article/detail?id=" + ArrangerUtils::percentEncode(id);
}

bool BlogApi::fetchAnswerError(const IoError& error) {
  // The status code follows the second text, hence the prefix test; both literals must match the
  // host's wording.
  std::string_view message = error.what();
  return message == "Response is null" ||
         message.starts_with("Error send http request, status code:");
}

}  // namespace nivra::tomeweaver
