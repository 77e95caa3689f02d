/*
 * Joins the stored settings, the host's public information and the blog's HTTP answers into two
 * results: a category tree with selection flags for the admin page, and one article with a
 * numbered outline for the public page. Both paths get apiHomeUrl first, turn the stored type and
 * item values into id sets, and then read the article list, whose reversed order decides the
 * numbering and which article a category page opens with. The file-local helpers take the
 * plug-in's short name as an argument, so a loop over articles asks the session once. The service
 * holds no state, so what one step learns is handed to the next as arguments.
 */
#include "tomeweaver/arranger/arranger_service.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "session/action_type.h"
#include "session/base/errors.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/records/host_records.h"
#include "tomeweaver/arranger/blog_api.h"
#include "tomeweaver/arranger/website_config_request.h"

namespace nivra::tomeweaver {
namespace {

using ShortName = std::optional<std::string>;

// Returns a copy, so the result outlives the shared plug-in description. A missing description and
// a description without a short name give the same absent value.
ShortName shortNameOf(IOSession& session) {
  std::shared_ptr<const Plugin> plugin = session.getPlugin();
  return plugin ? plugin->shortName : std::nullopt;
}

// Whether a record's arrange_plugin names this plug-in.
bool takenOver(const std::optional<std::string>& arrangePlugin, const ShortName& shortName) {
  // Both sides must be present before they are compared. Two absent optionals compare equal, so
  // without these checks a session with no plug-in description would take over the articles that
  // have no arrange_plugin.
  return shortName && arrangePlugin && *arrangePlugin == *shortName;
}

bool articleSelected(const ArticleInfo& article, const ShortName& shortName, const IdSet& itemSet) {
  if (takenOver(article.arrange_plugin, shortName)) return true;
  // An article without an id is looked up by the text "null", so it is selected when the set holds
  // that text.
  return itemSet.contains(ArrangerUtils::idText(article.id));
}

bool typeSelected(const ArticleTypeInfo& type, const ShortName& shortName, const IdSet& typeSet) {
  if (takenOver(type.arrange_plugin, shortName)) return true;
  return typeSet.contains(ArrangerUtils::idText(type.id));
}

std::vector<ArticleCategoryItem> categoryItems(const std::vector<ArticleInfo>& articles,
                                               const ShortName& shortName, const IdSet& itemSet) {
  std::vector<ArticleCategoryItem> items;
  items.reserve(articles.size());
  for (const ArticleInfo& article : articles) {
    ArticleCategoryItem item;
    item.id = article.id;
    item.title = article.title;
    item.alias = article.alias;
    item.url = article.url;
    item.typeAlias = article.typeAlias;
    item.arrange_plugin = article.arrange_plugin;
    // The flag speaks for the article alone. A selected category can therefore hold items that are
    // shown as unselected.
    item.selected = articleSelected(article, shortName, itemSet);
    items.push_back(std::move(item));
  }
  return items;
}

// The articles with a typeAlias grouped by it, in order of first appearance.
struct ArticleGroups {
  // `index` stores positions in this vector, so groups may only be appended. Sorting or erasing
  // them would make find return another alias's articles.
  std::vector<std::pair<std::string, std::vector<ArticleInfo>>> groups;
  std::unordered_map<std::string, size_t> index;

  explicit ArticleGroups(const std::vector<ArticleInfo>& articles) {
    for (const ArticleInfo& article : articles) {
      if (!article.typeAlias) continue;
      // try_emplace does nothing for a known alias; for a new one it stores the position the group
      // is about to get. With the aliases a, b, a: a gets 0, b gets 1, and the third article joins
      // groups[0].
      auto [at, added] = index.try_emplace(*article.typeAlias, groups.size());
      if (added) groups.emplace_back(*article.typeAlias, std::vector<ArticleInfo>{});
      // The article is copied because getArticleCategoryGroups passes a temporary list that is
      // gone once construction ends.
      groups[at->second].second.push_back(article);
    }
  }

