// The package's zip writer and hostile-input reader, and the precheck's examination
// of crafted packages (a package the export makes is prechecked by the integration
// test, through the program).
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/base/errors.h"
#include "session/base/security.h"
#include "session/base/test_util.h"
#include "session/base/testing/fake_time.h"
#include "vaultkeep/export/site_import_precheck_service.h"
#include "vaultkeep/export/testing/crafted_zip.h"
#include "vaultkeep/export/zip_package_reader.h"
#include "vaultkeep/export/zip_package_writer.h"

namespace nivra::vaultkeep {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed before the function returns and the bytes
// can be read back at once. An existing file is overwritten, which the test of a changed media
// file relies on.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Packs the entries in the given order into a new archive. The writer refuses a path that already
// exists, so a test can use a name once per folder unless it removes the archive first.
std::string makeZip(const std::string& dir, const std::string& name, const Entries& entries) {
  std::string path = dir + "/" + name;
  ZipPackageWriter w(path, Clock::system());
  for (const auto& [n, bytes] : entries) w.addBytes(n, bytes);
  w.close();
  return path;
}

// Turns an exception into its text, so that a test can compare the whole message or, with
// rfind(prefix, 0) equal to 0, just its beginning. When `f` does not throw, the marker returned
// makes the comparison fail with a readable value.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

// ---- the writer

TEST(ZipPackageWriter, WritesDeflatedEntriesInOrderWithTheirTime) {
  // Puts each kind of source the writer offers into one archive, then reads it back with libzip
  // directly, so the result does not depend on ZipPackageReader.
  testutil::ScopedTempDir dir;
  nivra::testing::FakeClock clock;
  writeFile(dir.path() + "/big.txt", std::string(100000, 'x'));
  writeFile(dir.path() + "/media.bin", "media bytes");
  std::string path = dir.path() + "/p.zip";
  {
    ZipPackageWriter w(path, clock);
    // The manifest takes index 0 here although its bytes are given last, by fill(). The order
    // check below would fail if the place were decided when the bytes arrive.
    size_t manifest = w.addLater("nivra-export.json");
    w.addFile("content/articles.jsonl", dir.path() + "/big.txt");
    // 11 is the length of "media bytes". A wrong size or digest would make close() throw.
    w.addCheckedFile("media/files/attached/图.bin", dir.path() + "/media.bin", 11,
                     SecurityUtils::sha256("media bytes"));
    w.addBytes("empty", "");
    w.fill(manifest, "{}\n");
    w.close();
  }
  int code = 0;
  // ZIP_CHECKCONS makes libzip apply stricter consistency checks while opening, so an inconsistent
  // archive fails here and not in a later expectation.
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  ASSERT_NE(z, nullptr) << code;
  ASSERT_EQ(zip_get_num_entries(z, 0), 4);
  const char* names[] = {"nivra-export.json", "content/articles.jsonl", "media/files/attached/图.bin", "empty"};
  const uint64_t sizes[] = {3, 100000, 11, 0};
  for (zip_uint64_t i = 0; i < 4; ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, i, 0, &st), 0);
    EXPECT_STREQ(st.name, names[i]);
    EXPECT_EQ(st.size, sizes[i]);
    // The method must be deflate for the empty entry too, because the writer sets it for each
    // entry whatever its size.
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << names[i];
    // DOS times have two-second steps.
    EXPECT_LE(std::llabs(static_cast<long long>(st.mtime) - clock.currentTimeMillis() / 1000), 2) << names[i];
  }
  zip_stat_t big;
  zip_stat_index(z, 1, 0, &big);
  // The method alone does not show that bytes were saved. 100000 equal characters must shrink to
  // under 1000 bytes.
  EXPECT_LT(big.comp_size, 1000u);
  zip_close(z);
}

TEST(ZipPackageWriter, AMediaFileThatChangedFailsTheArchive) {
  testutil::ScopedTempDir dir;
  writeFile(dir.path() + "/a.png", "old bytes");
  std::string path = dir.path() + "/p.zip";
  ZipPackageWriter w(path, Clock::system());
  w.addBytes("first", "x");
  // Only the path, size and digest are recorded at this point. The file is first opened inside
  // close(), which is why the overwrite on the next line is noticed.
  w.addCheckedFile("media/files/attached/a.png", dir.path() + "/a.png", 9, SecurityUtils::sha256("old bytes"));
  writeFile(dir.path() + "/a.png", "new bytes");  // same size, other content
  // Both contents have 9 bytes, so the size check passes and it is the digest comparison at the
  // end of the file that fails.
  EXPECT_EQ(errorOf([&] { w.close(); }),
            "Media file changed while the package was written: " + dir.path() + "/a.png");
  // A failed close() must leave nothing under the final name, or a later step could take a partial
  // archive for a finished one.
  EXPECT_FALSE(fs::exists(path));
}

