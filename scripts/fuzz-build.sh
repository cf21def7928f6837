#!/usr/bin/env bash
# Builds the libFuzzer targets in build-asan, the clang tree of the AddressSanitizer tests
# (CI builds them so that they keep compiling); run them as fuzz/CMakeLists.txt describes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/asan-tree.sh
started=$SECONDS
configure_asan_tree
cmake --build build-asan -j2 --target csv_reader_fuzz snapshot_reading_fuzz \
  service_transactions_fuzz command_line_fuzz export_reader_fuzz
echo "== fuzz targets built: $((SECONDS - started)) s"
