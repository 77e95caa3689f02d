// The real vaultkeep exporting a scratch copy of the sample blog (MariaDB, media
// files in the host's blog folder) through the stand-in host: the package read back
// by libzip, tested by unzip -t and checked by sha256sum -c inside the unpacked
// folder; default options and every option false, redaction, media paths and types,
// AI messages on and off, a failed export leaving nothing behind; the import
// precheck of the package just made and of broken uploads, and the addresses it
// refuses to fetch; the database properties the export is configured from.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "session/base/child_process.h"
#include "session/base/security.h"
#include "session/base/test_skip.h"
#include "session/base/test_util.h"
#include "session/base/text.h"
#include "testhost/test_host.h"
#include "vaultkeep/export/testing/crafted_zip.h"
#include "vaultkeep/export/zip_package_writer.h"
#include "vaultkeep/testing/scratch_blog_database.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;
using testhost::RecordedPacket;
using testhost::TestHost;
using testing::ScratchBlogDatabase;
using Params = std::vector<std::pair<std::string, std::string>>;

// Drives the export and the import precheck from outside the process: the fixture prepares a
// database and a media folder, launches the program against a TestHost, and the tests compare its
// answers, its packages and what it leaves on disk. action() returns a JSON answer and download()
// the path of a package, which readPackage() loads into memory and unpackAndVerify() hands to
// command-line tools; precheck() sends package bytes back through the host. Each test has its own
// fixture object, so it can change rows and files freely, before the request that is to see them.
constexpr auto kWait = std::chrono::seconds(60);

// Creates the parent folders first, because ofstream does not. Binary mode keeps the bytes as
// given, and the unnamed stream is closed before the function returns, so a program started
// afterwards sees the whole file.
void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> lines(const std::string& text) {
  // Text that ends in a newline can leave an empty last piece, which is dropped so that "a\nb\n"
  // counts as two lines. At most one piece is removed, so a further blank line at the end would
  // still show up in a comparison.
  std::vector<std::string> out = text::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Names directly inside the folder, in no fixed order. The error code overload makes a folder that
// does not exist read as an empty one instead of throwing.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  return out;
}

struct ToolRun {
  ExitStatus status;
  std::string output;
};

// A command-line tool, its output and its status.
ToolRun run(const std::vector<std::string>& argv, const std::string& workDir = "") {
  ChildProcess::Options o;
  o.argv = argv;
  // Callers pass bare names such as "unzip", which have to be looked up in PATH.
  o.searchPath = true;
  o.workDir = workDir;
  o.stdoutTo = ChildProcess::Output::kPipe;
  ChildProcess child(o);
  ToolRun r;
  char buf[8192];
  while (size_t n = child.read(buf, sizeof buf)) r.output.append(buf, n);
  // The pipe is read to its end before waiting. In the other order a tool with more output than
  // the pipe holds would block on writing while this side waits for it to exit.
  r.status = child.wait();
  return r;
}

// A package read back by libzip.
struct Package {
  // Names keep the order of the archive, which the tests compare. The two maps are keyed by name,
  // so a repeated entry would show in the names but collapse in the maps.
  std::vector<std::string> names;
  std::map<std::string, std::string> content;
  std::map<std::string, int> method;
};

