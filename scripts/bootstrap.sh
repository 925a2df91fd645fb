#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, run and test Kestrune's
# native components. Safe to run again: it only installs what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  clang-format clang-tidy
  nlohmann-json3-dev libasio-dev libre2-dev libutf8proc-dev libcairo2-dev
  libsqlite3-dev sqlite3 tzdata
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libmicrohttpd-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The addons' build-time headers (node-addon-api) come from npm, pinned by the
# lockfile; the cache makes a second run work offline.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/native/package-lock.json" ] && [ ! -f "$root/native/node_modules/node-addon-api/napi.h" ]; then
  npm ci --prefix "$root/native" --no-audit --no-fund --loglevel=error >/dev/null
fi