TEST(ZipPackageWriter, AnEntryNeverFilledFailsTheArchive) {
  testutil::ScopedTempDir dir;
  std::string path = dir.path() + "/p.zip";
  ZipPackageWriter w(path, Clock::system());
  w.addLater("nivra-export.json");
  w.addBytes("second", "x");
  // The message comes from the source's open step, which finds that fill() was never called. It
  // names the entry, where libzip's own error would carry just a code.
  EXPECT_EQ(errorOf([&] { w.close(); }), "The package entry nivra-export.json was never written");
  EXPECT_FALSE(fs::exists(path));
}

TEST(ZipPackageWriter, AMissingFileFailsTheArchive) {
  testutil::ScopedTempDir dir;
  std::string path = dir.path() + "/p.zip";
  ZipPackageWriter w(path, Clock::system());
  // Adding succeeds although the file does not exist, because it is opened only at close. The size
  // 3 and digest "00" are never compared, since opening fails first.
  w.addCheckedFile("media/files/attached/a.png", dir.path() + "/gone.png", 3, "00");
  // Only the beginning is compared, because the rest is the system's own error text.
  EXPECT_EQ(errorOf([&] { w.close(); }).rfind("Unable to read media file " + dir.path() + "/gone.png: ", 0), 0u);
  EXPECT_FALSE(fs::exists(path));
}

// ---- the reader

