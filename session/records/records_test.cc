/*
 * Pins the JSON of the session records in both directions. Fresh or lightly filled records are
 * written and compared as whole strings, so member names, their order and the choice between
 * leaving out and writing a default are all fixed. Other tests read JSON back, covering renamed
 * members, nulls and converted numbers. The rest check the insertion-ordered set and the icon
 * filling, which works on records already read or built.
 */
#include <gtest/gtest.h>

#include "session/records/declared_records.h"
#include "session/records/host_records.h"
#include "session/records/notification_records.h"
#include "session/records/plugin.h"
#include "session/records/process_records.h"
#include "session/records/scheduler_records.h"

namespace nivra {
namespace {

// Compact JSON of a record, through the same conversion the record macro provides.
template <class T>
std::string text(const T& record) {
  return json::writePlain(json::toJson(record));
}

// T appears only in the return type, so callers have to name the record they want.
template <class T>
T read(std::string_view jsonText) {
  return json::fromJson<T>(json::parse(jsonText));
}

// An absent optional is left out, while plain flags, numbers and lists appear with their defaults.
// Changing a member from optional to plain, or reordering a record list, therefore changes a
// string here.
TEST(HostRecordsTest, FreshRecordsAsJson) {
  PluginCapability readOnlyFalse;
  // Set to false rather than true to show that a present false is written and not mistaken for an
  // absent value.
  readOnlyFalse.readOnly = false;
  CreateArticleRequest article;
  article.isPrivate = true;
  ArticleExtensionResult extension;
  extension.extensionNamespace = "seo";
  PluginProcessInfo process;
  process.processId = 42;
  process.alive = true;
  process.threadCount = 7;
  struct Case {
    const char* name;
    // Filled while the table is built, so each row holds finished text and rows can mix record
    // types.
    std::string actual;
    const char* expected;
  };
  const Case cases[] = {
      {"plugin", text(Plugin{}),
       R"({"paths":[],"actions":[],"services":[],"dependentService":[],)"
       R"("cacheableStaticPaths":[],"capabilities":[]})"},
      {"capability", text(PluginCapability{}), R"({"exposure":[]})"},
      {"capability readOnly false", text(readOnlyFalse), R"({"exposure":[],"readOnly":false})"},
      {"init connect", text(InitConnectRequest{}), "{}"},
      {"website key", text(WebsiteKeyRequest::of("a,b")), R"({"key":"a,b"})"},
      {"capability result", text(CapabilityInvokeResult{}), R"({"success":false,"data":{}})"},
      {"capability request", text(CapabilityInvokeRequest{}), R"({"payload":{}})"},
      {"notification", text(NotificationRequest{}), R"({"channels":[],"payload":{}})"},
      {"channel query", text(NotificationChannelQueryResult{}),
       R"({"success":false,"code":0,"items":[]})"},
      {"channel query error", text(NotificationChannelQueryResult::error("gone")),
       R"({"success":false,"code":1,"message":"gone","items":[]})"},
      {"channel", text(NotificationChannelProvider{}),
       R"({"selected":false,"confirmed":false,"reviewRequired":false})"},
      {"schedule query", text(SchedulerQueryResult{}), R"({"success":false})"},
      {"schedule update", text(SchedulerUpdateResult{}), R"({"success":false})"},
      {"process", text(PluginProcessInfo{}), "{}"},
      {"process figures", text(process), R"({"processId":42,"alive":true,"threadCount":7})"},
      {"public info", text(PublicInfo{}), "{}"},
      {"comment", text(Comment{}), "{}"},
      {"article", text(article),
       R"({"typeId":0,"canComment":false,"_private":true,"recommended":false,)"
       R"("rubbish":false,"userId":0})"},
      {"extension set", text(ArticleExtensionSetRequest{}), R"({"indexedPaths":[]})"},
      {"extension result", text(extension), R"({"success":false,"namespace":"seo"})"},
      {"extension query", text(ArticleExtensionQueryResult{}), R"({"success":false,"rows":[]})"},
      {"bucket", text(BucketVO{}), "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.name;
  }
}

TEST(HostRecordsTest, ReadsRenamedAndRawMembers) {
  // The two flags disagree on purpose: only "_private" may count. The type id comes as the string
  // "3" and must be read as the number 3.
  auto article = read<CreateArticleRequest>(R"({"_private":true,"isPrivate":false,"typeId":"3"})");
  EXPECT_TRUE(article.isPrivate);
  EXPECT_EQ(article.typeId, 3);
  auto extension = read<ArticleExtensionResult>(R"({"namespace":"seo","values":{"a":[1]}})");
  EXPECT_EQ(extension.extensionNamespace, "seo");
  // The nested object comes back unchanged, since values is raw JSON rather than a typed record.
  EXPECT_EQ(json::writePlain(extension.values), R"({"a":[1]})");
  // A null map is kept as null and left out again.
  auto invoke = read<CapabilityInvokeRequest>(R"({"capabilityKey":"k","payload":null})");
  // The payload starts as {}, so its absence here shows that the null from the input replaced that
  // default.
  EXPECT_EQ(text(invoke), R"({"capabilityKey":"k"})");
  auto result = read<CapabilityInvokeResult>(R"({"success":true,"data":{"n":1}})");
  EXPECT_EQ(text(result), R"({"success":true,"data":{"n":1}})");
}

TEST(HostRecordsTest, AddUniqueKeepsInsertionOrder) {
  std::vector<std::string> set;
  // The empty string is a value like any other: it is added once and its repeat is dropped.
  for (const char* value : {"b", "a", "b", "", "a", ""}) addUnique(set, value);
  EXPECT_EQ(set, (std::vector<std::string>{"b", "a", ""}));
}

TEST(NotificationRecordsTest, QueryResultFromJson) {
  struct Case {
    const char* input;
    bool success;
    int32_t code;
    std::optional<std::string> message;
    // Counts null entries too: the last case has one channel and one null, which makes 2.
    size_t items;
  };
  const Case cases[] = {
      {"{}", false, 0, std::nullopt, 0},
      {R"({"items":null})", false, 0, std::nullopt, 0},
      {R"({"success":true,"code":0,"message":"ok","items":[{"channel":"email"},null]})", true, 0,
       "ok", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = read<NotificationChannelQueryResult>(c.input);
    // Run before the checks so that they also show it adds and removes no items and leaves
    // success, code and message alone.
    result.normalize();
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.items.size(), c.items);
  }
}

TEST(NotificationRecordsTest, NormalizeIcon) {
  using Opt = std::optional<std::string>;
  struct Case {
    const char* name;
    Opt icon;
    Opt preview;
    // The icon afterwards. A preview is copied untrimmed (" abc " stays " abc "), and a blank icon
    // without a usable preview keeps its own blanks instead of becoming absent.
    Opt expected;
  };
  const Case cases[] = {
      {"blank icon takes preview", " ", "abc", "abc"},
      {"icon kept", "x", "abc", "x"},
      {"both blank", " ", "\t", " "},
      {"absent icon takes preview untrimmed", std::nullopt, " abc ", " abc "},
      {"empty icon takes preview", "", "abc", "abc"},
      {"no preview", " ", std::nullopt, " "},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    NotificationChannelProvider provider;
    provider.channelIconBase64 = c.icon;
    provider.providerPluginPreviewImageBase64 = c.preview;
    provider.normalizeIcon();
    EXPECT_EQ(provider.channelIconBase64, c.expected) << c.name;
    // The preview is copied, not moved, so it must still be there afterwards.
    EXPECT_EQ(provider.providerPluginPreviewImageBase64, c.preview) << c.name;
  }
}

TEST(NotificationRecordsTest, NormalizeFillsPresentItemsAndKeepsNulls) {
  auto result = read<NotificationChannelQueryResult>(
      R"({"success":true,"items":[null,{"channel":"email","providerPluginPreviewImageBase64":"p"}]})");
  result.normalize();
  // The size and presence checks are ASSERTs because the lines after them index the list and
  // dereference its second item.
  ASSERT_EQ(result.items.size(), 2u);
  EXPECT_FALSE(result.items[0].has_value());
  ASSERT_TRUE(result.items[1].has_value());
  EXPECT_EQ(result.items[1]->channelIconBase64, "p");
  // The null keeps its place in the list, and "code":0 appears although the input did not have it.
  EXPECT_EQ(text(result),
            R"({"success":true,"code":0,"items":[null,{"channel":"email","channelIconBase64":"p",)"
            R"("providerPluginPreviewImageBase64":"p","selected":false,"confirmed":false,)"
            R"("reviewRequired":false}]})");
}

}  // namespace
}  // namespace nivra