// Loads each entry completely into memory. A package that cannot be opened is recorded as a
// failure and comes back empty, since a function that returns a value cannot use ASSERT; the
// caller's own comparisons then fail too.
Package readPackage(const std::string& path) {
  Package p;
  int code = 0;
  // ZIP_CHECKCONS asks libzip for additional consistency checks on the archive, so a package whose
  // headers disagree is refused here and not read half-way.
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(z, nullptr) << "libzip error " << code;
  if (z == nullptr) return p;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    p.names.push_back(st.name);
    p.method[st.name] = st.comp_method;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    std::string bytes(st.size, '\0');
    // The buffer has the size the archive declares, and the read must return exactly that many
    // bytes, so an entry shorter than its declared size is a failure.
    EXPECT_EQ(zip_fread(f, bytes.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
    zip_fclose(f);
    p.content[st.name] = bytes;
  }
  zip_close(z);
  return p;
}

// Each byte value once, 256 bytes with NUL, CR and LF among them, so that any text conversion on
// the way would change the content. The counter is an int because a char could never reach 256 and
// the loop would not end.
std::string allBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

class SiteExportIntegrationTest : public ::testing::Test {
 protected:
  // The database properties, the media files and the links are all in place before launch(), so
  // the program never runs against a half-prepared blog. Without a usable database the test is
  // skipped or failed before anything is written.
  void SetUp() override {
    if (!db_.skipReason().empty()) NIVRA_SKIP_OR_FAIL(db_.skipReason());
    db_.writeDbProperties(host_);
    media_ = fs::path(host_.services().blogDir()) / "attached";
    // The 8 bytes of the PNG signature followed by all 256 byte values, 264 bytes in total.
    writeFile(media_ / "image" / "hello.png", "\x89PNG\r\n\x1a\n" + allBytes());
    writeFile(media_ / "a" / "b.avif", "avif bytes");
    writeFile(media_ / "docs" / "README", "read me\n");
    writeFile(media_ / "photo.JPG", std::string(3000, 'j'));
    writeFile(media_ / "中文 目录" / "图 1.gif", "GIF89a");
    // Lies in the blog folder but beside attached/, so it must not be exported. The link made next
    // points to it from inside attached/ and is missing from the expected entries as well.
    writeFile(fs::path(host_.services().blogDir()) / "secret.txt", "not media");
    fs::create_symlink(fs::path(host_.services().blogDir()) / "secret.txt", media_ / "leak.txt");
    // A link whose target is inside attached/. It gets no entry of its own: five files and two
    // links are created here, and the tests expect five media entries.
    fs::create_symlink(media_ / "photo.JPG", media_ / "a" / "same-photo.jpg");
    launch();
  }

  // Starts the program with a temporary folder of its own, tmp-1, tmp-2 and so on, so whatever is
  // found in tmp_ belongs to the latest start. It can be called again once the earlier process has
  // ended.
  void launch() {
    tmp_ = dir_.path() + "/tmp-" + std::to_string(++launches_);
    fs::create_directories(tmp_);
    // Taken before the launch: on a second start the earlier connection is already in the count,
    // and a wait for "at least one" would succeed at once.
    int before = host_.connectionCount();
    host_.launch(VAULTKEEP_PROGRAM, "vaultkeep-export-it", {}, {{"TMPDIR", tmp_}});
    ASSERT_TRUE(host_.waitFor([&] { return host_.connectionCount() > before; }, kWait))
        << host_.programStderr();
    ASSERT_TRUE(host_.waitForRegistration(kWait)) << host_.programStderr();
  }

  // Sends a request and returns the JSON of its answer, or a null value after recording a failure
  // if none came in time. An export or precheck that fails still arrives with RESPONSE_SUCCESS;
  // its failure is in the "success" member, which the callers check.
  json::Json action(const std::string& uri, const Params& params = {}) {
    std::optional<RecordedPacket> answer = host_.get(uri, kWait, params);
    EXPECT_TRUE(answer) << host_.programStderr();
    if (!answer) return json::Json();
    EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
    EXPECT_EQ(answer->contentType, ContentType::JSON);
    return answer->json();
  }

  // Downloads a package: the host's copy of the FILE answer. Afterwards the
  // program's temporary folder is empty again.
  std::string download(const Params& params) {
    std::optional<RecordedPacket> answer = host_.get("/siteExportDownload", kWait, params);
    EXPECT_TRUE(answer) << host_.programStderr();
    if (!answer) return "";
    // A failed export answers with JSON instead of a file, so the text of the answer is printed to
    // show its reason.
    EXPECT_EQ(answer->contentType, ContentType::FILE) << answer->text();
    EXPECT_EQ(answer->method, "HTTP_ATTACHMENT_FILE");
    EXPECT_EQ(answer->status, MsgPacketStatus::RESPONSE_SUCCESS);
    EXPECT_TRUE(answer->fileCopy && !answer->fileCopy->empty());
    // The host may have recorded the answer before the program has finished removing its
    // directory, hence a wait and not a single look.
    EXPECT_TRUE(host_.waitFor([&] { return entriesOf(tmp_).empty(); }, kWait))
        << "the package's directory stayed in " << tmp_;
    std::string path = answer->fileCopy.value_or("");
    // The digest and the length sent in the packet are compared with the host's copy of the file,
    // so a package cut short or changed on its way is noticed.
    EXPECT_EQ(SecurityUtils::md5ByFile(path), answer->fileMd5);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)), answer->fileLength);
    return path;
  }

  // unzip -t, then the package unpacked and its checksums checked by sha256sum -c.
  std::string unpackAndVerify(const std::string& zip) {
    ToolRun tested = run({"unzip", "-t", zip});
    EXPECT_TRUE(tested.status.success()) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
    // A new folder for each call, because a test may unpack two packages and unzip would otherwise
    // find the first one's files in its way.
    std::string into = dir_.path() + "/unpacked-" + std::to_string(++unpacked_);
    ToolRun unpacked = run({"unzip", "-q", zip, "-d", into});
    EXPECT_TRUE(unpacked.status.success()) << unpacked.output;
    // Run inside the unpacked folder, since the list names its files by relative path. With
    // --strict a badly formed line makes the command fail, where it would otherwise give just a
    // warning.
    ToolRun checked = run({"sha256sum", "-c", "--strict", "checksums/sha256.txt"}, into);
    EXPECT_TRUE(checked.status.success()) << checked.output;
    EXPECT_EQ(checked.output.find("FAILED"), std::string::npos) << checked.output;
    return into;
  }

  // The precheck of `bytes` served by the host at /upload/files/<name>.
  json::Json precheck(const std::string& name, const std::string& bytes) {
    // Puts the bytes behind an address, asks for the precheck of that address and then looks for
    // leftovers. The report is returned unchecked, because some callers expect it to fail.
    testhost::HttpFixture f;
    f.body.assign(bytes.begin(), bytes.end());
    // The fixture is registered under the absolute address, while the request names its source by
    // path alone; the precheck has to join the two to reach these bytes.
    host_.services().http().setFixture("http://127.0.0.1/upload/files/" + name, f);
    json::Json answer = action("/siteImportPreview", {{"source", "/upload/files/" + name}});
    std::string programTmp = host_.scratchDir() + "/tmp";
    std::vector<std::string> left;
    for (const std::string& e : entriesOf(programTmp)) {
      // Entries whose name is 36 characters long are taken as leftovers of the fetch; anything
      // else in the folder is ignored. This folder belongs to the host's scratch directory and is
      // not tmp_, which download() watches.
      if (e.size() == 36) left.push_back(e);
    }
    EXPECT_TRUE(left.empty()) << "the fetched package stayed in " << programTmp;
    return answer;
  }

  // Flattens each check into one string of scope, key, status and detail, for example "manifest
  // nivra-export.json ok manifestPresent", so that one comparison covers the four fields and, for
  // whole lists, their order.
  std::vector<std::string> checksOf(const json::Json& report) {
    std::vector<std::string> out;
    for (const auto& c : report["checks"]) {
      out.push_back(c["scope"].get<std::string>() + " " + c["key"].get<std::string>() + " " +
                    c["status"].get<std::string>() + " " + c["detail"].get<std::string>());
    }
    return out;
  }

  // Members are destroyed in reverse order, so the database object is built first and outlives
  // host_, whose program uses it.
  ScratchBlogDatabase db_;
  TestHost host_;
  testutil::ScopedTempDir dir_;
  fs::path media_;
  // The temporary folder of the latest launch(). The counters below keep the names of these
  // folders and of the unpacked ones unique within a test.
  std::string tmp_;
  int launches_ = 0;
  int unpacked_ = 0;
};

// In byte order, so that a sorted list of entries can be compared directly; the Chinese folder
// comes last because its UTF-8 bytes are above the ASCII range. Neither of the two symbolic links
// appears.
const std::vector<std::string> kMediaEntries = {
    "media/files/attached/a/b.avif", "media/files/attached/docs/README",
    "media/files/attached/image/hello.png", "media/files/attached/photo.JPG",
    "media/files/attached/中文 目录/图 1.gif"};

