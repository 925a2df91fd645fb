#!/usr/bin/env bash
# Each addon given must export exactly one symbol, napi_register_module_v1,
# and define its Node-API version function without exporting it.
set -u
status=0
for module in "$@"; do
  exported=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort | tr '\n' ' ')
  version=$(nm "$module" | awk '$3 == "node_api_module_get_api_version_v1" {print $2}')
  if [ "$exported" != "napi_register_module_v1 " ]; then
    echo "FAIL $(basename "$module") exports: $exported"
    status=1
  elif [ "$version" != "t" ]; then
    echo "FAIL $(basename "$module"): node_api_module_get_api_version_v1 is not a local definition (${version:-missing})"
    status=1
  else
    echo "ok   $(basename "$module")"
  fi
done
[ $# -gt 0 ] || { echo "no addons given"; status=1; }
exit $status
