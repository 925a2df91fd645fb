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

# The builds are the presets of CMakePresets.json (warnings are errors there,
# as in CI); each builds in build/<preset>.
configure() { cmake --preset "$@" >/dev/null; }
build() { cmake --build --preset "$1" -j "$jobs"; }
run_tests() { ctest --preset "$1" -j "$jobs"; }

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
configure asan
build asan
bash scripts/lint.sh
echo "== tests (ASan + UBSan)"
run_tests asan

echo "== ThreadSanitizer build"
configure tsan
build tsan
echo "== threaded tests (TSan)"
run_tests tsan

# The sanitizer builds link the shared C++ runtime; the programs as shipped
# link it statically, and only a release build shows that each then carries
# that one runtime alone.
echo "== release programs: one C++ runtime each"
configure release
build release
run_tests release

echo "== fuzz targets (libFuzzer): every corpus replayed, then a short run of each"
configure fuzz -DKESTRUNE_FUZZ_SECONDS="${FUZZ_SECONDS:-10}"
build fuzz
run_tests fuzz
run_tests fuzz-run
