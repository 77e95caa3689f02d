/*
 * Describes a whole-site export and writes it as a zip, from SQL queries and the media folder.
 * preview() and createPackage() share describe(), which turns the forced options into paths,
 * counts, redactions and notes; createPackage() leaves out its article counters and adds them up
 * during its pass over the articles. Large results go through forEachRow() page by page into
 * staged files, and PackageBuilder adds entries in call order while it collects their checksum
 * lines. The manifest's place is reserved first and filled after the articles, and finish() must
 * come last, as it closes the archive.
 */
#include "vaultkeep/export/site_export_service.h"

#include <functional>
#include <map>
#include <unordered_set>
#include <memory>

#include "dataaccess/db_error.h"
#include "session/base/errors.h"
#include "session/base/id_util.h"
#include "session/base/log.h"
#include "session/base/security.h"
#include "session/base/temp_files.h"
#include "session/base/text.h"
#include "session/host_calls.h"
#include "session/io_session.h"
#include "session/records/host_records.h"
#include "vaultkeep/export/ai_messages.h"
#include "vaultkeep/export/media_files.h"
#include "vaultkeep/export/media_types.h"
#include "vaultkeep/export/redactions.h"
#include "vaultkeep/export/row_values.h"
#include "vaultkeep/export/site_export_database.h"
#include "vaultkeep/export/staged_entry.h"
#include "vaultkeep/export/zip_package_writer.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;
using dao::Params;
using dao::Row;
using dao::Value;

Logger& logger() { return LoggerUtil::getLogger("nivra::vaultkeep::SiteExportService"); }

// ---- the records of the entries

struct WebsiteSetting {
  std::string name;
  json::Json value;  // null: left out
  // Set together with reason when a value is withheld; neither is set otherwise, so a record
  // without a value is a withheld one only if it carries this mark.
  std::optional<bool> redacted;
  std::optional<std::string> reason;
};
NIVRA_RECORD(WebsiteSetting, name, value, redacted, reason)

struct ThemeConfig {
  std::string templateName;
  std::optional<std::string> config;
};
NIVRA_RECORD(ThemeConfig, (templateName, "template"), config)

struct PluginManifest {
  std::string exportCapabilityRequired = "data.export";
  // Stays false: createPackage() sets the two option fields and the reason, but not this one.
  bool included = false;
  bool includePluginConfigs = true;
  bool includePluginRuntimeState = false;
  std::string reason;
};
NIVRA_RECORD(PluginManifest, exportCapabilityRequired, included, includePluginConfigs,
             includePluginRuntimeState, reason)

struct MediaIndexLine {
  std::string originalPath;
  std::string exportPath;
  int64_t size = 0;
  std::string mime;
  int64_t lastModified = 0;
  std::string sha256;
};
NIVRA_RECORD(MediaIndexLine, originalPath, exportPath, size, mime, lastModified, sha256)

// ---- statements

constexpr const char* kArticleCounts =
    "SELECT count(1) AS totalCount,SUM(CASE WHEN l.rubbish = ? AND l.privacy = ? THEN 1 ELSE 0 END) "
    "AS publishedCount,SUM(CASE WHEN l.privacy = ? THEN 1 ELSE 0 END) AS privateCount,SUM(CASE WHEN "
    "l.rubbish = ? THEN 1 ELSE 0 END) AS draftCount FROM log l inner join user u on u.userId = "
    "l.userId inner join type t on t.typeId = l.typeId where l.typeId is not null";
// Must end without a where, order or limit clause, because forEachRow() appends its own.
constexpr const char* kArticles =
    "select logId as id,title,alias,digest,keywords,thumbnail,typeId,userId,releaseTime,"
    "last_update_date as lastUpdateDate,rubbish,privacy,canComment,markdown,content,plain_content,"
    "editor_type as editorType,version from log";