// Follows one package through the three requests: the preview announces it, the download delivers
// it and the precheck reads it again. Counts, redactions and paths of one stage are compared with
// those of another, so a change in one of them shows up here.
TEST_F(SiteExportIntegrationTest, DefaultPackageHoldsEveryEntryAndChecksOut) {
  json::Json preview = action("/siteExportPreview");
  ASSERT_EQ(preview["success"], true) << preview.dump();
  const json::Json& d = preview["data"];
  EXPECT_EQ(d["schemaVersion"], 1);
  EXPECT_EQ(d["packageName"], "nivra-export-" + d["exportId"].get<std::string>() + ".zip");
  EXPECT_EQ(d["options"], (json::Json{{"includeDrafts", true}, {"includePrivateArticles", true},
                                      {"includeComments", true}, {"includeMediaFiles", true},
                                      {"includeThemeFiles", true}, {"includePluginConfigs", true},
                                      {"includePluginRuntimeState", false}, {"includeAiMessages", false}}));
  // LENGTH counts bytes and not characters, which matters because the sample messages hold Chinese
  // text and an emoji. Asking the database keeps the expectation right if the sample text changes.
  int64_t aiBytes = db_.query("SELECT LENGTH(`value`) FROM `website` WHERE `name` = 'ai_chat_message_1'")
                        .at(0).value(0).asInt64().value_or(-1);
  // hello.png is 8 + 256, then b.avif 10, README 8, photo.JPG 3000 and the GIF 6, which makes
  // 3288. The links add nothing.
  int64_t mediaBytes = 8 + 256 + 10 + 8 + 3000 + 6;
  // The five articles split into 4 published, 0 drafts and 1 private. The count of navs is 3
  // although content/navs.json holds 2 further down, because the nameless entry is counted but not
  // written.
  EXPECT_EQ(d["counts"], (json::Json{{"articles", 5}, {"publishedArticles", 4}, {"draftArticles", 0},
                                     {"privateArticles", 1}, {"articleVersions", 2}, {"comments", 5},
                                     {"types", 2}, {"tags", 5}, {"navs", 3}, {"links", 2},
                                     {"websiteKeys", 12}, {"mediaFiles", 5}, {"mediaBytes", mediaBytes},
                                     {"aiMessageArticles", 1}, {"aiMessageBytes", aiBytes}}));
  // "media/files/..." stands for however many files there are, so the 15 paths announced here
  // become 19 entries in the package with its five media files.
  EXPECT_EQ(d["packagePaths"], (json::Json{"nivra-export.json", "content/articles.jsonl", "content/types.json",
                                           "content/tags.json", "content/comments.jsonl", "content/navs.json",
                                           "content/links.json", "site/website.json", "site/redactions.json",
                                           "media/index.jsonl", "media/files/...", "themes/config.json",
                                           "plugins/manifest.json", "ai/article-ai-messages.jsonl",
                                           "checksums/sha256.txt"}));
  EXPECT_EQ(d["redactions"], json::parse(R"([
      {"scope":"website","key":"smtp_password","reason":"sensitiveFieldName"},
      {"scope":"options","key":"includeAiMessages","reason":"defaultFalse"},
      {"scope":"ai","key":"article-ai-messages","reason":"excludedByDefault"},
      {"scope":"plugins","key":"runtime-state","reason":"defaultFalseWithoutPluginExportCapability"}])"));
  EXPECT_EQ(d["notes"], (json::Json{"previewOnly", "sqlBackupIsNotSiteExport", "aiMessagesExcludedByDefault",
                                    "pluginDataRequiresExportCapability"}));

  std::string zip = download({});
  Package p = readPackage(zip);
  std::vector<std::string> expected = {"nivra-export.json", "content/articles.jsonl", "content/types.json",
                                       "content/tags.json", "content/comments.jsonl", "content/navs.json",
                                       "content/links.json", "site/website.json", "site/redactions.json",
                                       "media/index.jsonl"};
  // Ten entries come before the media files, which therefore take positions 10 to 14. Their order
  // depends on how the folder is read, so they are sorted before the comparison; the remaining
  // names are compared in the order they were written.
  std::vector<std::string> media(p.names.begin() + 10, p.names.begin() + 15);
  std::sort(media.begin(), media.end());
  EXPECT_EQ(media, kMediaEntries);
  std::vector<std::string> names = p.names;
  names.erase(names.begin() + 10, names.begin() + 15);
  for (const char* n : {"themes/config.json", "plugins/manifest.json", "ai/article-ai-messages.jsonl",
                        "checksums/sha256.txt"}) {
    expected.push_back(n);
  }
  EXPECT_EQ(names, expected);
  for (const auto& [name, method] : p.method) EXPECT_EQ(method, ZIP_CM_DEFLATE) << name;
  EXPECT_EQ(fs::path(zip).filename().string().rfind("nivra-export-", 0), 0u);

  // The checksum list: every entry before it, in writing order, never itself.
  std::vector<std::string> sums = lines(p.content["checksums/sha256.txt"]);
  // With 19 entries the list has 18 lines. Each is the hash, two spaces and the name, the form
  // that sha256sum -c reads.
  ASSERT_EQ(sums.size(), p.names.size() - 1);
  for (size_t i = 0; i < sums.size(); ++i) {
    EXPECT_EQ(sums[i], SecurityUtils::sha256(p.content[p.names[i]]) + "  " + p.names[i]);
  }
  std::string unpacked = unpackAndVerify(zip);
  EXPECT_EQ(testutil::readWholeFile(unpacked + "/media/files/attached/image/hello.png"), testutil::readWholeFile(media_ / "image" / "hello.png"));

  // The manifest is pretty JSON without HTML escapes; its counts are those of the preview.
  const std::string& manifest = p.content["nivra-export.json"];
  // rfind with position 0 can match at the start alone, so a result of 0 means "begins with". The
  // comparison is made on the raw text because parsing would lose the indentation and the order of
  // the members.
  EXPECT_EQ(manifest.rfind("{\n  \"schemaVersion\": 1,\n  \"exportId\": \"", 0), 0u) << manifest.substr(0, 80);
  EXPECT_EQ(manifest.back(), '\n');
  json::Json m = json::parse(manifest);
  EXPECT_EQ(m["counts"], d["counts"]);
  EXPECT_NE(m["exportId"], d["exportId"]) << "every description has an id of its own";

  // Articles: one compact line each, in id order, NULL columns left out, text unescaped.
  std::vector<std::string> articles = lines(p.content["content/articles.jsonl"]);
  ASSERT_EQ(articles.size(), 5u);
  json::Json first = json::parse(articles[0]);
  EXPECT_EQ(articles[0].rfind("{\"id\":1,\"title\":\"Getting started\",\"alias\":\"getting-started\",\"digest\":\"<p>第一篇文章 🎉</p>\"", 0), 0u)
      << articles[0].substr(0, 200);
  EXPECT_EQ(first["lastUpdateDate"], "2024-01-06 10:00:00.0");
  EXPECT_EQ(first["editorType"], "markdown");
  EXPECT_EQ(first["thumbnail"], "/attached/image/hello.png");
  json::Json fourth = json::parse(articles[3]);
  EXPECT_EQ(fourth["id"], 4);
  EXPECT_FALSE(fourth.contains("digest"));
  EXPECT_FALSE(fourth.contains("keywords"));
  EXPECT_EQ(json::parse(articles[4])["privacy"], true);

  EXPECT_EQ(p.content["content/tags.json"].rfind("[\n  {\n    \"id\": 1,\n    \"text\": \"start\",\n    \"count\": 1\n  },", 0), 0u)
      << p.content["content/tags.json"];
  json::Json types = json::parse(p.content["content/types.json"]);
  // 3 and 1 add up to the 4 published articles of the counts.
  EXPECT_EQ(types[0]["typeamount"], 3);
  EXPECT_EQ(types[1]["typeamount"], 1);  // the private article does not count
  EXPECT_EQ(lines(p.content["content/comments.jsonl"]).size(), 5u);
  // The line breaks inside a comment are escaped in its JSON, so a text of three lines still takes
  // one line of the file, and five comments give five lines.
  EXPECT_EQ(json::parse(lines(p.content["content/comments.jsonl"])[2])["userComment"], "Line one\nLine two\r\nLine three");
  EXPECT_EQ(json::parse(p.content["content/navs.json"]).size(), 2u);  // the nameless entry is not shown
  EXPECT_EQ(json::parse(p.content["content/links.json"])[0],
            json::parse(R"({"linkName":"Nivra","id":1,"sort":1,"url":"https://nivra.example/","alt":"The Nivra project"})"));
  EXPECT_EQ(json::parse(p.content["site/redactions.json"]), m["redactions"]);
  // The theme's settings are carried as a string that itself contains JSON, not as a nested
  // object, hence the doubled escaping.
  EXPECT_EQ(p.content["themes/config.json"],
            "{\n  \"template\": \"default\",\n  \"config\": \"{\\\"color\\\":\\\"#1677ff\\\",\\\"showAside\\\":true}\"\n}\n");
  EXPECT_EQ(p.content["plugins/manifest.json"],
            "{\n  \"exportCapabilityRequired\": \"data.export\",\n  \"included\": false,\n"
            "  \"includePluginConfigs\": true,\n  \"includePluginRuntimeState\": false,\n"
            "  \"reason\": \"pluginDataRequiresExportCapability\"\n}\n");

  // The media index: every file once, inside attached/ only, with its type and hash.
  std::map<std::string, json::Json> index;
  for (const std::string& line : lines(p.content["media/index.jsonl"])) {
    json::Json j = json::parse(line);
    EXPECT_EQ(line.rfind("{\"originalPath\":", 0), 0u) << line;
    index[j["originalPath"]] = j;
  }
  EXPECT_EQ(index.size(), 5u);
  // photo.JPG shows that the case of the extension does not matter, and README that a file without
  // one gets the general type.
  const std::pair<const char*, const char*> types_[] = {{"a/b.avif", "image/avif"},
                                                        {"docs/README", "application/octet-stream"},
                                                        {"image/hello.png", "image/png"},
                                                        {"photo.JPG", "image/jpeg"},
                                                        {"中文 目录/图 1.gif", "image/gif"}};
  for (const auto& [rel, mime] : types_) {
    const json::Json& j = index["/attached/" + std::string(rel)];
    EXPECT_EQ(j["exportPath"], "media/files/attached/" + std::string(rel));
    EXPECT_EQ(j["mime"], mime) << rel;
    std::string bytes = testutil::readWholeFile(media_ / rel);
    EXPECT_EQ(j["size"], bytes.size()) << rel;
    EXPECT_EQ(j["sha256"], SecurityUtils::sha256(bytes)) << rel;
    // The bound tells units apart: a time in seconds since 1970 would be around a thousand times
    // smaller and fail.
    EXPECT_GT(j["lastModified"].get<int64_t>(), 1600000000000);
  }

  // The precheck of the package it just made: valid, with every alias already taken.
  json::Json report = precheck("site.zip", testutil::readWholeFile(zip));
  ASSERT_EQ(report["success"], true) << report.dump();
  const json::Json& r = report["data"];
  EXPECT_EQ(r["validPackage"], true);
  // The package was served as site.zip, so the name in the report is not taken from the address it
  // was fetched from.
  EXPECT_EQ(r["packageName"], "site-export.zip");
  EXPECT_EQ(r["exportId"], m["exportId"]);
  EXPECT_EQ(r["counts"], m["counts"]);
  EXPECT_EQ(r["articleRows"], 5);
  EXPECT_EQ(r["articleAliasConflicts"], 5);
  EXPECT_EQ(r["aiMessageRows"], 1);
  EXPECT_EQ(r["aiMessageExcludedRows"], 1);
  std::vector<std::string> sorted = p.names;
  // The report lists its paths sorted, not in archive order. UTF-16 order differs from byte order
  // just for characters above U+FFFF, so a plain sort would give the same result for the names
  // used here.
  std::sort(sorted.begin(), sorted.end(), text::lessInUtf16Order);
  EXPECT_EQ(r["packagePaths"], json::toJson(sorted));
  std::vector<std::string> checks = checksOf(r);
  ASSERT_EQ(checks.size(), 16u);
  EXPECT_EQ(checks[0], "manifest nivra-export.json ok manifestPresent");
  EXPECT_EQ(checks[12], "content content/comments.jsonl ok optionalEntryPresent");
  EXPECT_EQ(checks[13], "themes themes/config.json ok optionalEntryPresent");
  // Taken aliases are a warning: all five conflict and the package still counts as valid.
  EXPECT_EQ(checks[14], "content article-alias warning articleAliasConflicts");
  EXPECT_EQ(checks[15], "ai ai/article-ai-messages.jsonl skipped aiMessagesExcluded");
}

// Measured against the default package, the five media files, content/comments.jsonl and
// themes/config.json are gone: 19 - 5 - 2 = 12. The media index, the plugin manifest and the list
// of AI messages are written whatever the options say.
TEST_F(SiteExportIntegrationTest, EveryOptionFalseLeavesTwelveEntries) {
  // Turns article 4 into a draft. The sample has none, so without this the draft option would have
  // nothing to leave out.
  db_.execute("UPDATE `log` SET `rubbish` = 1 WHERE `logId` = 4");
  db_.execute("DELETE FROM `tag`");
  // An article of a user the blog no longer has: exported, yet not counted.
  db_.execute("INSERT INTO `log` (`logId`, `typeId`, `userId`, `alias`, `title`, `releaseTime`, "
              "`last_update_date`) VALUES (6, 2, 99, 'orphan', 'Orphan', '2024-04-01 00:00:00', "
              "'2024-04-01 00:00:00')");
  // All eight options are sent explicitly, so that none falls back to its default, which is true
  // for six of them.
  Params allFalse;
  for (const char* o : {"includeDrafts", "includePrivateArticles", "includeComments", "includeMediaFiles",
                        "includeThemeFiles", "includePluginConfigs", "includePluginRuntimeState", "includeAiMessages"}) {
    allFalse.emplace_back(o, "false");
  }
  std::string zip = download(allFalse);
  Package p = readPackage(zip);
  EXPECT_EQ(p.names, (std::vector<std::string>{"nivra-export.json", "content/articles.jsonl", "content/types.json",
                                               "content/tags.json", "content/navs.json", "content/links.json",
                                               "site/website.json", "site/redactions.json", "media/index.jsonl",
                                               "plugins/manifest.json", "ai/article-ai-messages.jsonl",
                                               "checksums/sha256.txt"}));
  unpackAndVerify(zip);
  std::vector<std::string> ids;
  for (const std::string& line : lines(p.content["content/articles.jsonl"])) {
    ids.push_back(std::to_string(json::parse(line)["id"].get<int>()));
  }
  // Of the six rows now in the table, article 4 is the draft and article 5 the private one; the
  // orphan, 6, is exported.
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "6"}));  // neither the draft nor the private one
  EXPECT_EQ(p.content["content/tags.json"], "[]\n");
  EXPECT_EQ(lines(p.content["media/index.jsonl"]).size(), 5u) << "the index lists the files all the same";
  json::Json m = json::parse(p.content["nivra-export.json"]);
  // Options decide what is written, not what is counted: the comments entry is absent from this
  // package and its manifest still reports 5.
  EXPECT_EQ(m["counts"]["comments"], 5) << "the counts count what the blog holds";
  EXPECT_EQ(m["counts"]["draftArticles"], 1);
  EXPECT_EQ(m["counts"]["tags"], 0);
  // The package counts the articles while it reads them, as the preview's statement does.
  json::Json preview = action("/siteExportPreview", allFalse)["data"];
  for (const char* counter : {"articles", "publishedArticles", "draftArticles", "privateArticles"}) {
    EXPECT_EQ(m["counts"][counter], preview["counts"][counter]) << counter;
  }
  // Six rows in the table, but the orphan is not counted.
  EXPECT_EQ(m["counts"]["articles"], 5);
  // Here the orphan is included, unlike in the counts of the manifest.
  EXPECT_EQ(json::parse(p.content["content/types.json"])[1]["typeamount"], 1) << "the orphan is published";
  EXPECT_EQ(m["options"]["includePluginRuntimeState"], false);
  EXPECT_EQ(m["packagePaths"].size(), 12u);
  EXPECT_EQ(json::parse(p.content["plugins/manifest.json"])["reason"], "includePluginConfigsFalse");
  std::vector<std::string> reasons;
  for (const auto& r : m["redactions"]) reasons.push_back(r["scope"].get<std::string>() + "/" + r["key"].get<std::string>());
  // Each string is scope, slash, key, so "media/media/files" is the scope "media" with the key
  // "media/files". Options switched off by the caller add their own records to those of the
  // default package, in this fixed order.
  EXPECT_EQ(reasons, (std::vector<std::string>{"website/smtp_password", "content/draft-articles",
                                               "content/private-articles", "content/comments", "media/media/files",
                                               "themes/config", "plugins/config", "options/includeAiMessages",
                                               "ai/article-ai-messages", "plugins/runtime-state"}));
}

