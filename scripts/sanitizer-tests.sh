#!/usr/bin/env bash
# The sanitizer runs CI makes after the normal test run, each in a build folder of its own
# with only the targets it needs:
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer over the tests of the code that
#               reads outside input (reports, the data export, snapshots, statements, the
#               command line, the services' answers, HTTP) and of the money arithmetic;
#   build-tsan: ThreadSanitizer over the run dialog with its worker, and cancellation.
# Prints how long each took.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/compiler-cache.sh
# Light optimisation and line tables only: quicker to build, still readable reports.
common=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DBRELLOW_BUILD_BENCHMARKS=OFF
        "${launcher[@]}")

ASAN_TESTS=(currency_test order_arithmetic_test matching_test mint_updates_test csv_reader_test
            amazon_report_test export_reader_test fuzz_regression_test
            export_fuzz_regression_test snapshot_test command_line_test args_test
            statement_readers_test actual_records_test ynab_records_test
            update_confirmation_test http_client_test)
TSAN_TESTS=(cancellation_test tagger_dialog_test)

timed() {
  local name=$1
  shift
  local started=$SECONDS
  "$@"
  echo "== ${name}: $((SECONDS - started)) s"
}

# Runs each test executable of a build folder; any sanitizer report fails the test.
run_tests() {
  local folder
  folder=$(realpath "$1")
  shift
  local failed=()
  for test in "$@"; do
    local executable
    executable=$(find "${folder}/tests" -name "${test}" -type f -perm -u+x | head -n 1)
    echo "-- ${test}"
    if ! (cd "$(dirname "${executable}")" &&
          QT_QPA_PLATFORM=offscreen "${executable}" >"${folder}/${test}.log" 2>&1); then
      cat "${folder}/${test}.log"
      failed+=("${test}")
    fi
  done
  if ((${#failed[@]})); then
    echo "Failed under the sanitizer: ${failed[*]}"
    return 1
  fi
}

asan() {
  cmake -S . -B build-asan "${common[@]}" -DBRELLOW_SANITIZE=ON >/dev/null
  cmake --build build-asan -j2 --target "${ASAN_TESTS[@]}"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-asan "${ASAN_TESTS[@]}"
}

tsan() {
  cmake -S . -B build-tsan "${common[@]}" -DBRELLOW_SANITIZE=thread >/dev/null
  cmake --build build-tsan -j2 --target "${TSAN_TESTS[@]}"
  TSAN_OPTIONS="suppressions=$PWD/.ci/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
    run_tests build-tsan "${TSAN_TESTS[@]}"
}

timed "AddressSanitizer and UndefinedBehaviorSanitizer" asan
timed "ThreadSanitizer" tsan
