#!/usr/bin/env bash
# Builds Ovrin Music Player in Release and starts it with the given files or folders.
# The player starts in the folder this is run from, so relative paths mean what they mean there.
# With OVRIN_RUN_DRY=1 nothing is built or started: it prints the folder the player would start
# in, then the program and each of its arguments, one a line.
set -euo pipefail
here="$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)"
program="$here/build/bin/ovrin-music-player"

if [ "${OVRIN_RUN_DRY:-}" = "1" ]; then
    printf '%s\n' "$PWD" "$program" "$@"
    exit 0
fi

"$here/tools/ensure-packages.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build" --target ovrin-music-player ovrin-analyse

exec "$program" "$@"
