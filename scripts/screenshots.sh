#!/usr/bin/env bash
# Takes the README's pictures (docs/*.png) again from the real window on the sample data,
# rendered without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target brellow-screenshots
QT_QPA_PLATFORM=offscreen ./build/src/app/brellow-screenshots samples docs
