#!/usr/bin/env python3
"""The editor's message and thread rules, checked on the sources.

1. Views never decode a kernel record: services/zu_kernel_event.h decodes
   each kernel event once and the views read its fields. In gui/ no line
   shifts a word down by 16 and masks a byte (the old light decode), no
   kernel listener's body shifts or masks at all, and nothing reads a
   record's words (GetIntegers, GetRecordWord, GetArgument, the event's
   integers, ...).
2. Kernel event codes and GUI message types are named: gui/ declares no
   kernel event code or GUI message type by number and passes no number
   where a code or type goes (listener registration, posting, the handlers'
   comparisons); the names live in services/zu_kernel_event.h and
   services/zu_gui_message.h.
3. Thread contracts are asserted: every entry of ZuGuiInterface's
   implementation (CorvaneEditorCore, VekEditorCore) and every public
   function of the command layer (VekUIEventManager) defined in its source
   files starts with VEK_ASSERT_MESSAGE_THREAD (or its _IF form where the
   header names the message thread only for some arguments), except the
   entries its header's contract opens to other threads (ANY_THREAD below).

Prints each figure; exits 1 listing the places when one is off its target.
Usage: check_gui_contracts.py [source root]
"""

import os
import pathlib
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_scan import blank_comments  # noqa: E402

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
GUI = ROOT / "gui"

ASSERT = re.compile(r"VEK_ASSERT_MESSAGE_THREAD(_IF)?\s*\(")

# The command layer's entries its header opens to other threads.
ANY_THREAD = {
    "GetParameter",                # the mirror is atomic
    "PostLoadedNotice",            # hands its post to the message thread
    "PostToEditor",                # likewise
    "HoldFunnelChanges",           # a restore on another thread
    "ReleaseFunnelChanges",
    "KeepRecordsOfMarkedChanges",
    "CarryPendingTwinsInto",
    "BringProjectRecordsToValues",
    "GetCurrentPresetOfProject",   # the filter manager's atomic pointer
}
# Entries asserted for some arguments only (the _IF form).
CONDITIONAL = {
    ("ZuGuiInterface", "PostGuiMessage"),   # inNow
    ("ZuGuiInterface", "PostKernelMessage"),
    ("VekUIEventManager", "SetParameter"),  # the funnel's road is any thread
}


def matching(text, start, open_char, close_char):
    depth = 0
    for k in range(start, len(text)):
        if text[k] == open_char:
            depth += 1
        elif text[k] == close_char:
            depth -= 1
            if depth == 0:
                return k
    return len(text) - 1


def body_after(text, paren):
    """From the '(' of a function's parameters: (body start, body end) when a
    body follows (after qualifiers), else None."""
    close = matching(text, paren, "(", ")")
    m = re.compile(r"\s*(?:const\s*)?(?:noexcept\s*)?(?:override\s*)?(?:final\s*)?\{").match(text, close + 1)
    if not m:
        return None
    brace = m.end() - 1
    return brace, matching(text, brace, "{", "}")


def line_of(text, index):
    return text.count("\n", 0, index) + 1


def class_body(text, name):
    m = re.search(r"\bclass\s+" + name + r"\b[^;{]*\{", text)
    if not m:
        return None
    start = m.end() - 1
    return start, matching(text, start, "{", "}")


def gui_files():
    return sorted(p for p in GUI.rglob("*") if p.suffix in (".h", ".cpp"))


def rel(path):
    return path.relative_to(ROOT).as_posix()


# ---- 1 and 2: kernel records and numbers in gui/

LIGHT_DECODE = re.compile(r">>\s*16\s*\)\s*&\s*0x[fF]{2}")
RECORD_READ = re.compile(
    r"(?:\.|->)\s*(?:GetIntegers|GetInteger|GetRecordWord|GetRecordFloat|GetArgument|GetHeader)\s*\(|\.integers\b|\.integerCount\b")
