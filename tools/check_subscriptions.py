#!/usr/bin/env python3
"""Keeps listener registrations with the editor's interface in subscriptions.

A view registers for parameter changes, GUI messages and kernel events
through a ParameterSubscription, GuiMessageSubscription or
KernelListenerSubscription member (services/zu_gui_subscription.h), which
removes what it added when it dies. This check refuses, in the source floors
(tests are free), any hand-written call of the interface's
AddParameterListener, RemoveParameterListener, AddGuiMessageListener,
RemoveGuiMessageListener, AddKernelListener or RemoveKernelListener: the
two-argument form (key, listener). One-argument calls of those names belong
to other registries (the command layer's and the MIDI-learn manager's lists
of whole listeners) and are not the interface's.

Prints each finding as file:line and exits 1 when there is one.
Usage: check_subscriptions.py [root]
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_scan import blank_comments, source_files  # noqa: E402

ROOTS = ["core", "engine", "patterns", "kernel", "store", "midi", "hardware", "services", "gui", "plugin", "platform"]

# Where the interface's own calls belong.
ALLOWED = {
    "services/zu_gui_subscription.h": "the subscription type",
    "gui/editor/corvane_editor_core.h": "the editor's interface hands each call to its bus",
}

NAME = re.compile(r"\b((?:Add|Remove)(?:Parameter|GuiMessage|Kernel)Listener)\s*\(")
# A declaration or definition names a return type right before the name.
DECLARATION = re.compile(r"\b(void|virtual|auto)\s+(?:\w+::)?$")


def argument_count(code, open_paren):
    """Top-level arguments between the parenthesis at open_paren and its match."""
    depth, commas, empty = 0, 0, True
    for c in code[open_paren:]:
        if c in "([{":
            depth += 1
            if depth == 1:
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                break
        elif c == "," and depth == 1:
            commas += 1
        if not c.isspace():
            empty = False
    return 0 if empty else commas + 1


def scan_text(rel, text):
    if not NAME.search(text):
        return []
    code = blank_comments(text)
    findings = []
    for match in NAME.finditer(code):
        line_start = code.rfind("\n", 0, match.start()) + 1
        before = code[line_start:match.start()]
        if DECLARATION.search(before):
            continue
        if argument_count(code, match.end() - 1) != 2:
            continue
        line = code.count("\n", 0, match.start()) + 1
        findings.append(f"{rel}:{line}: hand-written {match.group(1)}: hold a subscription instead")
    return findings


def scan(root_dir):
    findings = []
    for rel, path in source_files(root_dir, ROOTS, skip=ALLOWED):
        with open(path, encoding="utf-8", errors="replace") as source:
            findings.extend(scan_text(rel, source.read()))
    return sorted(findings)


def main():
    root_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    findings = scan(root_dir)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} hand-written listener registrations", file=sys.stderr)
        return 1
    print("every listener registration with the editor's interface is a subscription")
    return 0


if __name__ == "__main__":
    sys.exit(main())