// An entry without rows is still written: the line-based files are then empty, while the JSON
// lists hold "[]" and a newline. Readers of a package can count on finding these names.
TEST_F(SiteExportIntegrationTest, EmptyTablesGiveTheirEmptyForms) {
  for (const char* table : {"comment", "tag", "lognav", "link", "log_version"}) {
    db_.execute(std::string("DELETE FROM `") + table + "`");
  }
  // Removes the attached folder itself along with its content, so the export has to treat a
  // missing folder as one without media.
  fs::remove_all(media_);
  Package p = readPackage(download({}));
  EXPECT_EQ(p.content["content/comments.jsonl"], "");
  EXPECT_EQ(p.content["content/tags.json"], "[]\n");
  EXPECT_EQ(p.content["content/navs.json"], "[]\n");
  EXPECT_EQ(p.content["content/links.json"], "[]\n");
  EXPECT_EQ(p.content["media/index.jsonl"], "");
  // The 19 entries of the default package less its five media files.
  EXPECT_EQ(p.names.size(), 14u);
  // Checksums are in writing order, in which the comments come fifth, after the manifest,
  // articles, types and tags. An empty entry has its line like the others.
  EXPECT_EQ(lines(p.content["checksums/sha256.txt"])[4],
            SecurityUtils::sha256("") + "  content/comments.jsonl");
}

