#!/usr/bin/env python3
"""Keeps gui/toolkit/palette.h the one place the editor's colours are spelled.

Refuses, in the editor's code (gui/, plugin/) and the artwork generator
(tools/artgen/), any colour literal outside the palette:
  - a hexadecimal ARGB or RGB number (0xff9900, 0xffff9900u);
  - a colour built from numbers: Colour (255, 153, 0), Colour { 0.5f ... },
    Colour::fromRGB / fromRGBA / fromFloatRGBA / fromHSV / fromHSL /
    fromString / greyLevel, and a Colour variable initialised with numbers;
  - a named colour of the GUI library (Colours::orange, Colours::black, ...),
    but for Colours::transparentBlack and Colours::transparentWhite, which
    paint nothing.
Colours derived from a palette colour (brighter, darker, withAlpha,
interpolatedWith) are not literals. Comments are not scanned.
Prints each finding as file:line and exits 1 when there is one.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_scan import blank_comments, source_files  # noqa: E402

ROOTS = ["gui", "plugin", os.path.join("tools", "artgen")]
PALETTE = os.path.join("gui", "toolkit", "palette.h")

HEX = re.compile(r"\b0[xX](?:[0-9a-fA-F]{8}|[0-9a-fA-F]{6})[uU]?\b")
BUILT = re.compile(r"\bColour\s*(?:\(|\{)\s*(?:\(\s*(?:juce::)?uint8\s*\)\s*)?[0-9.]")
VARIABLE = re.compile(r"\bColour\s+\w+\s*(?:\(|\{)\s*(?:\(\s*(?:juce::)?uint8\s*\)\s*)?[0-9.]")
FACTORY = re.compile(r"\bColour::(fromRGB|fromRGBA|fromFloatRGBA|fromHSV|fromHSL|fromString|greyLevel)\b")
NAMED = re.compile(r"\bColours::(\w+)")
def blank_comments_keeping_strings(text):
    return blank_comments(text, keep_strings=True)


ALLOWED_NAMED = {"transparentBlack", "transparentWhite"}


def colour_statements(code):
    # For each line, whether a statement touching it speaks of colour: a hex
    # number is a colour only there (masks and bit sets elsewhere are not).
    marks = [False] * (code.count("\n") + 1)
    start = 0
    for end in [m.end() for m in re.finditer(";", code)] + [len(code)]:
        statement = code[start:end]
        if re.search(r"olou?r", statement, re.I):
            first = code.count("\n", 0, start)
            for k in range(first, first + statement.count("\n") + 1):
                marks[k] = True
        start = end
    return marks


def scan_text(rel, text):
    findings = []
    code_text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', blank_comments_keeping_strings(text))
    colour_lines = colour_statements(code_text)
    for number, code in enumerate(code_text.split("\n"), 1):
        for pattern, what in ((HEX, "hexadecimal colour"), (BUILT, "colour from numbers"),
                              (VARIABLE, "colour from numbers"), (FACTORY, "colour from numbers")):
            if pattern is HEX and not colour_lines[number - 1]:
                continue
            for match in pattern.finditer(code):
                findings.append(f"{rel}:{number}: {what} '{match.group(0).strip()}': name it in {PALETTE}")
        for match in NAMED.finditer(code):
            if match.group(1) not in ALLOWED_NAMED:
                findings.append(f"{rel}:{number}: named colour '{match.group(0)}': name it in {PALETTE}")
    return findings


def scan(root_dir):
    findings = []
    for rel, path in source_files(root_dir, ROOTS, skip=(PALETTE,)):
        with open(path, encoding="utf-8", errors="replace") as source:
            findings += scan_text(rel, source.read())
    return findings


def main():
    root_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    findings = scan(root_dir)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} colour literals outside {PALETTE}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
