// JSON reading benchmarks. Each figure is printed next to a baseline measured in the
// same process: the tree path (parse, then fromJson) that records were read through
// before they were read straight from the text. The program exits 0 whether or not
// a target is met (1 only when a measurement could not be made at all).
//
//   json_read  bytes     an HttpResponseInfo whose responseBody is N MiB (8;
//                        BENCH_JSON_MIB overrides), as the host sends it: an array
//                        of signed numbers, about 4 bytes of text per byte
//              unknown   a record with a 32 MiB unknown member [[],[],...]
//              small     a ~300-byte HttpRequestInfo, records per second
//   For the first two: the peak resident memory added while reading, as a ratio
//   of the text's size (target < 3), and the throughput in MiB of text per second.
//   Each read runs in a child process of its own, so that neither path finds the
//   heap the other one grew.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/json/json_record.h"
#include "protocol/records/http_records.h"
#include "session/base/errors.h"

namespace {

using namespace nivra::bench;  // Clock, secondsSince, the memory figures
constexpr double kMiB = 1024.0 * 1024.0;



struct Measured {
  int64_t peakAdded = 0;  // bytes
  double seconds = 0;     // the fastest of the timed reads
  bool peakReset = false;
  bool ok = false;
};

// Runs `read` in a child process: once for the peak memory it adds, then `timed`
// more times for its speed.
Measured measure(const std::function<void()>& read, int timed) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(fds[0]);
    Measured m;
    try {
      m.peakReset = resetPeakRss();
      const int64_t rssBefore = procStatusBytes("VmRSS:");
      const int64_t hwmBefore = procStatusBytes("VmHWM:");
      auto start = Clock::now();
      read();
      m.seconds = secondsSince(start);
      const int64_t hwmAfter = procStatusBytes("VmHWM:");
      m.peakAdded = m.peakReset ? hwmAfter - rssBefore : hwmAfter - hwmBefore;
      for (int i = 0; i < timed; ++i) {
        start = Clock::now();
        read();
        m.seconds = std::min(m.seconds, secondsSince(start));
      }
      m.ok = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "read failed: %s\n", nivra::describe(e).c_str());
    }
    ssize_t written = ::write(fds[1], &m, sizeof m);
    ::_exit(written == sizeof m && m.ok ? 0 : 1);
  }
  ::close(fds[1]);
  Measured m;
  ssize_t got = ::read(fds[0], &m, sizeof m);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got != sizeof m || !m.ok) throw std::runtime_error("the measuring process failed");
  return m;
}

void report(const char* name, const std::string& what, size_t textBytes, const Measured& direct,
            const Measured& tree) {
  const double text = static_cast<double>(textBytes);
  const double directRate = text / kMiB / direct.seconds;
  const double treeRate = text / kMiB / tree.seconds;
  std::printf(
      "json_read %s: %s, %.1f MiB of text; read from the text: peak RSS added %.1f MiB = "
      "%.2fx the text (target < 3), %.0f MiB/s; tree baseline: peak RSS added %.1f MiB = "
      "%.2fx, %.0f MiB/s; speed ratio %.2f%s\n",
      name, what.c_str(), text / kMiB, direct.peakAdded / kMiB, direct.peakAdded / text,
      directRate, tree.peakAdded / kMiB, tree.peakAdded / text, treeRate, directRate / treeRate,
      direct.peakReset ? "" : " [VmHWM delta: peak reset refused]");
  std::fflush(stdout);
}