// Redaction goes by the name of a setting, so the names vary in case, dots, hyphens and
// underscores. "keyword" is the counterexample: it begins with "key" and is still exported with
// its value.
TEST_F(SiteExportIntegrationTest, SensitiveSettingsAreListedWithoutValues) {
  db_.execute("INSERT INTO `website` (`siteId`, `name`, `value`) VALUES (20, 'mail.smtpPassword', 'hunter2'), "
              "(21, 'Api-Key', 'k-123'), (22, 'keyword', 'blog'), (23, 'mail.proxy.port', '8080'), "
              "(24, 'github_token', NULL)");
  std::string unpacked = unpackAndVerify(download({}));
  json::Json website = json::parse(testutil::readWholeFile(unpacked + "/site/website.json"));
  std::map<std::string, json::Json> byName;
  for (const auto& s : website) byName[s["name"]] = s;
  // The 12 settings of the sample and the 5 added above.
  EXPECT_EQ(byName.size(), 17u);
  for (const char* secret : {"mail.smtpPassword", "Api-Key", "mail.proxy.port", "smtp_password", "github_token"}) {
    // The whole object is compared, so a "value" member next to the redaction would fail the test.
    // github_token shows that a NULL value is reported in the same way.
    EXPECT_EQ(byName[secret], (json::Json{{"name", secret}, {"redacted", true}, {"reason", "sensitiveFieldName"}}))
        << secret;
  }
  EXPECT_EQ(byName["keyword"], (json::Json{{"name", "keyword"}, {"value", "blog"}}));
  EXPECT_EQ(byName["webCm"]["value"], "<script>var site = \"nivra\";</script>");
  for (const char* file : {"site/website.json", "nivra-export.json", "site/redactions.json"}) {
    // Searches the raw text of the files that describe settings or redactions, so a value would be
    // found under whatever member it was written.
    std::string text = testutil::readWholeFile(unpacked + "/" + std::string(file));
    for (const char* value : {"hunter2", "k-123", "sample-mail-secret", "8080"}) {
      EXPECT_EQ(text.find(value), std::string::npos) << value << " in " << file;
    }
  }
  std::vector<std::string> redacted;
  for (const auto& r : json::parse(testutil::readWholeFile(unpacked + "/site/redactions.json"))) {
    if (r["scope"] == "website") redacted.push_back(r["key"]);
  }
  // In order of name and not of insertion: Api-Key was inserted after mail.smtpPassword and comes
  // first.
  EXPECT_EQ(redacted, (std::vector<std::string>{"Api-Key", "github_token", "mail.proxy.port", "mail.smtpPassword",
                                                "smtp_password"}));
}

