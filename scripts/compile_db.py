#!/usr/bin/env python3
"""Writes a compile database with one entry per source file beside the one
CMake writes for the unity build (whose entries are the generated batch
files), so clangd and clang-tidy find the flags of every unit.

Each batch file includes its units by absolute path; a unit gets its batch's
command with the batch file replaced by the unit. Files compiled apart keep
their own entries. The build's compiler is GCC, so clang's tools are told to
pass over the warning options only GCC knows (GCC itself ignores an unknown
-Wno- option).

Usage: compile_db.py BUILD_DIR   (writes BUILD_DIR/per-unit/compile_commands.json)
"""
import json
import os
import re
import sys

INCLUDE = re.compile(r'^#include "([^"]+)"$', re.M)


def per_unit(entries):
    units = []
    for entry in entries:
        entry = dict(entry, command=entry["command"].replace(" -c ", " -Wno-unknown-warning-option -c ", 1))
        batch = entry["file"]
        if "/Unity/unity_" not in batch:
            units.append(entry)
            continue
        with open(batch, encoding="utf-8") as f:
            sources = INCLUDE.findall(f.read())
        for source in sources:
            stem = os.path.basename(source)
            command = entry["command"].replace(batch, source)
            # Each unit its own object, so no two entries claim one output.
            command = re.sub(r"(-o \S*/)Unity/unity_\d+_cxx\.cxx\.o", lambda m: m.group(1) + stem + ".o", command)
            units.append({"directory": entry["directory"], "command": command, "file": source})
    return units


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    out_dir = os.path.join(build, "per-unit")
    os.makedirs(out_dir, exist_ok=True)
    out = os.path.join(out_dir, "compile_commands.json")
    with open(out + ".new", "w", encoding="utf-8") as f:
        json.dump(per_unit(entries), f, indent=1)
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
