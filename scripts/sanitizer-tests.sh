#!/usr/bin/env bash
# The sanitizer runs CI makes after the normal test run, each in a build folder of its own
# with only the targets it needs:
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer over the engine, session and
#               services tests (browser tests included);
#   build-tsan: ThreadSanitizer over the run dialog and its worker.
# Prints how long each took.
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Light optimisation and line tables only: quicker to build, still readable reports.
common=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DBRELLOW_BUILD_BENCHMARKS=OFF
        "${launcher[@]}")

timed() {
  local name=$1
  shift
  local started=$SECONDS
  "$@"
  echo "== ${name}: $((SECONDS - started)) s"
}

asan() {
  cmake -S . -B build-asan "${common[@]}" -DBRELLOW_SANITIZE=ON
  cmake --build build-asan -j2 --target brellow_tests_engine brellow_tests_session \
    brellow_tests_services
  # Leaks of the browsers' own children are not ours to find; every report stops the test.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L 'engine|session|services' --output-on-failure -j2
}

tsan() {
  cmake -S . -B build-tsan "${common[@]}" -DBRELLOW_SANITIZE=thread
  cmake --build build-tsan -j2 --target tagger_dialog_test
  TSAN_OPTIONS="suppressions=$PWD/.ci/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -R '^tagger_dialog_test$' --output-on-failure
}

timed "AddressSanitizer and UndefinedBehaviorSanitizer" asan
timed "ThreadSanitizer" tsan