TEST(ZipPackageReader, ListsNamesAndReadsLinesOfEveryEnding) {
  testutil::ScopedTempDir dir;
  // The first entry mixes LF, CR LF and a lone CR. The two CR LF pairs after "d" yield one empty
  // line between "d" and "e", and the last line counts although nothing ends it.
  std::string path = makeZip(dir.path(), "p.zip",
                             {{"a.jsonl", "a\nb\r\nc\rd\r\n\r\ne"}, {"media/", ""}, {"one", "no line end"}});
  ZipPackageReader zip(path);
  // The folder entry "media/" is listed like any other name, in archive order.
  EXPECT_EQ(zip.names(), (std::vector<std::string>{"a.jsonl", "media/", "one"}));
  EXPECT_TRUE(zip.contains("one"));
  // "On" differs from "one" in case and is shorter, so neither a prefix match nor a comparison
  // that ignores case may be used for names.
  EXPECT_FALSE(zip.contains("On"));
  std::vector<std::string> lines;
  zip.forEachLine("a.jsonl", [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  EXPECT_EQ(zip.readWhole("one"), "no line end");
}

TEST(ZipPackageReader, LineEndsAcrossBlocks) {
  testutil::ScopedTempDir dir;
  // A CR LF pair split between two 64 KiB blocks counts as one line end.
  std::string first(65535, 'x');
  // The 65535 characters put the CR at offset 65535, the last byte of the first block, and the LF
  // at offset 65536, the first of the second.
  std::string path = makeZip(dir.path(), "p.zip", {{"l", first + "\r\nsecond\n"}});
  ZipPackageReader zip(path);
  std::vector<size_t> sizes;
  zip.forEachLine("l", [&](std::string_view l) { sizes.push_back(l.size()); });
  // If the LF were taken for a line end of its own, a size of 0 would stand between 65535 and 6.
  EXPECT_EQ(sizes, (std::vector<size_t>{65535, 6}));
}

TEST(ZipPackageReader, RefusesWhatIsBeyondItsBounds) {
  testutil::ScopedTempDir dir;
  ZipPackageReader::Limits small;
  // The entry limit is enforced by the constructor, so three entries against a limit of 2 fail
  // before anything is read.
  small.maxEntries = 2;
  std::string three = makeZip(dir.path(), "three.zip", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  EXPECT_EQ(errorOf([&] { ZipPackageReader(three, small); }),
            "The package holds more than 2 entries, more than an import reads");

  ZipPackageReader::Limits lines;
  lines.maxLineBytes = 10;
  lines.maxWholeEntryBytes = 5;
  // The entry holds 6 + 11 + 1 = 18 bytes: "short" with its line end, then a line of 11, one over
  // the limit of 10.
  std::string longLine = makeZip(dir.path(), "long.zip", {{"l", "short\n" + std::string(11, 'y') + "\n"}});
  ZipPackageReader zip(longLine, lines);
  // The entry is also over the 5 bytes set for whole reads, yet the error is about the line, so
  // that limit does not apply to reading by lines.
  EXPECT_EQ(errorOf([&] { zip.forEachLine("l", [](std::string_view) {}); }),
            "A line of package entry l is longer than 10 bytes");
  // The declared size is what is compared here, 18 against 5. The reader still answers after the
  // failed call above.
  EXPECT_EQ(errorOf([&] { zip.readWhole("l"); }),
            "Package entry l declares 18 bytes, more than the 5 an import reads of it");
}

TEST(ZipPackageReader, AZipBombEndsInAClearError) {
  testutil::ScopedTempDir dir;
  // A few KB declaring three gigabytes.
  std::string bomb = testing::lyingZip("content/articles.jsonl", std::string(1 << 20, '\0'), 3000000000u);
  ASSERT_LT(bomb.size(), 4096u);
  writeFile(dir.path() + "/bomb.zip", bomb);
  // Opening succeeds in spite of the huge declared size. The refusal comes when the entry is read,
  // and 2147483648 is 2 to the power of 31, or 2 GiB.
  ZipPackageReader declared(dir.path() + "/bomb.zip");
  EXPECT_EQ(errorOf([&] { declared.forEachLine("content/articles.jsonl", [](std::string_view) {}); }),
            "Package entry content/articles.jsonl declares 3000000000 bytes, more than the 2147483648 "
            "bytes an import still inflates");

  // One declaring 100 bytes that inflates to a megabyte is stopped at its word.
  writeFile(dir.path() + "/liar.zip", testing::lyingZip("content/articles.jsonl", std::string(1 << 20, 'a'), 100));
  ZipPackageReader liar(dir.path() + "/liar.zip");
  // Counts what reaches the callback. The megabyte contains no line end, so it must stay 0: the
  // reader may not hand over a partial line before it raises the error.
  size_t seen = 0;
  EXPECT_EQ(errorOf([&] { liar.forEachLine("content/articles.jsonl", [&](std::string_view l) { seen += l.size(); }); }),
            "Package entry content/articles.jsonl inflates to more than it declares");
  EXPECT_EQ(seen, 0u);
}

TEST(ZipPackageReader, NotAZipAndDamagedData) {
  testutil::ScopedTempDir dir;
  writeFile(dir.path() + "/text.zip", "this is not a zip archive\n");
  // The constructor itself throws, so a reader object exists only for a file that libzip could
  // open as an archive.
  EXPECT_EQ(errorOf([&] { ZipPackageReader(dir.path() + "/text.zip"); }),
            "The package is not a readable zip archive: Not a zip archive");
  writeFile(dir.path() + "/empty.zip", "");
  // An empty file is refused too, but the reason after the prefix is left open.
  EXPECT_EQ(errorOf([&] { ZipPackageReader(dir.path() + "/empty.zip"); }).rfind("The package is not a readable zip archive: ", 0), 0u);

  // Flip bytes of the deflated data: the entry can no longer be read.
  std::string noise;
  // A generator with a fixed seed gives the same letters on each run. Random letters carry about
  // 4.7 bits each, so 5000 of them still take roughly 2900 bytes when deflated, whereas repeated
  // text would shrink to almost nothing.
  uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245 + 12345;
    noise += static_cast<char>('a' + (x >> 16) % 26);
  }
  std::string good = testutil::readWholeFile(makeZip(dir.path(), "good.zip", {{"nivra-export.json", noise}}));
  // Guards the offsets changed below: in an archive of this size, bytes 1000 to 1019 lie within
  // the entry's compressed data, away from the headers and the directory at the end.
  ASSERT_GT(good.size(), 3000u);
  std::string damaged = good;
  // XOR with a nonzero value changes each byte for certain, whatever it held.
  for (size_t i = 1000; i < 1020; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
  writeFile(dir.path() + "/damaged.zip", damaged);
  // The directory is untouched, so the archive still opens and the damage shows only when the
  // entry is read.
  ZipPackageReader zip(dir.path() + "/damaged.zip");
  EXPECT_EQ(errorOf([&] { zip.readWhole("nivra-export.json"); }).rfind("Unable to read package entry nivra-export.json: ", 0), 0u);
}

// ---- the precheck of crafted packages

const SiteImportPrecheckService::AliasLoader kNoAliases = [] { return std::unordered_set<std::string>{}; };

// Flattens each check to "scope key status detail" and keeps the order, so one comparison covers
// the content, number and sequence of the checks.
std::vector<std::string> checks(const SiteImportPrecheckResponse& r) {
  std::vector<std::string> out;
  for (const PrecheckEntry& c : r.checks) out.push_back(c.scope + " " + c.key + " " + c.status + " " + c.detail);
  return out;
}

TEST(SiteImportPrecheck, WithoutAManifestOnlyItsPathsAndOneCheck) {
  testutil::ScopedTempDir dir;
  std::string path = makeZip(dir.path(), "upload.zip",
                             {{"content/tags.json", "[]\n"}, {"media/", ""}, {"\xef\xbc\xa1.txt", "x"},
                              {"\xf0\x9f\x8c\xb1.txt", "x"}, {"Z", "x"}, {"a", "x"}});
  // Records whether the precheck asked for the site's aliases. Without a manifest it must stop
  // before that.
  bool asked = false;
  SiteImportPrecheckResponse r = SiteImportPrecheckService::examine(path, [&] {
    asked = true;
    return std::unordered_set<std::string>{};
  });
  EXPECT_EQ(r.packageName, "upload.zip");
  // The paths are sorted by UTF-16 code units, not by UTF-8 bytes. U+1F331 starts with the
  // surrogate D83C and so precedes U+FF21, although its first byte F0 is greater than EF. The
  // folder entry "media/" is left out.
  EXPECT_EQ(r.packagePaths, (std::vector<std::string>{"Z", "a", "content/tags.json", "\xf0\x9f\x8c\xb1.txt",
                                                      "\xef\xbc\xa1.txt"}));
  EXPECT_EQ(checks(r), (std::vector<std::string>{"manifest nivra-export.json error missingManifest"}));
  EXPECT_FALSE(r.validPackage);
  EXPECT_EQ(r.schemaVersion, 0);
  EXPECT_FALSE(asked);
  // In the JSON form, options and counts appear with their default values, while an export id that
  // was never read is absent altogether.
  json::Json j = json::toJson(r);
  EXPECT_EQ(j["options"], json::toJson(SiteExportOptions{}));
  EXPECT_EQ(j["counts"], json::toJson(SiteExportCounts{}));
  EXPECT_FALSE(j.contains("exportId"));
}

TEST(SiteImportPrecheck, AManifestThatCannotBeReadIsInvalid) {
  testutil::ScopedTempDir dir;
  // The cases are broken JSON, a null, nothing, blanks only, a value of the wrong kind, a field of
  // the wrong type and a version that is not an integer. All give the same single check.
  for (const char* manifest : {"{\"schemaVersion\": 1,", "null", "", "  \n", "[]", "{\"counts\": \"many\"}",
                               "{\"schemaVersion\": 1.5}"}) {
    // The name is used again in each round and the writer does not overwrite, so the previous
    // archive has to go. In the first round there is nothing to remove, which is not an error.
    fs::remove(dir.path() + "/m.zip");
    std::string path = makeZip(dir.path(), "m.zip", {{"nivra-export.json", manifest}});
    SiteImportPrecheckResponse r = SiteImportPrecheckService::examine(path, kNoAliases);
    EXPECT_EQ(checks(r), (std::vector<std::string>{"manifest nivra-export.json error invalidManifest"})) << manifest;
    EXPECT_FALSE(r.validPackage);
    // The paths come from the archive's directory, so they are reported even when the manifest is
    // unusable.
    EXPECT_EQ(r.packagePaths, (std::vector<std::string>{"nivra-export.json"}));
  }
}

TEST(SiteImportPrecheck, AnEmptyManifestPassesTheSchemaAndExpectsTheDefaults) {
  testutil::ScopedTempDir dir;
  // An entry of zero bytes counts as present; the check is about the name in the archive.
  std::string path = makeZip(dir.path(), "p.zip", {{"nivra-export.json", "{}"}, {"content/articles.jsonl", ""},
                                                   {"checksums/sha256.txt", ""}});
  SiteImportPrecheckResponse r = SiteImportPrecheckService::examine(path, kNoAliases);
  // Missing options act as defaults: comments and themes are expected, so their absence gives
  // warnings, while AI messages are not expected and are skipped.
  EXPECT_EQ(checks(r), (std::vector<std::string>{
                           "manifest nivra-export.json ok manifestPresent",
                           "manifest schemaVersion ok schemaSupported",
                           "content content/articles.jsonl ok requiredEntryPresent",
                           "content content/types.json error missingRequiredEntry",
                           "content content/tags.json error missingRequiredEntry",
                           "content content/navs.json error missingRequiredEntry",
                           "content content/links.json error missingRequiredEntry",
                           "site site/website.json error missingRequiredEntry",
                           "site site/redactions.json error missingRequiredEntry",
                           "media media/index.jsonl error missingRequiredEntry",
                           "plugins plugins/manifest.json error missingRequiredEntry",
                           "checksums checksums/sha256.txt ok requiredEntryPresent",
                           "content content/comments.jsonl warning missingOptionalEntry",
                           "themes themes/config.json warning missingOptionalEntry",
                           "content article-alias ok noArticleAliasConflicts",
                           "ai ai/article-ai-messages.jsonl skipped aiMessagesExcluded"}));
  // A manifest without a version is taken as version 1, which is why the schema check passes.
  EXPECT_EQ(r.schemaVersion, 1);
  EXPECT_FALSE(r.validPackage);
}

// Every required entry, so that only the checks under test decide.
Entries package(const std::string& manifest, Entries more) {
  Entries e = {{"nivra-export.json", manifest},   {"content/articles.jsonl", ""},
               {"content/types.json", "[]\n"},
               {"content/tags.json", "[]\n"},      {"content/navs.json", "[]\n"},
               {"content/links.json", "[]\n"},     {"site/website.json", "[]\n"},
               {"site/redactions.json", "[]\n"},   {"media/index.jsonl", ""},
               {"plugins/manifest.json", "{}\n"},  {"checksums/sha256.txt", ""}};
  // An entry of the same name gets the new bytes in its old place, and other entries go to the
  // end. No name is therefore added twice.
  for (auto& m : more) {
    auto same = std::find_if(e.begin(), e.end(), [&](const auto& d) { return d.first == m.first; });
    if (same != e.end()) {
      same->second = m.second;
    } else {
      e.push_back(std::move(m));
    }
  }
  return e;
}

TEST(SiteImportPrecheck, OptionsDecideTheOptionalAndAiChecks) {
  testutil::ScopedTempDir dir;
  // One manifest with the entries added to the required ones. A null "options" is not the same as
  // a missing one: null gives no comment or theme checks at all, while a missing one gives the
  // default expectations.
  struct Case {
    const char* what;
    std::string manifest;
    Entries more;
    std::vector<std::string> lastChecks;  // after the required ones
    bool valid;
  };
  const std::string ai = "{\"key\":\"ai_chat_message_1\",\"articleId\":1,\"draft\":false,\"message\":{\"r\":1.0}}\n";
  const Case cases[] = {
      {"options null: no optional checks, AI skipped though present", R"({"options": null})",
       {{"ai/article-ai-messages.jsonl", ai}},
       {"ai ai/article-ai-messages.jsonl skipped aiMessagesExcluded"}, true},
      {"options null and no AI entry", R"({"options": null})", {},
       {"ai ai/article-ai-messages.jsonl skipped aiMessagesExcluded"}, true},
      {"options false: skipped without looking", R"({"options": {"includeComments": false, "includeThemeFiles": false}})",
       {},
       {"content content/comments.jsonl skipped optionalEntrySkipped",
        "themes themes/config.json skipped optionalEntrySkipped",
        "ai ai/article-ai-messages.jsonl skipped aiMessagesExcluded"}, true},
      {"AI included but missing", R"({"options": {"includeAiMessages": true}})",
       {{"content/comments.jsonl", ""}, {"themes/config.json", "{}\n"}},
       {"content content/comments.jsonl ok optionalEntryPresent",
        "themes themes/config.json ok optionalEntryPresent",
        "ai ai/article-ai-messages.jsonl error aiMessagesMissing"}, false},
      {"AI included and present", R"({"options": {"includeAiMessages": true, "includeComments": false, "includeThemeFiles": false}})",
       {{"ai/article-ai-messages.jsonl", ai}},
       {"content content/comments.jsonl skipped optionalEntrySkipped",
        "themes themes/config.json skipped optionalEntrySkipped",
        "ai ai/article-ai-messages.jsonl ok aiMessagesIncluded"}, true},
      {"schema 2 is unsupported, the later checks still made",
       R"({"schemaVersion": 2, "options": {"includeComments": false, "includeThemeFiles": false}})", {},
       {"content content/comments.jsonl skipped optionalEntrySkipped",
        "themes themes/config.json skipped optionalEntrySkipped",
        "ai ai/article-ai-messages.jsonl skipped aiMessagesExcluded"}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = makeZip(dir.path(), "p" + std::to_string(n++) + ".zip", package(c.manifest, c.more));
    SiteImportPrecheckResponse r = SiteImportPrecheckService::examine(path, kNoAliases);
    std::vector<std::string> all = checks(r);
    // The first 12 checks are fixed: 2 for the manifest and 10 for required entries. The slice
    // taken from index 12 below needs at least that many.
    ASSERT_GE(all.size(), 12u) << c.what;
    // The expected schema result is chosen by the beginning of the case's description, so
    // rewording the "schema 2" case changes what is expected.
    EXPECT_EQ(all[1], std::string("manifest schemaVersion ") +
                          (std::string(c.what).rfind("schema 2", 0) == 0 ? "error unsupportedSchema" : "ok schemaSupported"))
        << c.what;
    std::vector<std::string> expected = c.lastChecks;
    // The alias check comes just before the AI check, which is last in each case, so it is
    // inserted here instead of being repeated in the table.
    expected.insert(expected.end() - 1, "content article-alias ok noArticleAliasConflicts");
    EXPECT_EQ(std::vector<std::string>(all.begin() + 12, all.end()), expected) << c.what;
    EXPECT_EQ(r.validPackage, c.valid) << c.what;
    EXPECT_EQ(all[2], "content content/articles.jsonl ok requiredEntryPresent") << c.what;
  }
}

TEST(SiteImportPrecheck, CountsArticlesAliasConflictsAndAiLines) {
  testutil::ScopedTempDir dir;
  // Nine lines, two of them blank. The others are rows even when they are not JSON, are null or
  // lack an alias, which gives 7.
  std::string articles =
      "{\"id\":1,\"alias\":\"hello\"}\n"
      "\n"
      "   \t\n"
      "{\"id\":2,\"alias\":\"hello\",\"title\":\"again\"}\r\n"
      "{\"id\":3,\"alias\":\"Hello\"}\n"
      "{\"id\":4}\n"
      "not json at all\n"
      "null\n"
      "{\"id\":5,\"alias\":\"world\"}";
  // Five lines are not blank. A row counts as included when it is an object with a message that is
  // not null, so "hi" and {} count, while the row without a message, the null and the array are
  // excluded.
  std::string ai =
      "{\"key\":\"ai_chat_message_1\",\"included\":false,\"size\":20,\"reason\":\"includeAiMessagesDefaultFalse\"}\n"
      "\n"
      "{\"key\":\"ai_chat_message_2\",\"articleId\":2,\"draft\":false,\"message\":\"hi\"}\n"
      "{\"key\":\"ai_chat_message_3\",\"articleId\":3,\"draft\":false,\"message\":null}\n"
      "[1,2]\n"
      "{\"message\":{}}\n";
  std::string path = makeZip(dir.path(), "p.zip",
                             package(R"({"exportId": "e1", "generatedAt": 1700000000000, "counts": {"articles": 5},
                                         "options": {"includeComments": false, "includeThemeFiles": false}})",
                                     {{"content/articles.jsonl", articles}, {"ai/article-ai-messages.jsonl", ai}}));
  int asked = 0;
  SiteImportPrecheckResponse r = SiteImportPrecheckService::examine(path, [&] {
    ++asked;
    return std::unordered_set<std::string>{"hello", "world"};
  });
  // The aliases are loaded once for the whole package, not once per article.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.articleRows, 7);
  EXPECT_EQ(r.articleAliasConflicts, 2);  // hello (twice) and world; Hello differs in case
  // Index 14 follows the 12 fixed checks and the two skipped ones for comments and themes.
  EXPECT_EQ(checks(r)[14], "content article-alias warning articleAliasConflicts");
  EXPECT_EQ(r.aiMessageRows, 5);
  EXPECT_EQ(r.aiMessageIncludedRows, 2);
  EXPECT_EQ(r.aiMessageExcludedRows, 3);
  EXPECT_TRUE(r.validPackage);  // a warning does not make it invalid
  EXPECT_EQ(r.exportId, "e1");
  EXPECT_EQ(r.generatedAt, 1700000000000);
  EXPECT_EQ(r.counts.articles, 5);
}

}  // namespace
}  // namespace nivra::vaultkeep
