#!/usr/bin/env bash
# Installs what is missing, builds the components and runs each of them
# against the built-in sample world (a simulated Mac), showing what they answer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh >&2
# A preset and folder of its own (build/sample), so that this run and
# scripts/test.sh's builds do not undo each other.
cmake --preset sample >/dev/null
cmake --build --preset sample -j "$(nproc)" >/dev/null

export BIN=$PWD/build/sample/bin
unset KESTRUNE_SIM_WORLD KESTRUNE_SIM_CONTROL
export KESTRUNE_SIM_LOG=$(mktemp)
trap 'rm -f "$KESTRUNE_SIM_LOG"' EXIT

# Each component shows itself in one file of scripts/sample.d/.
for part in scripts/sample.d/*.sh; do
  echo
  bash "$part"
done
