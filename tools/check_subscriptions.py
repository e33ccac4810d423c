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

ROOTS = ["core", "engine", "patterns", "kernel", "store", "midi", "hardware", "services", "gui", "plugin", "platform"]

# Where the interface's own calls belong.
ALLOWED = {
    "services/zu_gui_subscription.h": "the subscription type",
    "gui/editor/corvane_editor_core.h": "the editor's interface hands each call to its bus",
}

NAME = re.compile(r"\b((?:Add|Remove)(?:Parameter|GuiMessage|Kernel)Listener)\s*\(")
# A declaration or definition names a return type right before the name.
DECLARATION = re.compile(r"\b(void|virtual|auto)\s+(?:\w+::)?$")


def strip_comments_and_strings(text):
    """The text with comments and string or character literals blanked out,
    line breaks kept, so offsets still give line numbers."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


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
    code = strip_comments_and_strings(text)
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
    for root in ROOTS:
        for folder, _, names in os.walk(os.path.join(root_dir, root)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root_dir).replace(os.sep, "/")
                if rel in ALLOWED:
                    continue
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