  // The pointer leads into `groups` and is valid only while this object lives unchanged. Null
  // means an absent alias or one that no article has.
  const std::vector<ArticleInfo>* find(const std::optional<std::string>& alias) const {
    if (!alias) return nullptr;
    auto at = index.find(*alias);
    return at == index.end() ? nullptr : &groups[at->second].second;
  }
};

// The articles whose typeAlias equals `alias` (absent matching absent) and that are
// selected, either all at once by `categorySelected` or one by one.
std::vector<ArticleInfo> selectedOfCategory(const std::vector<ArticleInfo>& articles,
                                            const std::optional<std::string>& alias,
                                            bool categorySelected, const ShortName& shortName,
                                            const IdSet& itemSet) {
  std::vector<ArticleInfo> chosen;
  for (const ArticleInfo& article : articles) {
    // These are optionals: an absent typeAlias equals an absent alias, but not the empty text that
    // getWidgetData uses on pages outside a category.
    if (article.typeAlias != alias) continue;
    if (categorySelected || articleSelected(article, shortName, itemSet)) chosen.push_back(article);
  }
  return chosen;
}

std::string apiHomeUrlOf(IOSession& session) {
  std::optional<PublicInfo> info =
      HostCalls(session).getResponseSync<PublicInfo>(BodyValue::json(json::Json::object()),
                                                     ActionType::LOAD_PUBLIC_INFO);
  // This is not an IoError, so it passes through ioFailuresAsErrors with its type intact.
  if (!info) throw StateError(ArrangerService::kNoPublicInfo);
  // The addresses are built from it as it is; without one they are relative.
  return info->apiHomeUrl.value_or("");
}

// Runs `work`, raising an I/O failure again as a general error that carries it.
template <class Work>
auto ioFailuresAsErrors(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const IoError& e) {
    // current_exception must be taken inside the handler. It keeps the original exception with its
    // own type, so a caller can rethrow it from cause().
    throw Error(e.what(), std::current_exception());
  }
}

std::string withoutFirstHtml(std::string url) {
  size_t at = url.find(".html");
  // Five is the length of ".html". "/12.html" becomes "/12", "/a.html.html" becomes "/a.html", and
  // a url without it comes back as it was.
  if (at != std::string::npos) url.erase(at, 5);
  return url;
}

}  // namespace

// ---- settings -----------------------------------------------------------------------

ArrangerConfig ArrangerService::loadConfig(IOSession& session) const {
  return normalizeConfig(HostCalls(session).getResponseSync<ArrangerConfig>(
      BodyValue::record(WebsiteConfigRequest::arrangerKeys()), ActionType::GET_WEBSITE));
}

ArrangerConfig ArrangerService::parseConfig(std::string_view jsonText) const {
  return normalizeConfig(json::readRecord<ArrangerConfig>(jsonText));
}

// Applying this twice changes nothing more, so getWidgetData can run it again on settings that
// loadConfig has already treated. The other fields are left alone, and type and item may still be
// JSON null.
ArrangerConfig ArrangerService::normalizeConfig(std::optional<ArrangerConfig> config) {
  ArrangerConfig normal = config ? std::move(*config) : ArrangerConfig{};
  if (!normal.styleGlobal) normal.styleGlobal = std::string();
  if (!normal.mainColor) normal.mainColor = std::string(ArrangerConfig::kDefaultMainColor);
  return normal;
}

// ---- admin page ---------------------------------------------------------------------

StandardResponse ArrangerService::getPageData(IOSession& session,
                                              const HttpRequestInfo& request) const {
  ArrangerConfig config = loadConfig(session);
  // The settings must be loaded first, since the selection flags come from their type and item.
  // The assignment drops whatever groups were stored.
  config.groups = getArticleCategoryGroups(session, config);
  ArrangerInfoResponse info;
  info.dark = request.getDarkMode();
  info.colorPrimary = request.getAdminColorPrimary();
  if (std::shared_ptr<const Plugin> plugin = session.getPlugin()) info.plugin = *plugin;
  info.config = std::move(config);
  return StandardResponse::success(info);
}

