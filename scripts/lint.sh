#!/usr/bin/env bash
# The house rules as a check: every tracked C/C++ file formatted as
# .clang-format says, and every name in the components' sources and headers
# as .clang-tidy says. Exits non-zero on any violation.
#
# clang-tidy reads a compilation database from a clang-configured build tree
# (build/lint, configured but never built: nothing the checked sources include
# is generated) with the tests, benchmarks and fuzz targets all switched on,
# so every source is compiled for it with flags clang understands. Compiler
# warnings are the builds' to report (CI builds treat them as errors); here
# they would only stop clang-tidy before it reads the names.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${LINT_JOBS:-$(nproc)}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
format=$(command -v clang-format-14 || command -v clang-format)

echo "== lint (clang-format, clang-tidy)"

git ls-files -z '*.c' '*.cc' '*.h' | xargs -0 -r -n 32 -P "$jobs" "$format" --dry-run -Werror

build=build/lint
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRUNE_TESTS=ON -DKESTRUNE_BENCH=ON -DKESTRUNE_FUZZ=ON -DKESTRUNE_SANITIZE= -DKESTRUNE_WERROR=OFF >/dev/null

# .clang-tidy's filter names the component directories; here it is also
# anchored on this checkout, so a parent directory of the same name (or a
# header in native/node_modules) never brings other headers in.
filter=$(sed -n "s/^HeaderFilterRegex: *'\(.*\)'$/\1/p" .clang-tidy)
[ -n "$filter" ] || { echo "lint: no HeaderFilterRegex in .clang-tidy" >&2; exit 1; }
root_regex=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')

# Each tracked source once (some are compiled into two targets); generated
# sources in the build tree are not ours to name.
git ls-files -z '*.c' '*.cc' |
  xargs -0 -r -n 4 -P "$jobs" "$tidy" -p "$build" --quiet --warnings-as-errors='*' \
    "--header-filter=^$root_regex$filter" 2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2)
