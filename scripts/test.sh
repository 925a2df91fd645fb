#!/usr/bin/env bash
# Installs what is missing, builds every deliverable and test, and runs them:
# all tests under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# ones again under ThreadSanitizer, and every fuzz target over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/bootstrap.sh

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_SANITIZE=address >/dev/null
cmake --build build/asan -j "$jobs"
echo "== tests (ASan + UBSan)"
(cd build/asan && ctest -j "$jobs" --output-on-failure --no-tests=error)

echo "== ThreadSanitizer build"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs"
echo "== threaded tests (TSan)"
(cd build/tsan && ctest -j "$jobs" -L threaded --output-on-failure --no-tests=error)

echo "== fuzz targets (libFuzzer, corpus replay and a short run)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRUNE_SANITIZE=address -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF >/dev/null
fuzzers=$(cd build/fuzz && ninja -t targets all | sed -n 's/^\(bin\/[a-z_]*_fuzzer\): .*/\1/p')
[ -n "$fuzzers" ] && cmake --build build/fuzz -j "$jobs" --target $(for f in $fuzzers; do basename "$f"; done)
fuzz_passed=0
fuzz_failed=0
for target in build/fuzz/bin/*_fuzzer; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(find "$root" -path "$root/build" -prune -o -type d -name "${name%_fuzzer}_corpus" -print | head -1)
  work=$(mktemp -d)
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  if "$target" -max_total_time="${FUZZ_SECONDS:-10}" -timeout=10 -rss_limit_mb=4096 \
      "$work" >"build/fuzz/$name.log" 2>&1; then
    fuzz_passed=$((fuzz_passed + 1))
  else
    fuzz_failed=$((fuzz_failed + 1))
    tail -40 "build/fuzz/$name.log"
  fi
  rm -rf "$work"
done
echo "fuzz: $fuzz_passed passed, $fuzz_failed failed"
[ "$fuzz_failed" -eq 0 ]
