#!/usr/bin/env python3
"""Keeps kernel/parameter_ids.h the one table of parameter ids.

Refuses, in the source floors (tests, benchmarks and tools are free):
  - a constant of its own that names a parameter id (a name with "Param" in
    it, or any constant whose value the table names and that is passed to a
    parameter call);
  - a bare number as the id of a parameter call (GetParameter (3116), ...)
    or among the ids a parameter subscription is built with.
Prints each finding as file:line and exits 1 when there is one.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_scan import source_files  # noqa: E402

ROOTS = ["gui", "plugin", "services", "kernel", "hardware", "midi", "store"]
TABLE = os.path.join("kernel", "parameter_ids.h")

# A constant of its own that reads as an id: kParam_..., k...Param_..., k...Parameter, k...ParameterBase.
ID_CONSTANT = re.compile(r"\b(k\w*Param_\w*|k\w+Parameter|k\w+ParameterBase)\s*=\s*(\d+)\s*[,;]")
# The id argument of a parameter call: the first, after an optional object or
# reader argument; the editor interface's SetParameter takes its change kind
# (0, 1 or 2) first, so there the id is the second.
CALL = re.compile(
    r"\b(GetParameter|SetParameter\w*|GetCachedParameterValue|SetCachedParameterValue|AddParameterListener|"
    r"RemoveParameterListener|IntParameter|BoolParameter|getParameter|setParameter)\s*\(\s*"
    r"(?:[A-Za-z_][\w.>-]*\s*,\s*|[012]\s*,\s*)?(\d+)\s*[,)+]")
# The ids a parameter subscription is built with: ParameterSubscription (gui, this, { ... }).
SUBSCRIPTION = re.compile(r"\bParameterSubscription\s*\([^;{}]*\{([^{}]*)\}")
SUBSCRIPTION_ID = re.compile(r"(?:^|[{,])\s*(\d+)\s*(?=[,+}]|$)")


def table_ids(root_dir):
    with open(os.path.join(root_dir, TABLE), encoding="utf-8") as table:
        return {int(value) for value in re.findall(r"\bk\w+\s*=\s*(\d+)[,;]", table.read())}


def scan(root_dir):
    ids = table_ids(root_dir)
    findings = []
    for rel, path in source_files(root_dir, ROOTS, skip=(TABLE,)):
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                code = line.split("//", 1)[0]
                for match in ID_CONSTANT.finditer(code):
                    if int(match.group(2)) not in ids:
                        continue
                    findings.append(f"{rel}:{number}: id constant {match.group(1)} = {match.group(2)}: name it in {TABLE}")
                for match in CALL.finditer(code):
                    if match.group(1).startswith("SetParameter") and match.group(2) in ("0", "1", "2") \
                            and code[match.end(2):].lstrip().startswith(","):
                        continue  # the change kind; the id follows
                    findings.append(f"{rel}:{number}: bare id {match.group(2)} in {match.group(1)}: use its name from {TABLE}")
                for match in SUBSCRIPTION.finditer(code):
                    for bare in SUBSCRIPTION_ID.finditer(match.group(1)):
                        findings.append(f"{rel}:{number}: bare id {bare.group(1)} in ParameterSubscription: use its name from {TABLE}")
    return findings


def main():
    root_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    findings = scan(root_dir)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} parameter ids outside {TABLE}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
