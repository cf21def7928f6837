#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and starts it with the given
# arguments; without arguments the form is pre-filled with the sample data in samples/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target brellow
if [ "$#" -eq 0 ]; then
  set -- --items_csv samples/Items.csv --orders_csv samples/Orders.csv \
    --refunds_csv samples/Refunds.csv --pickled_epoch 1711929600 --mint_pickle_location samples
fi
exec ./build/src/app/brellow "$@"
