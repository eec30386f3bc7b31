#!/usr/bin/env python3
"""Every --json output of zepgraph on real models, validated against its schema in docs/schemas.

    json_schema_test.py ZEPGRAPH SOURCE_DIR

Exits 77 (skipped) when python3-jsonschema is not installed.
"""
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("jsonschema is not installed (Debian package python3-jsonschema)")
    sys.exit(77)


def run(program, *args, status=0):
    done = subprocess.run([program, "-q", *args], capture_output=True, text=True)
    if done.returncode != status:
        raise AssertionError(f"{' '.join(args)} exited {done.returncode}, not {status}: {done.stderr}")
    return json.loads(done.stdout)


def main():
    program, source = sys.argv[1], sys.argv[2]
    schemas = os.path.join(source, "docs", "schemas")
    demo = os.path.join(source, "examples", "models", "demo.graphml")
    small = os.path.join(source, "tests", "data", "tools", "small.graphml")
    config = ["--config", os.path.join(source, "examples", "config")]
    with tempfile.TemporaryDirectory() as scratch:
        collapsed = os.path.join(scratch, "collapsed.graphml")
        subprocess.run([program, "-q", *config, "collapse", demo, "--graph", "control", "--nodes", "n12,n13",
                        "-o", collapsed], check=True, capture_output=True)
        laid_out = os.path.join(scratch, "laid-out", "demo.graphml")
        os.mkdir(os.path.dirname(laid_out))
        outputs = [
            ("info", run(program, *config, "info", demo, "--json")),
            ("info", run(program, "info", small, "--json")),
            ("dump", run(program, *config, "dump", demo)),
            ("dump", run(program, "dump", small, "--json")),
            ("check", run(program, *config, "check", demo, "--json", "--fail-on", "9")),
            ("sort", run(program, *config, "sort", demo, "--json")),
            ("layout", run(program, *config, "layout", demo, "--json")),
            ("layout", run(program, *config, "layout", demo, "--json", "-o", laid_out)),
            ("layout", run(program, *config, "layout", demo, "--layered", "--json")),
            ("layout", run(program, "layout", small, "--layered", "--json")),
            ("diff", run(program, *config, "diff", demo, demo, "--json")),
            ("diff", run(program, *config, "diff", demo, collapsed, "--json", status=1)),
            ("diff", run(program, *config, "diff", demo, collapsed, "--json", "--by-name", status=1)),
            ("diff", run(program, "diff", small, demo, "--json", status=1)),
        ]
    names = sorted(name[: -len(".schema.json")] for name in os.listdir(schemas) if name.endswith(".schema.json"))
    assert sorted({name for name, _ in outputs}) == names, ("every schema is checked on an output", names)
    for name in names:
        with open(os.path.join(schemas, name + ".schema.json")) as file:
            schema = json.load(file)
        jsonschema.Draft7Validator.check_schema(schema)
        validator = jsonschema.Draft7Validator(schema)
        checked = 0
        for output_name, document in outputs:
            if output_name != name:
                continue
            errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
            assert not errors, f"{name}: " + "; ".join(f"{list(e.path)}: {e.message}" for e in errors[:5])
            checked += 1
        print(f"{name}: {checked} outputs valid")


if __name__ == "__main__":
    main()
