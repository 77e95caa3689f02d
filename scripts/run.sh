#!/usr/bin/env bash
# Builds the project and starts it: the stand-in host build/bin/nivra-devhost, which
# serves its pages on http://127.0.0.1:PORT and runs the plug-in programs. Arguments
# are passed on to it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

if [ -x build/bin/nivra-devhost ]; then
  exec build/bin/nivra-devhost "$@"
else
  echo
  echo "run.sh: build/bin/nivra-devhost was not built" >&2
  exit 1
fi