std::vector<ArticleCategoryGroup> ArrangerService::getArticleCategoryGroups(
    IOSession& session, const ArrangerConfig& config) const {
  // The lookup of the home address runs inside the wrapper as well, so an I/O failure there
  // surfaces in the same form as one from a blog fetch.
  return ioFailuresAsErrors([&] {
    std::string apiHomeUrl = apiHomeUrlOf(session);
    IdSet typeSet = ArrangerUtils::selectedStringSet(config.type);
    IdSet itemSet = ArrangerUtils::selectedStringSet(config.item);
    ShortName shortName = shortNameOf(session);

    // The articles are fetched before the categories, so a failing list ends the call before the
    // category request is sent.
    ArticleGroups byAlias(getArticles(session, apiHomeUrl));

    std::vector<ArticleCategoryGroup> groups;
    for (const ArticleTypeInfo& type : loadTypes(session, apiHomeUrl)) {
      ArticleCategoryGroup group;
      group.id = type.id;
      group.alias = ArrangerUtils::stringValue(type.alias, "");
      // The alias was set on the line before, so it can be dereferenced. A blank type name falls
      // back to it: alias "food" with the name " " is listed as "food".
      group.name = ArrangerUtils::stringValue(type.typeName, *group.alias);
      group.typeName = group.name;
      group.typeUrl = ArrangerUtils::stringValue(type.url, "");
      group.arrange_plugin = type.arrange_plugin;
      group.selected = typeSelected(type, shortName, typeSet);
      // The lookup uses the alias as the blog sent it, not the "" put into the group. A category
      // without an alias therefore gets no articles, even if some articles have none either.
      if (const std::vector<ArticleInfo>* articles = byAlias.find(type.alias)) {
        group.items = categoryItems(*articles, shortName, itemSet);
      }
      groups.push_back(std::move(group));
    }
    // The fallback below is also reached when loadTypes turned an I/O failure into an empty list.
    if (!groups.empty()) return groups;

    // No categories known: the categories the articles name.
    for (const auto& [alias, articles] : byAlias.groups) {
      // A group is created together with its first article, so front() exists. The list is
      // reversed, so the category's details come from the last row of the blog's answer that has
      // this alias.
      const ArticleInfo& first = articles.front();
      ArticleCategoryGroup group;
      if (first.typeId) group.id = static_cast<int32_t>(*first.typeId);
      group.alias = alias;
      group.name = ArrangerUtils::stringValue(first.typeName, alias);
      group.typeName = group.name;
      group.typeUrl = ArrangerUtils::stringValue(first.typeUrl, "");
      // An article's arrange_plugin speaks for that article only. The group's own stays unset, and
      // its selection rests on the typeId.
      group.selected = typeSet.contains(ArrangerUtils::idText(first.typeId));
      group.items = categoryItems(articles, shortName, itemSet);
      groups.push_back(std::move(group));
    }
    return groups;
  });
}

// ---- public page --------------------------------------------------------------------

WidgetDataEntry ArrangerService::getWidgetData(IOSession& session, const std::string& pagePath,
                                               const ArrangerConfig& config) const {
  return ioFailuresAsErrors([&] {
    ArrangerConfig normal = normalizeConfig(config);
    WidgetDataEntry entry;
    entry.styleGlobal = normal.styleGlobal;
    entry.mainColor = normal.mainColor;
    // Title and content start as empty text, so a page without an article to show still has both
    // fields present.
    entry.title = std::string();
    entry.content = std::string();

    std::string apiHomeUrl = apiHomeUrlOf(session);
    IdSet typeSet = ArrangerUtils::selectedStringSet(normal.type);
    IdSet itemSet = ArrangerUtils::selectedStringSet(normal.item);
    ShortName shortName = shortNameOf(session);
    std::vector<ArticleInfo> articles = getArticles(session, apiHomeUrl);

    bool typePage = ArrangerUtils::isTypePage(pagePath);
    std::optional<std::string> alias =
        typePage ? ArrangerUtils::extractTypeAlias(pagePath) : std::string();
    // On a page outside a category the alias is "", and this result is then not used to pick the
    // candidates.
    bool categorySelected = isSelectedType(articles, alias, typeSet);

    // A category page can only open a selected article. Any other page keeps the full list,
    // because the outline needs the category neighbours of an article that may itself be
    // unselected.
    std::vector<ArticleInfo> candidates =
        typePage ? selectedOfCategory(articles, alias, categorySelected, shortName, itemSet)
                 : articles;

    std::vector<ArticleInfo> working = candidates;
    std::optional<std::string> workingAlias = alias;
    std::optional<std::string> id = getLogId(pagePath, candidates);
    // An empty id names no article: nothing to fetch.
    if (id && !id->empty()) {
      std::optional<ArticleDetailResponse> detail = BlogApi::fetch<ArticleDetailResponse>(
          session, BlogApi::articleDetailUrl(apiHomeUrl, *id));
      if (detail && detail->data) {
        const ArticleDetailInfo& shown = *detail->data;
        entry.title = shown.title;
        entry.content = shown.content;
        // The outline follows the category named in the detail answer, not the page path. For
        // "/12" with a detail in category "t", a selected article of category "u" is dropped here.
        working.clear();
        for (const ArticleInfo& article : candidates) {
          if (article.typeAlias == shown.typeAlias) working.push_back(article);
        }
        workingAlias = shown.typeAlias;
      }
    }

    // Worked out again, because list and alias may have changed since the first check. Reusing
    // categorySelected would judge an article page by the alias "".
    bool workingSelected = isSelectedType(working, workingAlias, typeSet);
    std::vector<ArticleInfo> outline =
        selectedOfCategory(working, workingAlias, workingSelected, shortName, itemSet);
    entry.items = getItems(outline, pagePath);
    return entry;
  });
}

