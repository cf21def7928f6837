#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, printing the wall time of
# each phase (install, build, tests). Under CI=true (.ci/run sets it) a test that ctest
# reports skipped or not run fails the command, named: a missing tool must not pass as a
# skip.
#   BRELLOW_BUILD_DIR   the build folder (default build)
#   BRELLOW_CMAKE_ARGS  more settings for the build (CI adds -DBRELLOW_WERROR=ON)
#   arguments           passed on to ctest (e.g. -R statement)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BRELLOW_BUILD_DIR:-build}

timed() {
  local name=$1 started=$SECONDS
  shift
  "$@"
  echo "== ${name}: $((SECONDS - started)) s"
}

build() {
  source scripts/compiler-cache.sh
  cmake -S . -B "${build_dir}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    ${BRELLOW_CMAKE_ARGS:-}
  cmake --build "${build_dir}" -j2
}

# The "did not run" list at the end of ctest's output: tests skipped (GTEST_SKIP, QSKIP) or
# not run (a missing executable, a failed fixture).
tests_not_run() {
  awk '/^The following tests did not run:/ { listed = 1; next }
       listed && /^[[:space:]]+[0-9]+ - / { print; found = 1; next }
       { listed = 0 }
       END { exit !found }' "$1"
}

run_tests() {
  local output=${build_dir}/ctest-output.txt status=0
  ctest --test-dir "${build_dir}" --output-on-failure -j2 "$@" 2>&1 | tee "${output}" ||
    status=$?
  local not_run
  if [ "${CI:-}" = true ] && not_run=$(tests_not_run "${output}"); then
    echo "CI needs every test to run; these were skipped or not run (a tool missing?):"
    echo "${not_run}"
    status=1
  fi
  return "${status}"
}

timed install ./scripts/install-deps.sh
timed build build
timed tests run_tests "$@"
