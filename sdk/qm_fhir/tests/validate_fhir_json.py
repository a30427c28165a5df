#!/usr/bin/env python3
"""Validates FHIR JSON documents against the FHIR R4 JSON schema.

Usage: validate_fhir_json.py SCHEMA FILE...
Each document is checked against the schema's definition of its own
resourceType (the schema's discriminator), which also checks every bundle
entry's resource. Exits 0 when all are valid, 1 otherwise.
"""
import json
import sys

import jsonschema


def main():
    schema_path, files = sys.argv[1], sys.argv[2:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    if not files:
        print("validate_fhir_json: no documents to check", file=sys.stderr)
        return 1
    failed = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
        kind = document.get("resourceType")
        if kind not in schema["definitions"]:
            print(f"{path}: unknown resourceType {kind!r}")
            failed += 1
            continue
        root = dict(schema)
        root.pop("oneOf", None)
        root["$ref"] = f"#/definitions/{kind}"
        validator = jsonschema.Draft6Validator(root)
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
        for error in errors[:10]:
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{path}: /{where}: {error.message[:300]}")
        if errors:
            failed += 1
        else:
            print(f"{path}: valid {kind}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
