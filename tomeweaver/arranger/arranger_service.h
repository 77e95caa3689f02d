// The arrangement logic of tomeweaver: which categories and articles are selected,
// the admin page's category list, and the data of a public reading page with its
// numbered outline.
//
// Stateless and uncached: every call reads the settings (GET_WEBSITE), the public
// information (LOAD_PUBLIC_INFO, of which only apiHomeUrl is used) and the blog's
// article list again. Host calls wait up to 600 s, blog fetches (BlogApi) 30 s; the
// calling thread is blocked meanwhile, so never call from the selector thread.
//
// An article or category counts as selected when its `arrange_plugin` equals the
// shortName of the session's plug-in description (an absent shortName matches
// nothing), or when its id's text is in the stored id set (ArrangerUtils).
//
// Failures:
//  - the host's errors ("some error", "unSupport response <TYPE>") and malformed
//    JSON (JsonError) propagate unchanged;
//  - no answer to GET_WEBSITE gives the default config; no answer to
//    LOAD_PUBLIC_INFO raises StateError "No public information from the host";
//  - in getArticleCategoryGroups and getWidgetData an I/O failure (IoError, which
//    includes a fetch without answer or with a status other than 200) is raised
//    again as an Error with the same message that carries it as its cause;
//  - missing data (an empty answer, no `data`, no rows) gives empty results.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records/http_records.h"
#include "tomeweaver/arranger/arrange_outline_vo.h"
#include "tomeweaver/arranger/arranger_config.h"
#include "tomeweaver/arranger/arranger_info_response.h"
#include "tomeweaver/arranger/arranger_utils.h"
#include "tomeweaver/arranger/article_category_group.h"
#include "tomeweaver/arranger/blog_api_records.h"
#include "tomeweaver/arranger/standard_response.h"
#include "tomeweaver/arranger/widget_data_entry.h"

namespace nivra {
class IOSession;
}

namespace nivra::tomeweaver {

class ArrangerService {
 public:
  static constexpr const char* kNoPublicInfo = "No public information from the host";

  // ---- settings
  // GET_WEBSITE for WebsiteConfigRequest::arrangerKeys(), normalised; the default
  // config when the host does not answer.
  ArrangerConfig loadConfig(IOSession& session) const;
  // The settings in a GET_WEBSITE answer's body text, normalised; a blank text or
  // JSON null gives the default config. JsonError for malformed text.
  ArrangerConfig parseConfig(std::string_view jsonText) const;
  // A default config when none is given; then an absent styleGlobal becomes "" and
  // an absent mainColor "#007BFF" (an empty one stays empty).
  static ArrangerConfig normalizeConfig(std::optional<ArrangerConfig> config);

  // ---- admin page
  // StandardResponse::success of an ArrangerInfoResponse: the request's dark-mode
  // flag and admin colour, the session's plug-in description, and the settings
  // with `groups` replaced by getArticleCategoryGroups (type and item unchanged).
  StandardResponse getPageData(IOSession& session, const HttpRequestInfo& request) const;
  // One group per category of /api/cache in its order (categories without articles
  // too), each with its articles in list order; when the blog lists no category,
  // one group per distinct article typeAlias in order of first appearance.
  std::vector<ArticleCategoryGroup> getArticleCategoryGroups(IOSession& session,
                                                             const ArrangerConfig& config) const;

  // ---- public page
  // The page of `pagePath` (a path from toActionUri). On a category page
  // ("/sort/<alias>") the first candidate article of the category is shown; on any
  // other page the article whose id is the path without "/" ("/12" -> 12), selected
  // or not. The outline lists the selected articles of the shown article's category
  // (all of them when the category itself is selected), numbered from 1.
  WidgetDataEntry getWidgetData(IOSession& session, const std::string& pagePath,
                                const ArrangerConfig& config) const;

  // ---- blog API
  // All articles, the last row of the answer first; empty when there is no answer
  // body, no data or no rows.
  std::vector<ArticleInfo> getArticles(IOSession& session, const std::string& apiHomeUrl) const;
  // /api/cache; an empty record when there is no answer body or no data.
  PublicCacheData getPublicCache(IOSession& session, const std::string& apiHomeUrl) const;
  // The categories of getPublicCache. An I/O failure underneath the fetch gives an
  // empty list; the fetch's own failures ("Response is null", a status other than
  // 200) and malformed JSON propagate.
  std::vector<ArticleTypeInfo> loadTypes(IOSession& session, const std::string& apiHomeUrl) const;

  // ---- selection
  // One item per article, in the same order, `selected` by isSelectedArticle.
  std::vector<ArticleCategoryItem> toArticleCategoryItems(const std::vector<ArticleInfo>& articles,
                                                          IOSession& session,
                                                          const IdSet& itemSet) const;
  // arrange_plugin names this plug-in, else the article's id text is in the set.
  bool isSelectedArticle(const ArticleInfo& article, IOSession& session,
                         const IdSet& itemSet) const;
  // arrange_plugin names this plug-in, else the category's id text is in the set.
  bool isSelectedType(const ArticleTypeInfo& type, IOSession& session, const IdSet& typeSet) const;
  // A category known only through its articles: false for an empty set; else
  // whether some article of the alias has a typeId whose text is in the set.
  // (An absent alias stands for the articles without one.)
  bool isSelectedType(const std::vector<ArticleInfo>& articles,
                      const std::optional<std::string>& alias, const IdSet& typeSet) const;

  // ---- page helpers
  // The id text of the article to show: on a category page that of the first
  // article of the path's category (none when there is none, or when that article
  // has no id); on any other page the path with every "/" removed.
  std::optional<std::string> getLogId(const std::string& pagePath,
                                      const std::vector<ArticleInfo>& articles) const;
  // The outline of the articles in order: "<n>. <title>", the article's url, and
  // active for the first entry on a category page, else when the url with its first
  // ".html" removed equals the path.
  std::vector<ArrangeOutlineVO> getItems(const std::vector<ArticleInfo>& articles,
                                         const std::string& pagePath) const;
};

}  // namespace nivra::tomeweaver