BIT_WORK = re.compile(r">>|<<|&\s*0x")
NUMBER = r"-?(?:0x[0-9a-fA-F]+|\d+)\b"
CODE_BY_NUMBER = [
    re.compile(r"\b(?:Add|Remove)(?:Kernel|GuiMessage)Listener\s*\(\s*(?:static_cast<\w+>\s*\(\s*)?" + NUMBER),
    re.compile(r"\b(?:SendKernelMessage|PostKernelMessage|PostGuiMessage|PostToEditor)\s*\(\s*" + NUMBER),
    re.compile(r"\bsection::Post\s*\(\s*\w+\s*,\s*" + NUMBER),
    re.compile(r"\binEvent\.code\s*[!=]=\s*" + NUMBER),
]
TYPE_BY_NUMBER = re.compile(r"\binType\s*[!=]=\s*" + NUMBER)
# A named constant for a code or type must come from the shared names: a
# constant declared by number counts when a statement that registers, posts
# or compares codes or types names it.
DECLARATION = re.compile(r"\bconstexpr\s+(?:int|int16_t|auto)\s+([^;]*);")
DECLARATOR = re.compile(r"(k\w*(?:Event|Message)\w*)\s*=\s*(" + NUMBER + r")\s*(?:,|$)")
CODE_STATEMENT = re.compile(r"\binEventCode\b|(?:Kernel|GuiMessage)Listener\s*\(|Post(?:Gui|Kernel)Message\s*\(|section::Post\s*\(|inEvent\.code|\binType\b")


def names_used_as_codes(texts):
    names = set()
    for text in texts:
        for statement in text.split(";"):
            if CODE_STATEMENT.search(statement):
                names.update(re.findall(r"\bk\w+", statement))
    return names


def check_gui_sources(problems):
    counts = {"light decodes": 0, "record reads": 0, "bit work in kernel listeners": 0, "codes and types by number": 0}
    texts = {path: blank_comments(path.read_text(encoding="utf-8", errors="replace")) for path in gui_files()}
    codes = names_used_as_codes(texts.values())
    for path, text in texts.items():
        for m in DECLARATION.finditer(text):
            for name, _ in DECLARATOR.findall(m.group(1)):
                if name in codes:
                    counts["codes and types by number"] += 1
                    problems.append(f"{rel(path)}:{line_of(text, m.start())}: {name} declared by number; name it in services/")
        for lineno, line in enumerate(text.splitlines(), 1):
            where = f"{rel(path)}:{lineno}"
            if LIGHT_DECODE.search(line):
                counts["light decodes"] += 1
                problems.append(f"{where}: decodes a kernel word ({line.strip()})")
            if RECORD_READ.search(line):
                counts["record reads"] += 1
                problems.append(f"{where}: reads a kernel record's words ({line.strip()})")
            for pattern in CODE_BY_NUMBER:
                if pattern.search(line):
                    counts["codes and types by number"] += 1
                    problems.append(f"{where}: a kernel event code or GUI message type by number ({line.strip()})")
        for m in re.finditer(r"::HandleGuiMessage\s*\(", text):
            span = body_after(text, m.end() - 1)
            if not span:
                continue
            body = text[span[0]:span[1]]
            numbered = len(TYPE_BY_NUMBER.findall(body))
            for switch in re.finditer(r"\bswitch\s*\(\s*inType\s*\)\s*\{", body):
                start = switch.end() - 1
                cases, depth = body[start:matching(body, start, "{", "}")], 0
                for k, ch in enumerate(cases):
                    depth += ch == "{"
                    depth -= ch == "}"
                    if depth == 1 and re.match(r"case\s+" + NUMBER, cases[k:]):
                        numbered += 1
            if numbered:
                counts["codes and types by number"] += numbered
                problems.append(f"{rel(path)}:{line_of(text, m.start())}: a GUI message handler compares types by number")
        for m in re.finditer(r"::HandleKernelEvent\s*\(", text):
            span = body_after(text, m.end() - 1)
            if span and BIT_WORK.search(text[span[0]:span[1]]):
                counts["bit work in kernel listeners"] += 1
                problems.append(f"{rel(path)}:{line_of(text, m.start())}: a kernel listener shifts or masks")
    return counts


# ---- 3: thread asserts

