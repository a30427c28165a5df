#!/usr/bin/env bash
# Writes the export samples of the FHIR component's tests and validates them
# against the FHIR R4 JSON schema. Skips (exit 77) with a message when the
# schema is not cached (scripts/fetch-fhir-schema) or no validator is there.
set -euo pipefail
tests_binary=$1
here=$(cd "$(dirname "$0")" && pwd)
schema="${XDG_CACHE_HOME:-$HOME/.cache}/corvalis/fhir.schema.json"
if [[ ! -s "$schema" ]]; then
  echo "SKIP: FHIR R4 schema not cached at $schema (run scripts/fetch-fhir-schema)"
  exit 77
fi
if ! python3 -c "import jsonschema" 2>/dev/null; then
  echo "SKIP: python3-jsonschema is not installed (scripts/bootstrap installs it)"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
QM_FHIR_EXPORT_DIR="$out" "$tests_binary" --gtest_filter='ExportSamples.*' >/dev/null
python3 "$here/validate_fhir_json.py" "$schema" "$out"/*.json
