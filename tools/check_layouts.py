#!/usr/bin/env python3
"""Keeps the on-screen controller's layouts as data and its image ids named.

Refuses:
  - a name of gui/toolkit/image_ids.h that no row of tools/artgen/manifest.txt
    carries (name=...) with the same first id, or a row's name the header
    lacks;
  - a bare number as a registry image id in gui/ (GetBodyImage (gui, 17),
    GetImage (17, ...), a table of ids { 76, 75, 77, 73, 74 }, ...);
  - a class named for one controller layout (VekZelko..., VekTovik...) that
    declares nothing but its constructors: a layout that only places its
    pieces differently is a table in gui/editor/vek_controller_layouts.cpp;
  - a factory that chooses by the layout itself (ForLayout, a switch on
    GetControllerLayout) instead of the layout table's builders;
  - a place given by literal numbers (setBounds (10, 20, 30, 40),
    setTopLeftPosition (10, 20)) in the replica's sections, whose places
    live in the layout table.
Prints each finding as file:line, then the figures, and exits 1 when there
is a finding. --figures prints the figures only.
"""

import os
import re
import sys

HEADER = os.path.join("gui", "toolkit", "image_ids.h")
MANIFEST = os.path.join("tools", "artgen", "manifest.txt")

# The replica's sections: their places come from the layout table.
REPLICA = [os.path.join("gui", "editor", name) for name in (
    "vek_main_window_body.cpp", "vek_main_section.cpp", "vek_transport_section.cpp", "vek_sequencer_section.cpp",
    "vek_live_pad_section.cpp", "vek_pattern_recall_section.cpp", "vek_instrument_select_section.cpp",
    "vek_instrument_edit_section.cpp", "vek_knob_parameter_comp.cpp")]

NUM = r"-?\d+"
# A number at the place of a registry image id.
BARE_ID = [
    re.compile(r"\bGetBodyImage\s*\(\s*[\w>.-]+\s*,\s*(\d+)"),
    re.compile(r"\b(?:GetImage|GetImageData|GetImageSize|GetCaption)\s*\(\s*(\d+)\s*,"),
    re.compile(r"\bRegistryImage\s*\(\s*(?:[\w>.-]+\s*,\s*)?(\d+)\s*\)"),
    re.compile(r"\b(?:Five|FiveImages|KeyImages)\s*\(\s*(\d+)\s*[,)]"),
    re.compile(r"\bconstexpr\s+int\s+k\w*Image\w*\s*=\s*(\d+)"),
    re.compile(r"\bmake_unique<Vek(?:ScreenComponent|BrowserButton)>\s*\([^;]*?,\s*(\d+)\s*,"),
    re.compile(r"\bbase\s*=\s*(?:[^;?]*\?\s*)?(?<!\d)(\d{2,3})\b"),
]
# A table of ids: a constant named for images whose braces hold numbers.
ID_TABLE = re.compile(r"\bk\w*Images?\b\s*(?:\[[^\]]*\]\s*)*(?:=\s*)?\{[\s{]*(\d+)\s*,")
LITERAL_PLACE = re.compile(
    rf"\b(setBounds|setTopLeftPosition|place|at)\s*\(\s*(?:\w+\s*,\s*)?{NUM}\s*,\s*{NUM}\s*(?:,\s*{NUM}\s*,\s*{NUM}\s*)?\)")
LAYOUT_CLASS = re.compile(r"^\s*class\s+(Vek(?:Zelko|Tovik)\w*)\s*:[^;{]*\{", re.M)
LAYOUT_SWITCH = re.compile(r"\bForLayout\s*<|\bIsKnownLayout\s*\(|switch\s*\(\s*LayoutOf\b")


def sources(root_dir, folder):
    for here, _, names in os.walk(os.path.join(root_dir, folder)):
        for name in sorted(names):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(here, name)
                yield os.path.relpath(path, root_dir), path