// Exports the same database twice, with the AI option off and on, and compares what each AI
// setting turns into. The second package then goes through the precheck, whose numbers must agree
// with its lines.
TEST_F(SiteExportIntegrationTest, AiMessagesOnlyWhenAskedFor) {
  // Each row is a case of its own: key 0 is the draft with two messages, x1 has neither a numeric
  // suffix nor an array as its value, 2 is NULL and 3 is an empty array.
  db_.execute("INSERT INTO `website` (`siteId`, `name`, `value`) VALUES "
              "(30, 'ai_chat_message_0', '[{\"q\":\"草稿\",\"n\":7},{\"q\":\"second\"}]'), "
              "(31, 'ai_chat_message_x1', '{\"not\":\"an array\"}'), (32, 'ai_chat_message_2', NULL), "
              "(33, 'ai_chat_message_3', '[]')");
  // Part of a message in the sample's ai_chat_message_1, so finding it in a file means that the
  // content of this setting was written there.
  const std::string secret = "总结一下这篇文章";
  auto sizeOf = [&](const std::string& name) {
    return db_.query("SELECT LENGTH(`value`) FROM `website` WHERE `name` = ?", {name}).at(0).value(0).asInt64().value_or(-1);
  };

  // Off (the default): no content of an AI setting reaches the package by any path.
  std::string off = unpackAndVerify(download({}));
  for (const auto& e : fs::recursive_directory_iterator(off)) {
    if (!e.is_regular_file()) continue;
    std::string text = testutil::readWholeFile(e.path().string());
    EXPECT_EQ(text.find(secret), std::string::npos) << e.path();
    EXPECT_EQ(text.find("草稿"), std::string::npos) << e.path();
  }
  std::vector<std::string> leftOut = lines(testutil::readWholeFile(off + "/ai/article-ai-messages.jsonl"));
  // One line for each setting, the sample's and the four added ones, however many messages it
  // holds.
  ASSERT_EQ(leftOut.size(), 5u);
  EXPECT_EQ(leftOut[0], "{\"key\":\"ai_chat_message_0\",\"included\":false,\"size\":" +
                            std::to_string(sizeOf("ai_chat_message_0")) + ",\"reason\":\"includeAiMessagesDefaultFalse\"}");
  // A NULL value has no length, so its line has no "size" member at all, neither 0 nor null.
  EXPECT_EQ(leftOut[2], "{\"key\":\"ai_chat_message_2\",\"included\":false,\"reason\":\"includeAiMessagesDefaultFalse\"}");
  for (const auto& s : json::parse(testutil::readWholeFile(off + "/site/website.json"))) {
    // Settings whose name does not begin with the prefix are passed over; the others must be
    // redacted with the reason for AI messages, not the one for sensitive names.
    if (s["name"].get<std::string>().rfind("ai_chat_message_", 0) != 0) continue;
    EXPECT_EQ(s, (json::Json{{"name", s["name"]}, {"redacted", true}, {"reason", "includeAiMessagesDefaultFalse"}}));
  }

  // On: one line per message, numbers as doubles, null members left out.
  std::string onZip = download({{"includeAiMessages", "true"}});
  std::string on = unpackAndVerify(onZip);
  std::vector<std::string> ai = lines(testutil::readWholeFile(on + "/ai/article-ai-messages.jsonl"));
  // Settings 0 and 1 give a line for each of their two messages, and x1 gives one that says why it
  // was left out. The NULL and the empty array give none, which makes five. The number 7 comes out
  // as 7.0 and the time as 1.7E12.
  EXPECT_EQ(ai, (std::vector<std::string>{
                    "{\"key\":\"ai_chat_message_0\",\"articleId\":0,\"draft\":true,\"message\":{\"q\":\"草稿\",\"n\":7.0}}",
                    "{\"key\":\"ai_chat_message_0\",\"articleId\":0,\"draft\":true,\"message\":{\"q\":\"second\"}}",
                    "{\"key\":\"ai_chat_message_1\",\"articleId\":1,\"draft\":false,\"message\":{\"role\":\"user\",\"content\":\"总结一下这篇文章\",\"time\":1.7E12}}",
                    "{\"key\":\"ai_chat_message_1\",\"articleId\":1,\"draft\":false,\"message\":{\"role\":\"assistant\",\"content\":\"这是第一篇文章 🎉\",\"score\":0.5}}",
                    "{\"key\":\"ai_chat_message_x1\",\"included\":false,\"size\":" +
                        std::to_string(sizeOf("ai_chat_message_x1")) + ",\"reason\":\"invalidAiMessageJson\"}"}));
  // Without this flag the loop would pass just as well if the setting were missing from the file.
  bool listed = false;
  for (const auto& s : json::parse(testutil::readWholeFile(on + "/site/website.json"))) {
    if (s["name"] == "ai_chat_message_1") {
      listed = true;
      EXPECT_NE(s["value"].get<std::string>().find(secret), std::string::npos);
    }
  }
  EXPECT_TRUE(listed);
  json::Json m = json::parse(testutil::readWholeFile(on + "/nivra-export.json"));
  EXPECT_EQ(m["notes"][2], "aiMessagesIncludedExplicitly");
  // Counts settings and not messages: the NULL, the empty and the invalid one are included, hence
  // 5 although messages come from two of them.
  EXPECT_EQ(m["counts"]["aiMessageArticles"], 5);
  EXPECT_EQ(m["redactions"].size(), 2u);  // the password and the runtime state

  // The precheck counts the messages the package carries.
  json::Json report = precheck("ai.zip", testutil::readWholeFile(onZip));
  const json::Json& r = report["data"];
  EXPECT_EQ(r["validPackage"], true) << report.dump();
  // Four lines with a message and the one for x1, which counts as excluded even though the option
  // is on.
  EXPECT_EQ(r["aiMessageRows"], 5);
  EXPECT_EQ(r["aiMessageIncludedRows"], 4);
  EXPECT_EQ(r["aiMessageExcludedRows"], 1);
  EXPECT_EQ(checksOf(r).back(), "ai ai/article-ai-messages.jsonl ok aiMessagesIncluded");
}