// The categories; their "typeamount" (the published articles of each, those neither
// drafts nor private) is counted while the articles are read, which saves the
// blog's database a second pass over every article.
constexpr const char* kTypes = "select t.typeId as id,t.alias,t.typeName,t.remark,t.arrange_plugin from type t";
constexpr const char* kUserIds = "select userId from user";
constexpr const char* kTypeIds = "select typeId from type";
constexpr const char* kTags = "select tagId as id,text,count from tag";
constexpr const char* kComments =
    "select commentId as id,userComment,commTime,userMail,userHome,userIp,userName,hide,logId "
    "from comment";
constexpr const char* kNavs =
    "select l.navId as id,l.navName,l.url,l.sort,l.icon from lognav l where l.url is not null and "
    "l.navName is not null order by sort";
constexpr const char* kLinks = "select linkName,linkId as id,sort,url,alt,icon from link order by sort";
constexpr const char* kSettingNames = "select name from website order by name";
// The settings entry: an AI message setting's value is not read unless asked for.
constexpr const char* kSettings = "select name,value from website order by name";
// Both placeholders take the same pattern. The aiMessage column marks the withheld rows, since a
// value nulled here looks just like one that is NULL in the table.
constexpr const char* kSettingsWithoutAi =
    "select name,case when name like ? then 1 else 0 end as aiMessage,case when name like ? then "
    "null else value end as value from website order by name";
constexpr const char* kSettingValue = "select value from website where name=?";
constexpr const char* kAiSizes =
    "SELECT `name`, length(`value`) AS `size` FROM `website` WHERE `name` LIKE ? ORDER BY `name`";
constexpr const char* kAiMessages = "SELECT `name`, `value`, length(`value`) AS `size` FROM `website`";

constexpr std::pair<const char*, int64_t SiteExportCounts::*> kTableCounts[] = {
    {"log_version", &SiteExportCounts::articleVersions}, {"comment", &SiteExportCounts::comments},
    {"type", &SiteExportCounts::types},                  {"tag", &SiteExportCounts::tags},
    {"lognav", &SiteExportCounts::navs},                 {"link", &SiteExportCounts::links},
    {"website", &SiteExportCounts::websiteKeys}};

// ---- paged reading

// A statement read in pages ordered by a unique key ("... where <conditions> and
// <key> > ? order by <key> limit <n>"), so that no more than one page of rows is
// held at a time. The page shrinks when its rows are large and grows when small.
struct PagedQuery {
  std::string select;
  // Joined with "and". Their placeholders must match params in order; the key's value is appended
  // after them.
  std::vector<std::string> conditions;
  Params params;
  std::string keyColumn;  // in the statement
  std::string keyLabel;   // in the rows
};

// A page starts at 256 rows and can double three times, to 2048. The byte limits lie a factor of
// four apart so that the size settles when rows are alike: halving a page just over 16 MiB leaves
// about 8 MiB, doubling one just under 4 MiB gives less than 8, and neither result crosses the
// other limit.
constexpr size_t kFirstPage = 256;
constexpr size_t kMaxPage = 2048;
constexpr size_t kLargePageBytes = size_t{16} << 20;
constexpr size_t kSmallPageBytes = size_t{4} << 20;

// An estimate for choosing the page size, not a memory figure: 16 for the row, the length of a
// text or blob, and 16 for any other value. A row with a number and a text of 1000 bytes counts 16
// + 16 + 1000 = 1032.
size_t roughBytes(const Row& row) {
  size_t n = 16;
  for (size_t i = 0; i < row.size(); ++i) {
    const Value& v = row.value(i);
    if (const auto* s = v.get<std::string>()) n += s->size();
    else if (const auto* b = v.get<dao::Bytes>()) n += b->size();
    else n += 16;
  }
  return n;
}

