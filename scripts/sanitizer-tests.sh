#!/usr/bin/env bash
# The sanitizer runs CI makes after the normal test run, each in a build folder of its own
# with only the targets it needs:
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer over the tests of the code that
#               reads outside input (reports, the data export and its zip archive, snapshots,
#               statements, the command line, the services' answers, HTTP) and of the money
#               arithmetic; the same clang tree builds the fuzz targets (fuzz-build.sh);
#   build-tsan: ThreadSanitizer over the run dialog with its worker, and cancellation, then
#               a deliberate race that must be reported (thread_race_canary).
# Each executable has a time limit; prints how long each run took.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/asan-tree.sh

ASAN_TESTS=(currency_test order_arithmetic_test matching_test proposals_test csv_reader_test
            amazon_report_test export_reader_test fuzz_regression_test amazon_export_archive_test
            snapshot_test command_line_test args_test statement_readers_test actual_records_test
            ynab_records_test update_confirmation_test http_client_test)
TSAN_TESTS=(cancellation_test tagger_dialog_test)
# Seconds per executable: far beyond a sanitized run of any of them, short enough that a hang
# ends within CI's time, with the executable's name.
TIME_LIMIT=600

timed() {
  local name=$1
  shift
  local started=$SECONDS
  "$@"
  echo "== ${name}: $((SECONDS - started)) s"
}

# Runs an executable of a build folder with its time limit, its output in <folder>/<name>.log.
run_bounded() {
  local folder=$1 test=$2
  local executable
  executable=$(find "${folder}/tests" -name "${test}" -type f -perm -u+x | head -n 1)
  (cd "$(dirname "${executable}")" &&
     QT_QPA_PLATFORM=offscreen timeout --kill-after=10 "${TIME_LIMIT}" "${executable}" \
       >"${folder}/${test}.log" 2>&1)
}

# Runs each test executable of a build folder; any sanitizer report fails the test.
run_tests() {
  local folder
  folder=$(realpath "$1")
  shift
  local failed=()
  for test in "$@"; do
    echo "-- ${test}"
    local status=0
    run_bounded "${folder}" "${test}" || status=$?
    if ((status != 0)); then
      cat "${folder}/${test}.log"
      ((status == 124 || status == 137)) && echo "${test} still ran after ${TIME_LIMIT} s"
      failed+=("${test}")
    fi
  done
  if ((${#failed[@]})); then
    echo "Failed under the sanitizer: ${failed[*]}"
    return 1
  fi
}

# The canary's race must be reported: otherwise the suppressions (or the build) hide races
# in our own code and the ThreadSanitizer run proves nothing.
expect_canary_reported() {
  local folder
  folder=$(realpath build-tsan)
  echo "-- thread_race_canary (its race must be reported)"
  if run_bounded "${folder}" thread_race_canary ||
     ! grep -q "WARNING: ThreadSanitizer: data race" "${folder}/thread_race_canary.log" ||
     ! grep -q "count_in_worker" "${folder}/thread_race_canary.log"; then
    cat "${folder}/thread_race_canary.log"
    echo "ThreadSanitizer did not report the canary's race: races in our code would go unseen"
    return 1
  fi
}

asan() {
  configure_asan_tree
  cmake --build build-asan -j2 --target "${ASAN_TESTS[@]}"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-asan "${ASAN_TESTS[@]}"
}

tsan() {
  cmake -S . -B build-tsan "${sanitizer_tree_options[@]}" -DBRELLOW_SANITIZE=thread >/dev/null
  cmake --build build-tsan -j2 --target "${TSAN_TESTS[@]}" thread_race_canary
  # intercept_intrin=0: see .ci/tsan.supp
  export TSAN_OPTIONS="suppressions=$PWD/.ci/tsan.supp halt_on_error=1 second_deadlock_stack=1 intercept_intrin=0"
  run_tests build-tsan "${TSAN_TESTS[@]}"
  expect_canary_reported
}

timed "AddressSanitizer and UndefinedBehaviorSanitizer" asan
timed "ThreadSanitizer" tsan
