// Skipping a test whose service or tool is missing (a database server, Chromium).
// Run by hand, such a test is skipped with its reason; under CI=true every test must
// run, so it fails with the same reason instead.
//
//   if (!reason.empty()) NIVRA_SKIP_OR_FAIL(reason);
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace nivra::testutil {

inline bool everyTestMustRun() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace nivra::testutil

#define NIVRA_SKIP_OR_FAIL(reason)                                                      \
  do {                                                                                  \
    if (::nivra::testutil::everyTestMustRun()) {                                        \
      FAIL() << (reason) << " (CI=true: a test that cannot run fails)";                 \
    } else {                                                                            \
      GTEST_SKIP() << (reason);                                                         \
    }                                                                                   \
  } while (false)