// Calls visit for each row in key order. Because a page goes on from the last key and not from an
// offset, rows inserted or deleted between two pages do not shift the rest. This needs a unique
// key: rows sharing the last key of a page would be skipped.
void forEachRow(IOSession& session, const PagedQuery& q, const std::function<void(const Row&)>& visit) {
  size_t limit = kFirstPage;
  std::optional<Value> last;
  for (;;) {
    std::vector<std::string> conditions = q.conditions;
    Params params = q.params;
    // After a full first page of small comments ending at key 900, the next statement ends in
    // "where commentId > ? order by commentId limit 512", with 900 bound. The condition goes into
    // a fresh copy, so those of earlier pages do not pile up.
    if (last) {
      conditions.push_back(q.keyColumn + " > ?");
      params.push_back(*last);
    }
    std::string sql = q.select;
    for (size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " where " : " and ") + conditions[i];
    sql += " order by " + q.keyColumn + " limit " + std::to_string(limit);
    std::vector<Row> rows = SiteExportDatabase::queryList(session, sql, params);
    size_t bytes = 0;
    for (const Row& row : rows) {
      bytes += roughBytes(row);
      visit(row);
    }
    // A short page is the last one. When the rows exactly fill a page, one more query returns none
    // and ends here, before back() could be called on an empty vector.
    if (rows.size() < limit) return;
    const Value* key = rows.back().find(q.keyLabel);
    // In SQL a comparison with NULL matches nothing, so going on with a NULL key would end the
    // export early without an error.
    if (key == nullptr || key->isNull()) throw StateError("Paged statement without its key: " + sql);
    last = *key;
    // The limit does not fall below 1, so a single row above 16 MiB is still read, alone in its
    // page.
    if (bytes > kLargePageBytes && limit > 1) {
      limit /= 2;
    } else if (bytes < kSmallPageBytes && limit < kMaxPage) {
      limit *= 2;
    }
  }
}

std::string textOf(const Row& row, std::string_view key) {
  const Value* v = row.find(key);
  return v == nullptr || v->isNull() ? std::string() : v->toString();
}

json::Json rowsJson(const std::vector<Row>& rows) {
  json::Json out = json::Json::array();
  for (const Row& row : rows) out.push_back(rowToJson(row));
  return out;
}

std::string pretty(const json::Json& value) { return json::writePretty(value) + "\n"; }
std::string compactLine(const json::Json& value) { return json::writePlain(value) + "\n"; }

// ---- the package being written

class PackageBuilder {
 public:
  PackageBuilder(const std::string& zipPath, std::string dir, Clock& clock)
      : dir_(std::move(dir)), zip_(zipPath, clock) {}

  void bytes(const std::string& name, std::string data) {
    checksum(SecurityUtils::sha256(data), name);
    zip_.addBytes(name, std::move(data));
  }
  void json(const std::string& name, const json::Json& value) { bytes(name, pretty(value)); }

  // An entry in this place whose JSON fill() gives later; returns its slot.
  size_t later(const std::string& name) {
    // For now the line is just the name. Adding it here keeps the checksum list in the order of
    // the zip, though the hash comes later.
    checksums_.push_back(name);  // completed by fill()
    laterLines_.push_back(checksums_.size() - 1);
    return zip_.addLater(name);
  }
  void fill(size_t slot, const json::Json& value) {
    std::string data = pretty(value);
    // The slot serves as an index into laterLines_, which relies on addLater() numbering its slots
    // from 0 in call order. Fill a slot once only: a second call would put another hash in front
    // of the first.
    std::string& line = checksums_[laterLines_.at(slot)];
    line = SecurityUtils::sha256(data) + "  " + line;
    zip_.fill(slot, std::move(data));
  }

  // An entry written through a private file: `fill` appends its bytes.
  void staged(const std::string& name, const std::function<void(StagedEntry&)>& fill) {
    StagedEntry entry(dir_ + "/staged-" + std::to_string(staged_.size()) + ".part");
    staged_.push_back(entry.path());
    fill(entry);
    entry.finish();
    checksum(entry.sha256(), name);
    zip_.addFile(name, entry.path());
  }

  void mediaFile(const std::string& name, const std::string& file, const MediaFileFacts& facts) {
    checksum(facts.sha256, name);
    zip_.addCheckedFile(name, file, static_cast<uint64_t>(facts.size), facts.sha256);
    ++mediaEntries_;
  }