def interface_entries():
    text = blank_comments((ROOT / "services/zu_gui_interface.h").read_text())
    start, end = class_body(text, "ZuGuiInterface")
    return set(re.findall(r"\bvirtual\s+[^;{}()]*?\b(\w+)\s*\(", text[start:end])) - {"ZuGuiInterface"}


def public_functions(text, name):
    """Names of the public member functions a class declares (nested bodies skipped)."""
    start, end = class_body(text, name)
    flat, depth = [], 0
    for ch in text[start + 1:end]:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth == 0:
                flat.append(";")
            continue
        if depth == 0:
            flat.append(ch)
    access, names, statics = "private", set(), set()
    for statement in "".join(flat).split(";"):
        for m in re.finditer(r"\b(public|private|protected)\s*:", statement):
            access = m.group(1)
        statement = re.sub(r"\b(public|private|protected)\s*:", " ", statement).strip()
        m = re.match(r"(?:[\w:<>,*&\s]+?\s)?[*&]?(~?\w+)\s*\(", statement)
        if access == "public" and m and not statement.startswith(("using", "typedef", "friend", "enum", "struct", "class")):
            names.add(m.group(1))
            if re.match(r"(?:inline\s+)?static\b", statement):
                statics.add(m.group(1))
    return names, statics


def definitions(path, class_name, names):
    """(name, line, body) of each definition of the names: inline in the
    class's body in a header, out of line (Class::Name) in a source file."""
    text = blank_comments(path.read_text())
    found = []
    if path.suffix == ".h":
        span = class_body(text, class_name)
        if span:
            start, end = span
            for m in re.finditer(r"\b(\w+)\s*\(", text[start:end]):
                index = start + m.start()
                if m.group(1) in names and (span_body := body_after(text, start + m.end() - 1)):
                    # Skip calls inside other bodies: a definition sits at the class's own depth.
                    if text[start:index].count("{") - text[start:index].count("}") == 1:
                        found.append((m.group(1), line_of(text, index), text[span_body[0] + 1:span_body[1]]))
    else:
        for m in re.finditer(r"\b" + class_name + r"::(\w+)\s*\(", text):
            if m.group(1) in names and (span_body := body_after(text, m.end() - 1)):
                found.append((m.group(1), line_of(text, m.start()), text[span_body[0] + 1:span_body[1]]))
    return found


def check_entries(problems, owner, class_name, files, names, counts):
    for path in files:
        for name, line, body in definitions(path, class_name, names):
            counts[owner][1] += 1
            m = ASSERT.match(body.lstrip())
            where = f"{rel(path)}:{line}: {class_name}::{name}"
            if not m:
                problems.append(f"{where} does not start with VEK_ASSERT_MESSAGE_THREAD")
            elif m.group(1) and (owner, name) not in CONDITIONAL:
                problems.append(f"{where} asserts only for some arguments; its contract says the message thread")
            else:
                counts[owner][0] += 1


def check_thread_asserts(problems):
    counts = {"ZuGuiInterface": [0, 0], "VekUIEventManager": [0, 0]}
    entries = interface_entries()
    editor = GUI / "editor"
    for class_name, stem in (("CorvaneEditorCore", "corvane_editor_core"), ("VekEditorCore", "vek_editor_core")):
        check_entries(problems, "ZuGuiInterface", class_name, [editor / (stem + ".h"), editor / (stem + ".cpp")], entries, counts)
    header = blank_comments((editor / "vek_ui_event_manager.h").read_text())
    names, statics = public_functions(header, "VekUIEventManager")
    names -= ANY_THREAD | statics | {"VekUIEventManager", "~VekUIEventManager"}
    check_entries(problems, "VekUIEventManager", "VekUIEventManager", sorted(editor.glob("vek_ui_event_manager*.cpp")), names,
                  counts)
    return counts


def main():
    problems = []
    for what, count in check_gui_sources(problems).items():
        print(f"gui/ {what}: {count} (target 0)")
    for owner, (asserted, total) in check_thread_asserts(problems).items():
        print(f"{owner} entries asserting their thread: {asserted} of {total}")
    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
