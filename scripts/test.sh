#!/usr/bin/env bash
# Builds everything and runs every test:
#   1. dependencies (scripts/install-deps.sh)
#   2. build/       RelWithDebInfo with the benchmarks compiled; ctest, with the private
#                   MariaDB and PostgreSQL servers of scripts/test-services.sh running
#                   (they serve the ASan run too and are stopped on exit)
#      then the development run itself: scripts/check-run.sh starts scripts/run.sh
#      on a free port, fetches its pages and ends it
#   3. build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer; ctest
#   4. build-tsan/  ThreadSanitizer; ctest. A race stops the process that saw it (the
#                   test, or a program a test runs) and its report lands in
#                   build-tsan/tsan-reports/; any report there fails the step.
#                   Suppressions, each naming one function of a library we don't
#                   build, are in scripts/tsan.supp
#   5. build-fuzz/  clang + libFuzzer; each fuzz target runs FUZZ_SECONDS (default 60)
#                   on a scratch copy of its committed seeds
# Exits non-zero as soon as a step fails. The benchmarks are not run here
# (build/bin/protocol_bench, see README.md).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
fuzz_targets=(decode_fuzz json_read_fuzz html_page_fuzz precheck_fuzz)
declare -A fuzz_corpus=([decode_fuzz]=fuzz/corpus/decode [json_read_fuzz]=fuzz/corpus/json_read
  [html_page_fuzz]=fuzz/corpus/html_page [precheck_fuzz]=fuzz/corpus/precheck)
declare -A fuzz_dict=([decode_fuzz]=fuzz/decode.dict)

started=$(date +%s)
steps=()
current=""
step_started=$started
scratch=""
services=""

section() {
  current=$1
  step_started=$(date +%s)
  echo
  echo "=================================================================="
  echo "== $1"
  echo "=================================================================="
}

done_step() {
  steps+=("$(printf 'ok   %5d s  %s' $(( $(date +%s) - step_started )) "$current")")
}

on_exit() {
  local rc=$?
  [ -z "$scratch" ] || rm -rf "$scratch"
  [ -z "$services" ] || bash scripts/test-services.sh stop "$services" || true
  echo
  echo "=================================================================="
  echo "== Summary ($(( $(date +%s) - started )) s)"
  echo "=================================================================="
  local s
  for s in "${steps[@]+"${steps[@]}"}"; do echo "  $s"; done
  if [ "$rc" -ne 0 ]; then
    printf '  FAIL %5d s  %s (exit %d)\n' $(( $(date +%s) - step_started )) "$current" "$rc"
    echo "test.sh: FAILED"
  else
    echo "test.sh: all steps passed"
  fi
}
trap on_exit EXIT

# ctest over a build folder. Under CI=true every test must run: a skipped test (a
# missing service or tool) fails the step, with the list of them.
run_ctest() {
  local dir=$1 rc=0
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --output-junit "$root/$dir/ctest-junit.xml" \
    "$@" || rc=$?
  if [ "${CI:-}" = true ] && [ -f "$root/$dir/ctest-junit.xml" ]; then
    local skipped
    skipped=$(grep -o '<testcase name="[^"]*"[^>]*status="notrun"' "$root/$dir/ctest-junit.xml" |
      sed 's/<testcase name="\([^"]*\)".*/\1/' || true)
    if [ -n "$skipped" ]; then
      echo "test.sh: CI=true and these tests did not run:"
      printf '  %s\n' $skipped
      [ "$rc" -ne 0 ] || rc=1
    fi
  fi
  return "$rc"
}

section "Dependencies"
bash scripts/install-deps.sh
done_step

section "Build (build/, RelWithDebInfo, benchmarks compiled)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIVRA_SANITIZE=OFF -DNIVRA_FUZZ=OFF \
  -DNIVRA_BENCH=ON
cmake --build build -j"$jobs"
done_step

section "Test services (private MariaDB and PostgreSQL on 127.0.0.1)"
services=$(mktemp -d "${TMPDIR:-/tmp}/nivra-services-XXXXXX")
service_env=$(bash scripts/test-services.sh start "$services")
eval "$service_env"
done_step

section "Tests (build/)"
run_ctest build
done_step

section "The development run (scripts/run.sh)"
bash scripts/check-run.sh
done_step

section "Build (build-asan/, AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIVRA_SANITIZE=ON -DNIVRA_FUZZ=OFF \
  -DNIVRA_BENCH=OFF
cmake --build build-asan -j"$jobs"
done_step

section "Tests (build-asan/)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan
done_step

section "Build (build-tsan/, ThreadSanitizer)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIVRA_SANITIZE=OFF -DNIVRA_TSAN=ON \
  -DNIVRA_FUZZ=OFF -DNIVRA_BENCH=OFF
cmake --build build-tsan -j"$jobs"
done_step

section "Tests (build-tsan/)"
# Reports go to files rather than stderr: the programs that tests run through the
# stand-in host write their stderr into scratch folders that the tests remove, so a
# race found there would otherwise go unseen.
tsan_reports="$root/build-tsan/tsan-reports"
rm -rf "$tsan_reports"
mkdir -p "$tsan_reports"
tsan_rc=0
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp:log_path=$tsan_reports/report" \
  run_ctest build-tsan || tsan_rc=$?
tsan_found=("$tsan_reports"/report.*)
if [ -e "${tsan_found[0]}" ]; then
  for f in "${tsan_found[@]}"; do
    echo "--- ${f#"$root"/}"
    cat "$f"
  done
  echo "ThreadSanitizer: ${#tsan_found[@]} report(s) above"
  [ "$tsan_rc" -ne 0 ] || tsan_rc=1
fi
[ "$tsan_rc" -eq 0 ] || exit "$tsan_rc"
done_step

section "Build (build-fuzz/, clang + libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIVRA_SANITIZE=OFF -DNIVRA_FUZZ=ON -DNIVRA_BENCH=OFF
for target in "${fuzz_targets[@]}"; do
  cmake --build build-fuzz -j"$jobs" --target "$target"
done
done_step

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nivra-fuzz-XXXXXX")

for target in "${fuzz_targets[@]}"; do
  section "Fuzz $target (${fuzz_seconds} s)"
  work="$scratch/$target"
  mkdir -p "$work/corpus" "$work/tmp" "$work/artifacts"
  cp "${fuzz_corpus[$target]}"/* "$work/corpus/"
  dict_args=()
  if [ -n "${fuzz_dict[$target]:-}" ]; then dict_args=(-dict="$root/${fuzz_dict[$target]}"); fi
  # Run inside the scratch directory so nothing (logs, crash files, new inputs) lands
  # in the repository; a finding is printed here and kept in build-fuzz/findings/.
  if ! (cd "$work" && \
        TMPDIR="$work/tmp" \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$root/build-fuzz/bin/$target" "${dict_args[@]}" \
          -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 \
          -print_final_stats=1 -artifact_prefix="$work/artifacts/" corpus); then
    echo "$target: finding(s):"
    mkdir -p build-fuzz/findings
    for f in "$work"/artifacts/*; do
      [ -e "$f" ] || continue
      cp "$f" build-fuzz/findings/
      echo "--- build-fuzz/findings/$(basename "$f") ($(stat -c %s "$f") bytes)"
      od -A x -t x1z -v "$f" | head -40
    done
    echo "replay: build-fuzz/bin/$target build-fuzz/findings/<file>"
    false
  fi
  done_step
done