  // The checksum list as the last entry, then the archive itself.
  void finish() {
    // The list goes straight to zip_ and not through bytes(), so it has no line for itself. The
    // staged files are deleted only after close(), so that no path handed to addFile() disappears
    // while the archive is open.
    std::string list;
    for (const std::string& line : checksums_) list += line + "\n";
    zip_.addBytes("checksums/sha256.txt", std::move(list));
    zip_.close();
    for (const std::string& path : staged_) TempFiles::removeIfExists(path);
  }

  size_t entries() const { return checksums_.size() + 1; }
  size_t mediaEntries() const { return mediaEntries_; }

 private:
  void checksum(const std::string& sha256, const std::string& name) {
    checksums_.push_back(sha256 + "  " + name);
  }

  std::string dir_;
  ZipPackageWriter zip_;
  std::vector<std::string> checksums_;
  std::vector<std::string> staged_;
  // For each slot, the index of its line in checksums_. An index stays valid while that vector
  // grows; a reference would not.
  std::vector<size_t> laterLines_;
  size_t mediaEntries_ = 0;
};

struct CollectedMedia {
  std::string relativePath;
  std::string file;
  MediaFileFacts facts;
};

}  // namespace

// ---- the description

SiteExportOptions SiteExportService::normalizeOptions(SiteExportOptions* options) {
  SiteExportOptions forced = options != nullptr ? *options : SiteExportOptions{};
  forced.includePluginRuntimeState = false;
  if (options != nullptr) options->includePluginRuntimeState = false;
  return forced;
}

// Kept by hand in the order in which createPackage() writes, so a new entry must be added in both
// places. The default options give 15 paths; without comments, media files and theme files 12
// remain. The media files share the one line "media/files/...".
std::vector<std::string> SiteExportService::buildPackagePaths(const SiteExportOptions& o) {
  std::vector<std::string> paths = {kManifest, "content/articles.jsonl", "content/types.json",
                                    "content/tags.json"};
  if (o.includeComments) paths.push_back("content/comments.jsonl");
  for (const char* p : {"content/navs.json", "content/links.json", "site/website.json",
                        "site/redactions.json", "media/index.jsonl"}) {
    paths.push_back(p);
  }
  if (o.includeMediaFiles) paths.push_back("media/files/...");
  if (o.includeThemeFiles) paths.push_back("themes/config.json");
  for (const char* p : {"plugins/manifest.json", "ai/article-ai-messages.jsonl", "checksums/sha256.txt"}) {
    paths.push_back(p);
  }
  return paths;
}

std::vector<std::string> SiteExportService::buildNotes(const SiteExportOptions& o) {
  return {"previewOnly", "sqlBackupIsNotSiteExport",
          o.includeAiMessages ? "aiMessagesIncludedExplicitly" : "aiMessagesExcludedByDefault",
          "pluginDataRequiresExportCapability"};
}

fs::path SiteExportService::attachedRoot() {
  std::optional<BlogRunTime> runTime = HostCalls(session_).getResponseSync<BlogRunTime>(
      BodyValue::json(json::Json::object()), ActionType::BLOG_RUN_TIME);
  std::string path = runTime ? runTime->path.value_or("") : "";
  if (text::isBlank(path)) return fs::path("/attached");
  return fs::path(path) / "attached";
}