TEST_F(SiteExportIntegrationTest, AFailedExportLeavesNothingBehind) {
  db_.execute("ALTER TABLE `link` DROP COLUMN `alt`");  // the preview works, the links entry fails
  // Called through action() because a failed export answers with JSON where a successful one sends
  // a file.
  json::Json answer = action("/siteExportDownload");
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["message"].get<std::string>().rfind("全站导出失败: ", 0), 0u) << answer.dump();
  EXPECT_NE(answer["message"].get<std::string>().find("alt"), std::string::npos) << answer.dump();
  // Looked at once, without a wait, so the clean-up must be finished before the error answer is
  // sent. In download() the removal may come after the answer.
  EXPECT_TRUE(entriesOf(tmp_).empty()) << "the export directory and its partial zip stayed";
  EXPECT_TRUE(host_.received("HTTP_ATTACHMENT_FILE").empty());
}

// SIGTERM and the host hanging up in the middle of an export end the process
// through its clean-up: neither the package's directory nor its partial zip stays.
TEST_F(SiteExportIntegrationTest, AnInterruptedExportLeavesNothingBehind) {
  // Three gigabytes of a sparse file keep the export busy for seconds.
  {
    int fd = ::open((media_ / "large.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Gives the file 3 × 1024³ bytes without writing any data. The shift is done in off_t because
    // the result, 3221225472, does not fit in a 32-bit int.
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
  }
  // A way to end the process and its name, which SCOPED_TRACE adds to the messages of a failure.
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"SIGTERM", [&] { ::kill(host_.pid(), SIGTERM); }},
      {"the host hangs up", [&] { host_.close(); }},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has already started the process for the first case. That case ends it, so the next
    // needs a new one, which also gets an empty tmp_; the large file is still in the media folder.
    if (!first) launch();
    first = false;
    // Marks the place in the host's record, so that the check at the end sees packets of this case
    // alone.
    uint64_t before = host_.lastSeq();
    // send() is used because the test has to act while the export is running; a call that waits
    // for the answer would return after it.
    host_.send("HTTP_METHOD", ContentType::JSON,
               BodyValue::json(json::Json{{"uri", "/siteExportDownload"}, {"httpMethod", "GET"},
                                          {"fullUrl", "http://127.0.0.1/siteExportDownload"}}));
    // Under way: its directory holds entries written so far.
    ASSERT_TRUE(host_.waitFor(
        [&] {
          for (const std::string& e : entriesOf(tmp_)) {
            // An empty directory is not enough: something must have been written into it, or the
            // process could be ended before there is anything to clean up.
            if (e.rfind("nivra-site-export-", 0) == 0 && !entriesOf(tmp_ + "/" + e).empty()) return true;
          }
          return false;
        },
        kWait));
    c.end();
    ASSERT_TRUE(host_.waitForExit(kWait)) << "vaultkeep still runs";
    std::string left;
    // The paths are collected for the failure message; the verdict itself rests on the top level
    // of the folder being empty.
    for (const auto& e : fs::recursive_directory_iterator(tmp_)) left += e.path().string() + " ";
    EXPECT_TRUE(entriesOf(tmp_).empty()) << left;
    for (const RecordedPacket& p : host_.packetsSince(before)) {
      EXPECT_NE(p.method, "HTTP_ATTACHMENT_FILE") << "a package was sent";
    }
  }
}

// Two kinds of outcome are told apart. A readable archive with a bad manifest gives a report, with
// success true and validPackage false; an archive that cannot be read or fetched gives success
// false and a message.
TEST_F(SiteExportIntegrationTest, PrecheckOfBrokenUploads) {
  std::string zipDir = dir_.path() + "/made";
  fs::create_directories(zipDir);
  // Builds archives with the exporter's own writer and returns their bytes. close() comes before
  // the file is read back, because a zip has its directory of entries at the end and is incomplete
  // without it.
  auto zipOf = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string path = zipDir + "/" + name;
    ZipPackageWriter w(path, Clock::system());
    for (const auto& [n, b] : entries) w.addBytes(n, b);
    w.close();
    return testutil::readWholeFile(path);
  };

  json::Json noManifest = precheck("none.zip", zipOf("none.zip", {{"content/articles.jsonl", "{}\n"}, {"media/", ""}}));
  ASSERT_EQ(noManifest["success"], true) << noManifest.dump();
  EXPECT_EQ(noManifest["data"]["validPackage"], false);
  // The folder entry "media/" is in the archive but not in the list, which names files.
  EXPECT_EQ(noManifest["data"]["packagePaths"], (json::Json{"content/articles.jsonl"}));
  EXPECT_EQ(checksOf(noManifest["data"]), (std::vector<std::string>{"manifest nivra-export.json error missingManifest"}));
  // The schema version is read from the manifest, so without one the report shows 0.
  EXPECT_EQ(noManifest["data"]["schemaVersion"], 0);

  // The JSON stops inside an object. The manifest is found but cannot be parsed, which gives a
  // different detail from a missing one.
  json::Json damaged = precheck("damaged.zip", zipOf("damaged.zip", {{"nivra-export.json", "{\"schemaVersion\": 1, \"options\": {"}}));
  EXPECT_EQ(damaged["data"]["validPackage"], false);
  EXPECT_EQ(checksOf(damaged["data"]), (std::vector<std::string>{"manifest nivra-export.json error invalidManifest"}));

  // Begins with the two letters a zip file starts with, so a look at the first bytes would not be
  // enough to reject it.
  json::Json notZip = precheck("text.zip", "PK but not really a zip file\n");
  EXPECT_EQ(notZip["success"], false);
  EXPECT_EQ(notZip["message"], "导入前预检失败: The package is not a readable zip archive: Not a zip archive");

  // A few KB declaring three gigabytes: refused before anything is inflated.
  json::Json bomb =
      precheck("bomb.zip", testing::lyingZip("nivra-export.json", std::string(1 << 20, ' '), 3000000000u));
  // The entry really holds 1 MiB of spaces. What is compared with the limit of 8388608 bytes,
  // which is 8 MiB, is the size the archive declares.
  EXPECT_EQ(bomb["message"],
            "导入前预检失败: Package entry nivra-export.json declares 3000000000 bytes, more than the 8388608 an "
            "import reads of it");

  // A package the host cannot carry in one answer (the protocol's 32 MiB data limit)
  // fails at once with the host's reason, not after the fetch's time-out.
  json::Json large = precheck("large.zip", std::string(10 << 20, 'z'));
  EXPECT_EQ(large["success"], false);
  EXPECT_EQ(large["message"].get<std::string>().rfind("导入前预检失败: ", 0), 0u) << large.dump();
  EXPECT_NE(large["message"].get<std::string>().find("The host could not send its answer"), std::string::npos)
      << large.dump();

  // Registered by hand because precheck() serves its bytes as a normal download, while this case
  // needs the status 404.
  host_.services().http().setFixture("http://127.0.0.1/upload/files/gone.zip", testhost::HttpFixture::text("no", 404));
  json::Json missing = action("/siteImportPreview", {{"source", "/upload/files/gone.zip"}});
  EXPECT_EQ(missing["success"], false);
  EXPECT_EQ(missing["message"].get<std::string>().rfind("导入前预检失败: Error send http request, status code:404", 0), 0u)
      << missing.dump();
}