// ---- blog API -----------------------------------------------------------------------

std::vector<ArticleInfo> ArrangerService::getArticles(IOSession& session,
                                                      const std::string& apiHomeUrl) const {
  std::optional<ArticleListResponse> answer =
      BlogApi::fetch<ArticleListResponse>(session, BlogApi::articleListUrl(apiHomeUrl));
  if (!answer || !answer->data) return {};
  std::vector<ArticleInfo> rows = std::move(answer->data->rows);
  // Rows 1, 2, 3 become 3, 2, 1. This order reaches the admin lists, the outline numbers and the
  // choice of the first article.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

PublicCacheData ArrangerService::getPublicCache(IOSession& session,
                                                const std::string& apiHomeUrl) const {
  std::optional<PublicCacheResponse> answer =
      BlogApi::fetch<PublicCacheResponse>(session, BlogApi::publicCacheUrl(apiHomeUrl));
  if (!answer || !answer->data) return PublicCacheData{};
  return std::move(*answer->data);
}

std::vector<ArticleTypeInfo> ArrangerService::loadTypes(IOSession& session,
                                                        const std::string& apiHomeUrl) const {
  try {
    return getPublicCache(session, apiHomeUrl).types;
  } catch (const IoError& e) {
    // An IoError that fetchAnswerError recognises is rethrown as it is. Any other one yields an
    // empty list, and getArticleCategoryGroups then builds the categories from the articles.
    if (BlogApi::fetchAnswerError(e)) throw;
    return {};
  }
}

// ---- selection ----------------------------------------------------------------------

std::vector<ArticleCategoryItem> ArrangerService::toArticleCategoryItems(
    const std::vector<ArticleInfo>& articles, IOSession& session, const IdSet& itemSet) const {
  return categoryItems(articles, shortNameOf(session), itemSet);
}

bool ArrangerService::isSelectedArticle(const ArticleInfo& article, IOSession& session,
                                        const IdSet& itemSet) const {
  // The short name is read from the session at each call. Loops over many articles use
  // articleSelected with a name read once.
  return articleSelected(article, shortNameOf(session), itemSet);
}

bool ArrangerService::isSelectedType(const ArticleTypeInfo& type, IOSession& session,
                                     const IdSet& typeSet) const {
  return typeSelected(type, shortNameOf(session), typeSet);
}

bool ArrangerService::isSelectedType(const std::vector<ArticleInfo>& articles,
                                     const std::optional<std::string>& alias,
                                     const IdSet& typeSet) const {
  // Only saves the scan; an empty set would give false below as well.
  if (typeSet.empty()) return false;
  return std::any_of(articles.begin(), articles.end(), [&](const ArticleInfo& article) {
    // Articles without a typeId are passed over, so a stored "null" selects nothing here, unlike
    // in articleSelected.
    return article.typeAlias == alias && article.typeId &&
           typeSet.contains(std::to_string(*article.typeId));
  });
}

// ---- page helpers -------------------------------------------------------------------

std::optional<std::string> ArrangerService::getLogId(const std::string& pagePath,
                                                     const std::vector<ArticleInfo>& articles) const {
  // "/12" gives "12", "/a/b" gives "ab" and "/" gives an empty text, which getWidgetData treats
  // like no id.
  if (!ArrangerUtils::isTypePage(pagePath)) return text::replaceAll(pagePath, "/", "");
  std::string alias = ArrangerUtils::extractTypeAlias(pagePath);
  for (const ArticleInfo& article : articles) {
    if (article.typeAlias == alias) {
      // The search ends at the first article of the category even when that one has no id; a later
      // article is not tried.
      if (!article.id) return std::nullopt;
      return std::to_string(*article.id);
    }
  }
  return std::nullopt;
}

std::vector<ArrangeOutlineVO> ArrangerService::getItems(const std::vector<ArticleInfo>& articles,
                                                        const std::string& pagePath) const {
  bool typePage = ArrangerUtils::isTypePage(pagePath);
  std::vector<ArrangeOutlineVO> items;
  items.reserve(articles.size());
  for (size_t i = 0; i < articles.size(); ++i) {
    const ArticleInfo& article = articles[i];
    ArrangeOutlineVO item;
    item.url = article.url.value_or("");
    // The number is the place in the given list, not the id: articles 3 and 1 become "1." and
    // "2.".
    item.title = std::to_string(i + 1) + ". " + article.title.value_or("");
    // The first entry of a category page is active because getWidgetData shows that article there.
    // Elsewhere "/12.html" is active for the path "/12".
    item.active = (typePage && i == 0) || withoutFirstHtml(*item.url) == pagePath;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace nivra::tomeweaver