SiteExportCounts SiteExportService::buildCounts(bool articles) {
  SiteExportCounts c;
  if (articles) {
    // The values are bound in the statement's order: published is both false, private is privacy
    // true, draft is rubbish true. The states overlap: one published article, one draft and one
    // that is both draft and private give total 3, published 1, private 1 and draft 2, so the
    // states need not add up to the total.
    std::optional<Row> counts =
        SiteExportDatabase::queryFirst(session_, kArticleCounts, {false, false, true, true});
    const Row* row = counts ? &*counts : nullptr;
    c.articles = toLong(row, "totalCount");
    c.publishedArticles = toLong(row, "publishedCount");
    c.privateArticles = toLong(row, "privateCount");
    c.draftArticles = toLong(row, "draftCount");
  }
  for (const auto& [table, counter] : kTableCounts) {
    std::optional<Value> n =
        SiteExportDatabase::queryFirstObj(session_, std::string("select count(1) from ") + table);
    c.*counter = n ? toLong(*n) : 0;
  }
  MediaStats media = countMediaFiles(attachedRoot());
  c.mediaFiles = media.files;
  c.mediaBytes = media.bytes;
  std::vector<Row> ai = SiteExportDatabase::queryList(session_, kAiSizes, {kAiSettingPattern});
  c.aiMessageArticles = static_cast<int64_t>(ai.size());
  for (const Row& r : ai) c.aiMessageBytes += toLong(&r, "size");
  return c;
}

SiteExportPreviewResponse SiteExportService::preview(SiteExportOptions* options) {
  SiteExportDatabase::ensureConfigured(session_);
  return describe(normalizeOptions(options), true);
}

// Each call makes a new exportId, so a preview and a later package differ in id and name. With
// countArticles false the four article counters stay 0, and the caller has to add them up before
// it writes the description.
SiteExportPreviewResponse SiteExportService::describe(const SiteExportOptions& forced,
                                                      bool countArticles) {
  SiteExportPreviewResponse d;
  d.exportId = IdUtil::randomUuid();
  d.generatedAt = session_.clock().currentTimeMillis();
  d.packageName = "nivra-export-" + *d.exportId + ".zip";
  d.options = forced;
  d.packagePaths = buildPackagePaths(forced);
  d.counts = buildCounts(countArticles);
  std::vector<std::string> names;
  for (const Row& r : SiteExportDatabase::queryList(session_, kSettingNames)) {
    names.push_back(textOf(r, "name"));
  }
  d.redactions = buildRedactions(names, d.counts.aiMessageArticles, forced);
  d.notes = buildNotes(forced);
  return d;
}

// ---- the package

