#!/usr/bin/env bash
# Each addon given must export exactly one symbol: napi_register_module_v1.
set -u
status=0
for module in "$@"; do
  exported=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort | tr '\n' ' ')
  if [ "$exported" != "napi_register_module_v1 " ]; then
    echo "FAIL $(basename "$module") exports: $exported"
    status=1
  else
    echo "ok   $(basename "$module")"
  fi
done
[ $# -gt 0 ] || { echo "no addons given"; status=1; }
exit $status