void benchBytes() {
  nivra::HttpResponseInfo response;
  const int64_t mib = std::min<int64_t>(mibFromEnv("BENCH_JSON_MIB", 8), 256);
  nivra::Bytes body(static_cast<size_t>(mib) << 20);
  uint64_t state = 0x243F6A8885A308D3ULL;
  for (auto& b : body) b = static_cast<uint8_t>(nextXorshift(state));
  response.responseBody = std::move(body);
  response.statusCode = 200;
  response.header = nivra::json::parse(R"({"Content-Type":["application/json"]})");
  const std::string text = nivra::json::toText(response);
  const size_t expected = response.responseBody->size();
  response = {};

  auto check = [&](const nivra::HttpResponseInfo& r) {
    if (!r.responseBody || r.responseBody->size() != expected || r.statusCode != 200) {
      throw std::runtime_error("the response was not read back");
    }
  };
  Measured direct = measure([&] { check(*nivra::json::readRecord<nivra::HttpResponseInfo>(text)); }, 2);
  Measured tree = measure(
      [&] { check(nivra::json::fromJson<nivra::HttpResponseInfo>(nivra::json::parse(text))); }, 2);
  report("bytes", "HttpResponseInfo with a " + std::to_string(expected >> 20) + " MiB responseBody",
         text.size(), direct, tree);
}

void benchUnknown() {
  constexpr size_t kUnknownBytes = 32 * 1024 * 1024;
  std::string text = "{\"statusCode\":200,\"unknown\":[";
  text.reserve(kUnknownBytes + 64);
  while (text.size() < kUnknownBytes) text += "[],";
  text += "[]]}";
  auto check = [](const nivra::HttpResponseInfo& r) {
    if (r.statusCode != 200) throw std::runtime_error("the record was not read back");
  };
  Measured direct = measure([&] { check(*nivra::json::readRecord<nivra::HttpResponseInfo>(text)); }, 2);
  Measured tree = measure(
      [&] { check(nivra::json::fromJson<nivra::HttpResponseInfo>(nivra::json::parse(text))); }, 2);
  report("unknown", "a record with a 32 MiB unknown member [[],[],...]", text.size(), direct, tree);
}

// Records per second for `read`, run until at least half a second has passed.
double recordsPerSecond(const std::function<void()>& read) {
  read();
  int64_t count = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 1000; ++i) read();
    count += 1000;
    elapsed = secondsSince(start);
  } while (elapsed < 0.5);
  return static_cast<double>(count) / elapsed;
}

void benchSmall() {
  nivra::HttpRequestInfo request;
  request.uri = "/plugin/vaultkeep/backups";
  request.userName = "admin";
  request.userId = 1;
  request.version = "HTTP/1.1";
  request.fullUrl = "http://127.0.0.1:8080/plugin/vaultkeep/backups?page=2&sort=created";
  request.param = nivra::json::StringMap<std::vector<std::string>>{{"page", {"2"}}, {"sort", {"created"}}};
  request.accessUrl = "/plugin/vaultkeep/backups";
  request.header = nivra::json::StringMap<std::string>{
      {"Host", "127.0.0.1:8080"}, {"Accept", "text/html"}, {"User-Agent", "Mozilla/5.0"}};
  request.httpMethod = nivra::HttpMethod::GET;
  const std::string text = nivra::json::toText(request);
  size_t sink = 0;
  const double direct = recordsPerSecond(
      [&] { sink += nivra::json::readRecord<nivra::HttpRequestInfo>(text)->uri->size(); });
  const double tree = recordsPerSecond([&] {
    sink += nivra::json::fromJson<nivra::HttpRequestInfo>(nivra::json::parse(text)).uri->size();
  });
  std::printf(
      "json_read small: HttpRequestInfo of %zu bytes; read from the text %.0f records/s; tree "
      "baseline %.0f records/s; ratio %.2f%s\n",
      text.size(), direct, tree, direct / tree, sink == 0 ? " (nothing read)" : "");
}

}  // namespace

int main() {
  int failures = 0;
  for (auto* bench : {&benchBytes, &benchUnknown, &benchSmall}) {
    try {
      bench();
    } catch (const std::exception& e) {
      std::printf("json_read: FAILED: %s\n", nivra::describe(e).c_str());
      ++failures;
    }
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}
