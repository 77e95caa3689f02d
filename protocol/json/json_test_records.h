// Records for the tests of the JSON mechanism: one field of every supported type
// (Everything), inheritance, templates, recursion and a wide record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/json_record.h"

// The records live outside namespace nivra to show the macros work in any namespace.
namespace sample {

using nivra::Bytes;
using nivra::json::Json;
using nivra::json::StringMap;

enum class Color { RED, GREEN, DARK_BLUE };
NIVRA_ENUM(Color, RED, GREEN, (DARK_BLUE, "dark-blue"))

struct FileDesc {
  std::optional<std::string> fileName;
  std::optional<std::string> filePath;
  bool operator==(const FileDesc&) const = default;
};
NIVRA_RECORD(FileDesc, fileName, filePath)

struct Base {
  std::optional<std::string> baseName;
  int32_t baseCount = 0;
};
NIVRA_RECORD(Base, baseName, baseCount)

struct Middle : Base {
  std::optional<bool> middleFlag;
};
NIVRA_RECORD_EXTENDS(Middle, Base, middleFlag)

struct Leaf : Middle {
  std::string leafText;
};
NIVRA_RECORD_EXTENDS(Leaf, Middle, leafText)

struct Empty {};
NIVRA_RECORD(Empty)

template <class T>
struct Page {
  std::vector<T> items;
  int32_t total = 0;
};
template <class Visit, nivra::json::InstanceOf<Page> R>
void nivraRecordFields(Visit&& visit, R& page) {
  visit("items", page.items);
  visit("total", page.total);
}

struct Category {
  std::string name;
  std::vector<Category> children;
};
NIVRA_RECORD(Category, name, children)

struct Everything {
  std::string text = "dflt";
  bool flag = false;
  int32_t small = 7;
  int64_t big = 0;
  double ratio = 0.5;
  std::optional<Color> color;
  Color plainColor = Color::GREEN;
  std::vector<std::string> tags;
  std::optional<std::vector<int32_t>> numbers;
  Bytes data;
  std::optional<Bytes> maybeData;
  StringMap<std::string> attrs;
  std::optional<StringMap<std::vector<std::string>>> params;
  std::optional<FileDesc> file;
  std::vector<std::optional<FileDesc>> files;
  Json raw;
  std::optional<uint64_t> counter;
  bool isDefault = false;
  bool operator==(const Everything&) const = default;
};
NIVRA_RECORD(Everything, text, flag, small, big, ratio, color, plainColor, tags, numbers,
             data, maybeData, attrs, params, file, files, raw, counter, (isDefault, "default"))

// More fields than a hand-written list would ever get wrong: 45.
struct Wide {
  int32_t f01 = 1, f02 = 2, f03 = 3, f04 = 4, f05 = 5, f06 = 6, f07 = 7, f08 = 8, f09 = 9;
  int32_t f10 = 10, f11 = 11, f12 = 12, f13 = 13, f14 = 14, f15 = 15, f16 = 16, f17 = 17;
  int32_t f18 = 18, f19 = 19, f20 = 20, f21 = 21, f22 = 22, f23 = 23, f24 = 24, f25 = 25;
  int32_t f26 = 26, f27 = 27, f28 = 28, f29 = 29, f30 = 30, f31 = 31, f32 = 32, f33 = 33;
  int32_t f34 = 34, f35 = 35, f36 = 36, f37 = 37, f38 = 38, f39 = 39, f40 = 40, f41 = 41;
  int32_t f42 = 42, f43 = 43, f44 = 44, f45 = 45;
};
NIVRA_RECORD(Wide, f01, f02, f03, f04, f05, f06, f07, f08, f09, f10, f11, f12, f13, f14, f15,
             f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31,
             f32, f33, f34, f35, f36, f37, f38, f39, f40, f41, f42, f43, f44, f45)

// A plain nested record (read into the one already there, whose initialiser is
// not the nested record's own), nested records in every container, and a record
// that wrongly declares one member name twice.
struct Inner {
  std::string a = "A";
  int32_t n = 1;
  std::optional<Color> color;
};
NIVRA_RECORD(Inner, a, n, color)

struct Outer {
  Inner inner{"preset", 9, Color::RED};
  std::optional<Inner> maybe;
  std::vector<Inner> list;
  StringMap<int32_t> counts;
  std::map<std::string, Inner> byName;
  int32_t small = 7;
  Color plainColor = Color::GREEN;
  std::vector<std::optional<Inner>> holes;
};
NIVRA_RECORD(Outer, inner, maybe, list, counts, byName, small, plainColor, holes)

struct Twice {
  int32_t number = 0;
  std::string text;
};
NIVRA_RECORD(Twice, (number, "k"), (text, "k"))

}  // namespace sample
