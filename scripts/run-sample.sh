#!/usr/bin/env bash
# Installs what is missing, builds the components and runs each of them
# against the built-in sample world (a simulated Mac), showing what they answer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh >&2
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF \
  -DKESTRUNE_SIM_ADDON=ON >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null

export BIN=$PWD/build/release/bin
unset KESTRUNE_SIM_WORLD KESTRUNE_SIM_CONTROL
export KESTRUNE_SIM_LOG=$(mktemp)
trap 'rm -f "$KESTRUNE_SIM_LOG"' EXIT

# Each component shows itself in one file of scripts/sample.d/.
for part in scripts/sample.d/*.sh; do
  echo
  bash "$part"
done
