#!/usr/bin/env bash
# Builds Ovrin Music Player in Release and starts it with the given files or folders.
set -euo pipefail
cd "$(dirname "$0")"

tools/ensure-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target ovrin-music-player ovrin-analyse

exec build/bin/ovrin-music-player "$@"
