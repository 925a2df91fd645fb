#!/usr/bin/env bash
# Installs what is missing, builds every deliverable and test, and runs them:
# all tests under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# ones again under ThreadSanitizer, and every fuzz target over its corpus.
# The house rules (formatting and names, scripts/lint.sh) are checked too.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/bootstrap.sh

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# Warnings are errors here, as in CI.
configure() { cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_WERROR=ON "$@" >/dev/null; }

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
configure -B build/asan -DKESTRUNE_SANITIZE=address
cmake --build build/asan -j "$jobs"
bash scripts/lint.sh
echo "== tests (ASan + UBSan)"
(cd build/asan && ctest -j "$jobs" --output-on-failure --no-tests=error)

echo "== ThreadSanitizer build"
configure -B build/tsan -DKESTRUNE_SANITIZE=thread
cmake --build build/tsan -j "$jobs"
echo "== threaded tests (TSan)"
(cd build/tsan && ctest -j "$jobs" -L threaded --output-on-failure --no-tests=error)

# The sanitizer builds link the shared C++ runtime; the programs as shipped
# link it statically, and only a release build shows that each then carries
# that one runtime alone.
echo "== release programs: one C++ runtime each"
configure -B build/release -DKESTRUNE_TESTS=OFF
cmake --build build/release -j "$jobs" \
  --target glintscope panescribe frontsentry songloom chronolet playpulse
(cd build/release && ctest -j "$jobs" -L '^runtime$' --output-on-failure --no-tests=error)

echo "== fuzz targets (libFuzzer): every corpus replayed, then a short run of each"
CC=clang CXX=clang++ configure -B build/fuzz -DKESTRUNE_SANITIZE=address -DKESTRUNE_FUZZ=ON \
  -DKESTRUNE_TESTS=OFF -DKESTRUNE_FUZZ_SECONDS="${FUZZ_SECONDS:-10}"
cmake --build build/fuzz -j "$jobs" --target fuzzers
(cd build/fuzz && ctest -j "$jobs" -L '^fuzz$' --output-on-failure --no-tests=error)
(cd build/fuzz && ctest -j "$jobs" -L '^fuzz_run$' --output-on-failure --no-tests=error)
