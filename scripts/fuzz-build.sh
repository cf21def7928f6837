#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz (CI builds them so that they keep
# compiling); run them as fuzz/CMakeLists.txt describes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
started=$SECONDS
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -DBRELLOW_BUILD_FUZZERS=ON -DBRELLOW_BUILD_TESTS=OFF \
  -DBRELLOW_BUILD_BENCHMARKS=OFF "${launcher[@]}"
cmake --build build-fuzz -j2 --target csv_reader_fuzz snapshot_reading_fuzz \
  service_transactions_fuzz command_line_fuzz export_reader_fuzz
echo "== fuzz targets built: $((SECONDS - started)) s"