SiteExportPackage SiteExportService::createPackage(SiteExportOptions* options) {
  const int64_t started = session_.clock().monotonicMillis();
  SiteExportDatabase::ensureConfigured(session_);
  SiteExportOptions o = normalizeOptions(options);
  SiteExportPreviewResponse description = describe(o, false);
  const std::string tmp = TempFiles::systemTempDir();
  // Runs before this package's own directory exists, so the sweep cannot meet it.
  for (const std::string& gone : PrivateWorkDir::sweepAbandoned(tmp, isExportDirName)) {
    logger().info("Removed the export directory a stopped run left behind: " + gone);
  }
  const std::string dirPath = tmp + "/" + kDirectoryPrefix + *description.exportId;
  // Declared before the builder: when an exception unwinds, the builder and its zip writer are
  // destroyed first, and only then the directory that holds their files.
  PrivateWorkDir dir = PrivateWorkDir::create(dirPath, kCreateDirectoryFailed);
  const std::string zipPath = dirPath + "/" + description.packageName;

  PackageBuilder b(zipPath, dirPath, session_.clock());
  const size_t manifest = b.later(kManifest);  // once the articles are counted

  // The articles, read once: every one of them is counted as the preview's statement
  // counts (those of an existing user and category), those the options take are
  // written.
  std::map<int64_t, int64_t> publishedByType;
  {
    auto ids = [&](const char* sql) {
      std::unordered_set<int64_t> out;
      for (const Row& r : SiteExportDatabase::queryList(session_, sql)) out.insert(toLong(r.get(r.label(0))));
      return out;
    };
    // A NULL id joins nothing.
    auto joins = [](const std::unordered_set<int64_t>& table, const Value& id) {
      return !id.isNull() && table.count(toLong(id)) != 0;
    };
    const std::unordered_set<int64_t> users = ids(kUserIds);
    const std::unordered_set<int64_t> types = ids(kTypeIds);
    SiteExportCounts& c = description.counts;
    const PagedQuery articles{kArticles, {"typeId is not null"}, {}, "logId", "id"};
    b.staged("content/articles.jsonl", [&](StagedEntry& out) {
      forEachRow(session_, articles, [&](const Row& row) {
        // An empty optional equals neither 0 nor 1, so an article without a state is counted as
        // neither published, private nor draft, just as the preview's statement does. The filters
        // below test for "not 0", so the same article is left out when drafts or private articles
        // are not wanted.
        std::optional<int64_t> rubbish = row.get("rubbish").asInt64();
        std::optional<int64_t> privacy = row.get("privacy").asInt64();
        const int64_t typeId = toLong(&row, "typeId");
        const bool published = rubbish == 0 && privacy == 0;
        if (joins(users, row.get("userId")) && joins(types, row.get("typeId"))) {
          ++c.articles;
          c.publishedArticles += published ? 1 : 0;
          c.privateArticles += privacy == 1 ? 1 : 0;
          c.draftArticles += rubbish == 1 ? 1 : 0;
        }
        if (published) ++publishedByType[typeId];
        // The filters come after the counting, so the options change what is written but not the
        // counts. Each filter can drop an article alone: one that is both draft and private is
        // left out if either option is false.
        if (!o.includeDrafts && rubbish != 0) return;
        if (!o.includePrivateArticles && privacy != 0) return;
        out.append(compactLine(rowToJson(row)));
      });
    });
  }
  // The description becomes text here, so later changes to its counts would not reach the
  // manifest.
  b.fill(manifest, json::toJson(description));
  {
    json::Json types = json::Json::array();
    for (const Row& row : SiteExportDatabase::queryList(session_, kTypes)) {
      json::Json type = rowToJson(row);
      auto n = publishedByType.find(toLong(&row, "id"));
      type["typeamount"] = n == publishedByType.end() ? 0 : n->second;
      types.push_back(std::move(type));
    }
    b.json("content/types.json", types);
  }
  b.json("content/tags.json", rowsJson(SiteExportDatabase::queryList(session_, kTags)));
  if (o.includeComments) {
    b.staged("content/comments.jsonl", [&](StagedEntry& out) {
      forEachRow(session_, PagedQuery{kComments, {}, {}, "commentId", "id"},
                 [&](const Row& row) { out.append(compactLine(rowToJson(row))); });
    });
  }
  b.json("content/navs.json", rowsJson(SiteExportDatabase::queryList(session_, kNavs)));
  b.json("content/links.json", rowsJson(SiteExportDatabase::queryList(session_, kLinks)));

  // site/website.json
  {
    std::vector<Row> rows =
        o.includeAiMessages
            ? SiteExportDatabase::queryList(session_, kSettings)
            : SiteExportDatabase::queryList(session_, kSettingsWithoutAi,
                                            {kAiSettingPattern, kAiSettingPattern});
    json::Json settings = json::Json::array();
    for (const Row& row : rows) {
      WebsiteSetting s;
      s.name = textOf(row, "name");
      // Tested first and whatever the options say, so a setting that is both sensitive and an AI
      // message gets the reason "sensitiveFieldName", and includeAiMessages does not release its
      // value.
      if (isSensitiveName(s.name)) {
        s.redacted = true;
        s.reason = "sensitiveFieldName";
      } else if (!o.includeAiMessages && toLong(&row, "aiMessage") == 1) {
        s.redacted = true;
        s.reason = "includeAiMessagesDefaultFalse";
      } else {
        s.value = valueToJson(row.get("value"));
      }
      settings.push_back(json::toJson(s));
    }
    b.json("site/website.json", settings);
  }
  b.json("site/redactions.json", json::toJson(description.redactions));

  // media/index.jsonl and the media files: one walk, one root.
  {
    fs::path root = attachedRoot();
    std::vector<fs::path> files = collectMediaFiles(root);
    std::vector<CollectedMedia> media;
    // canonical() fails for a folder that does not exist, so the root is resolved only when the
    // walk found files; without any, the index is simply empty.
    if (!files.empty()) {
      std::error_code ec;
      fs::path canonicalRoot = fs::canonical(root, ec);
      if (ec) throw IoError("Unable to resolve the media folder " + root.string() + ": " + ec.message());
      media.reserve(files.size());
      for (const fs::path& f : files) {
        media.push_back({toAttachedRelativePath(canonicalRoot, f), f.string(), {}});
      }
    }
    b.staged("media/index.jsonl", [&](StagedEntry& out) {
      // Taken by reference so that the facts remain for the copies below, which therefore must
      // follow the index. The file "a/b.png" is listed with originalPath "/attached/a/b.png" and
      // exportPath "media/files/attached/a/b.png", even if includeMediaFiles is false.
      for (CollectedMedia& m : media) {
        m.facts = readMediaFile(m.file);
        MediaIndexLine line{"/attached/" + m.relativePath, "media/files/attached/" + m.relativePath,
                            m.facts.size, toMimeType(fs::path(m.file).filename().string()),
                            m.facts.lastModified, m.facts.sha256};
        out.append(compactLine(json::toJson(line)));
      }
    });
    if (o.includeMediaFiles) {
      for (const CollectedMedia& m : media) {
        b.mediaFile("media/files/attached/" + m.relativePath, m.file, m.facts);
      }
    }
  }

  if (o.includeThemeFiles) {
    ThemeConfig theme;
    theme.templateName = SiteExportDatabase::queryString(session_, kSettingValue, {"template"});
    // Without a template name, config stays absent. With the name "blue" the setting
    // "blue_setting" is read, and config is "" if it has no row.
    if (!theme.templateName.empty()) {
      theme.config =
          SiteExportDatabase::queryString(session_, kSettingValue, {theme.templateName + "_setting"});
    }
    b.json("themes/config.json", json::toJson(theme));
  }
  PluginManifest plugins;
  plugins.includePluginConfigs = o.includePluginConfigs;
  plugins.includePluginRuntimeState = o.includePluginRuntimeState;
  plugins.reason = o.includePluginConfigs ? "pluginDataRequiresExportCapability" : "includePluginConfigsFalse";
  b.json("plugins/manifest.json", json::toJson(plugins));

  b.staged("ai/article-ai-messages.jsonl", [&](StagedEntry& out) {
    try {
      if (!o.includeAiMessages) {
        for (const Row& row : SiteExportDatabase::queryList(session_, kAiSizes, {kAiSettingPattern})) {
          out.append(aiMessageLeftOutLine(textOf(row, "name"), valueToJson(row.get("size"))));
        }
        // Ends just this lambda; staged() then still finishes the file and adds it, so the entry
        // exists with the option on or off.
        return;
      }
      PagedQuery q{kAiMessages, {"`name` LIKE ?"}, {kAiSettingPattern}, "`name`", "name"};
      forEachRow(session_, q, [&](const Row& row) {
        const Value& value = row.get("value");
        std::optional<std::string> text;
        // A NULL value stays absent and so differs from an empty text; textOf() would merge the
        // two.
        if (!value.isNull()) text = value.toString();
        out.append(aiMessageLines(textOf(row, "name"), text, valueToJson(row.get("size"))));
      });
    } catch (const dao::DbError& e) {
      // Database errors become an IoError that keeps its cause; other exceptions, such as
      // forEachRow()'s StateError, pass unchanged.
      throw IoError(std::string("Unable to list the AI messages: ") + e.what(), std::current_exception());
    }
  });

  b.finish();
  logger().info("Site export package " + description.packageName + " written: " +
                std::to_string(b.entries()) + " entries (" + std::to_string(b.mediaEntries()) +
                " media files) in " + std::to_string(session_.clock().monotonicMillis() - started) +
                " ms");
  // The directory moves into the result; otherwise it would be removed, with the zip, as this
  // function returns.
  return SiteExportPackage{zipPath, description.packageName, std::move(dir)};
}

}  // namespace nivra::vaultkeep