// Sources that do not point to the blog itself get one fixed message and no request is made for
// them. The second half sends the blog's own absolute address, to show that the refusals do not
// come from absolute addresses as such.
TEST_F(SiteExportIntegrationTest, OnlyTheBlogsOwnUploadLocationIsFetched) {
  std::string own = "http://127.0.0.1:" + std::to_string(host_.port());
  // The forms differ in what makes them foreign. A leading "//" names another host, and browsers
  // read "/\" the same way; text before "@" is a user name, so own + "@evil.example" leads to
  // evil.example. The others have a user name before the right host, a port one too high, another
  // scheme, or a path without its leading slash.
  for (const std::string& source : {std::string(""), std::string("   "), std::string("//evil.example/x.zip"),
                                    std::string("/\\evil.example/x.zip"), std::string("https://evil.example/x.zip"),
                                    own + "@evil.example/x.zip", "http://evil.example@127.0.0.1:" + std::to_string(host_.port()) + "/x.zip",
                                    "http://127.0.0.1:" + std::to_string(host_.port() + 1) + "/x.zip",
                                    std::string("file:///etc/passwd"), std::string("upload/x.zip")}) {
    json::Json answer = action("/siteImportPreview", {{"source", source}});
    EXPECT_EQ(answer, (json::Json{{"success", false}, {"message", "请先上传全站导出 zip 文件"}})) << source;
  }
  // The message alone would not prove that nothing was requested, so the host's record of fetches
  // must be empty too.
  EXPECT_TRUE(host_.services().http().records().empty()) << "something was fetched";

  // The blog's own address, spelled absolutely, is fetched (with the page's cookie).
  testhost::HttpFixture f = testhost::HttpFixture::text("not a zip");
  host_.services().http().setFixture(own + "/upload/files/own.zip", f);
  // Built by hand because this request needs a fullUrl with the same scheme, host and port as the
  // source, and a cookie.
  HttpRequestInfo info;
  info.uri = "/siteImportPreview";
  info.httpMethod = HttpMethod::GET;
  info.fullUrl = own + "/admin/plugins/vaultkeep/siteImportPreview";
  info.header = json::StringMap<std::string>{{"cookie", "admin-token=abc"}};
  info.param = json::StringMap<std::vector<std::string>>{{"source", {own + "/upload/files/own.zip"}}};
  std::optional<RecordedPacket> answer = host_.webRequest(info, kWait);
  ASSERT_TRUE(answer);
  // An error about the archive, not the request to upload first: the source was accepted and its
  // text was read.
  EXPECT_EQ(answer->json()["message"], "导入前预检失败: The package is not a readable zip archive: Not a zip archive");
  std::vector<testhost::FetchRecord> fetches = host_.services().http().records();
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].accessUrl, own + "/upload/files/own.zip");
  // The page sent the header as "cookie"; it is looked up here as "Cookie", the spelling used for
  // the fetch.
  EXPECT_EQ(fetches[0].requestHeaders.value("Cookie", ""), "admin-token=abc");
}

// Goes through the failing paths first and a good one last, in a single process. That order works
// because a failed attempt is not remembered, while the first successful one is.
TEST_F(SiteExportIntegrationTest, TheDatabasePropertiesItIsConfiguredFrom) {
  // The process has not used its database yet.
  std::string good = db_.writeDbProperties(host_);
  struct Case {
    // No value stands for a host that has no path to offer, which is distinct from a blank one
    // although both give the same message.
    std::optional<std::string> path;
    std::string message;
  };
  // A path of blanks counts as empty, but a path with blanks around it is used as it stands: the
  // good file is then not found, and the message repeats the blanks.
  const Case cases[] = {
      {std::nullopt, "全站导出预览失败: db.properties path is empty"},
      {std::string("  \t"), "全站导出预览失败: db.properties path is empty"},
      {" " + good + " ", "全站导出预览失败: db.properties not found:  " + good + " "},
      {dir_.path() + "/missing.properties", "全站导出预览失败: db.properties not found: " + dir_.path() + "/missing.properties"},
  };
  for (const Case& c : cases) {
    host_.services().setDbPropertiesPath(c.path);
    EXPECT_EQ(action("/siteExportPreview"), (json::Json{{"success", false}, {"message", c.message}}))
        << c.path.value_or("(none)");
  }
  host_.services().setDbPropertiesPath(good);
  EXPECT_EQ(action("/siteExportPreview")["success"], true);
  size_t asked = host_.received("GET_DB_PROPERTIES").size();
  // Four failed previews and the successful one, each of which asked the host.
  EXPECT_EQ(asked, 5u);
  // Configured once: later calls do not ask again, even when the host's answer changes.
  host_.services().setDbPropertiesPath(std::nullopt);
  // The host now has no path to give, so a preview that asked again would fail as the first case
  // did.
  EXPECT_EQ(action("/siteExportPreview")["success"], true);
  EXPECT_EQ(host_.received("GET_DB_PROPERTIES").size(), asked);
}

// Both requests reach a process that has no database connection yet. Each must be answered with a
// result of its own, shown by the differing export ids, while the set-up behind them happens once.
TEST_F(SiteExportIntegrationTest, TwoFirstUsesAtOnceBuildOnePool) {
  // A fresh process: two previews at once ask for the properties once.
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes to an element of its own and the vector never
  // moves; no lock is needed.
  std::vector<json::Json> answers(2);
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      std::optional<RecordedPacket> a = host_.get("/siteExportPreview", kWait);
      // A missing answer leaves a null value in its place, which the checks after the join report
      // as a failure.
      if (a) answers[i] = a->json();
    });
  }
  // Both threads must have finished before the answers are read, and a std::thread that is still
  // joinable when destroyed would end the test program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers[0]["success"], true) << answers[0].dump();
  EXPECT_EQ(answers[1]["success"], true) << answers[1].dump();
  EXPECT_NE(answers[0]["data"]["exportId"], answers[1]["data"]["exportId"]);
  EXPECT_EQ(host_.received("GET_DB_PROPERTIES").size(), 1u);
}

}  // namespace
}  // namespace nivra::vaultkeep
