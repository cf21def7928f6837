#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
source scripts/compiler-cache.sh
# BRELLOW_CMAKE_ARGS: more settings for the build (CI adds -DBRELLOW_WERROR=ON).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" ${BRELLOW_CMAKE_ARGS:-}
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2