def code_lines(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            yield number, line.split("//", 1)[0]


def check_names(root_dir, findings):
    with open(os.path.join(root_dir, HEADER), encoding="utf-8") as header:
        named = {name: int(value) for name, value in re.findall(r"\bkImage_(\w+)\s*=\s*(-?\d+)", header.read())}
    named.pop("None", None)
    rows = {}
    with open(os.path.join(root_dir, MANIFEST), encoding="utf-8") as manifest:
        for number, line in enumerate(manifest, 1):
            line = line.split("#", 1)[0]
            match = re.match(r"\s*\d+\s+(\d+)-\d+\s.*\bname=(\w+)", line)
            if match is None:
                continue
            first, name = int(match.group(1)), match.group(2)
            if rows.setdefault(name, first) != first:
                findings.append(f"{MANIFEST}:{number}: name={name} on rows of first ids {rows[name]} and {first}")
    for name, value in sorted(named.items()):
        if name not in rows:
            findings.append(f"{HEADER}: kImage_{name} = {value}: no manifest row carries name={name}")
        elif rows[name] != value:
            findings.append(f"{HEADER}: kImage_{name} = {value}, but the manifest's row name={name} starts at {rows[name]}")
    for name, first in sorted(rows.items()):
        if name not in named:
            findings.append(f"{MANIFEST}: name={name} (first id {first}) is not in {HEADER}")
    return len(named)


def layout_classes(text):
    """(name, line, declares only constructors) of each class named for a layout."""
    found = []
    for match in LAYOUT_CLASS.finditer(text):
        depth, i = 1, match.end()
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        body = re.sub(r"//[^\n]*", "", text[match.end():i - 1])
        body = re.sub(r"\b(public|protected|private)\s*:", "", body)
        members = [m.strip() for m in re.split(r";|\}", body) if m.strip()]
        name = match.group(1)
        only_constructors = all(re.match(rf"(explicit\s+)?~?{name}\s*\(", m) for m in members)
        found.append((name, text.count("\n", 0, match.start()) + 1, only_constructors))
    return found


def scan(root_dir):
    findings = []
    names = check_names(root_dir, findings)
    bare = 0
    classes = []
    switches = 0
    literal_all = 0
    for rel, path in sources(root_dir, "gui"):
        if rel == HEADER:
            continue
        lines = list(code_lines(path))
        text = "\n".join(code for _, code in lines)
        tables = {text.count("\n", 0, match.start()) + 1: match.group(1) for match in ID_TABLE.finditer(text)}
        for number, code in lines:
            found = [match.group(1) for pattern in BARE_ID for match in pattern.finditer(code)]
            if number in tables:
                found.append(tables[number])
            if found:
                bare += 1
                findings.append(f"{rel}:{number}: bare image id {found[0]}: name it in {HEADER}")
            if LAYOUT_SWITCH.search(code):
                switches += 1
                findings.append(f"{rel}:{number}: a factory choosing by the layout: build through the layout table's builders")
            literal = LITERAL_PLACE.search(code)
            if literal:
                literal_all += literal.group(1) == "setBounds"
                if rel in REPLICA:
                    findings.append(f"{rel}:{number}: a literal place in the replica: take it from the layout table")
        if rel.endswith(".h"):
            with open(path, encoding="utf-8", errors="replace") as header:
                for name, line, only_constructors in layout_classes(header.read()):
                    classes.append(name)
                    if only_constructors:
                        findings.append(f"{rel}:{line}: {name} only places its pieces: make it a layout table entry")
    figures = [
        f"named image ids: {names}",
        f"lines with a bare image id: {bare}",
        f"classes named for a controller layout (each with behaviour of its own): {len(classes)}",
        f"factories choosing by the layout: {switches}",
        f"all-literal setBounds in gui/: {literal_all} (no literal place at all in the replica's sections)",
    ]
    return findings, figures


def main():
    root_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    findings, figures = scan(root_dir)
    if "--figures" not in sys.argv:
        for finding in findings:
            print(finding)
    for figure in figures:
        print(figure)
    return 1 if findings and "--figures" not in sys.argv else 0


if __name__ == "__main__":
    sys.exit(main())
