#!/usr/bin/env bash
# Builds the server if needed and starts it; the first argument is the port (9215 if absent).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/native/bin/rtserver ]; then
  tools/install-deps.sh
  cmake --preset native >/dev/null
fi
cmake --build --preset native >/dev/null
exec build/native/bin/rtserver "${1:-9215}"
