"""What the source checks in tools/ share: C++ text with its comments (and,
unless kept, its string and character literals) blanked with the line breaks
kept, so offsets and line numbers still hold; and the sources below a set of
folders."""

import os
import re


def blank_comments(text, keep_strings=False):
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
        elif c == '"' or (c == "'" and not keep_strings):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            if keep_strings:
                out.append(text[i:j])
            else:
                out.append(c + " " * max(j - i - 2, 0) + (c if j - i >= 2 else ""))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def source_files(root_dir, folders, skip=()):
    """(path relative to root_dir, with '/', and the full path) of every .cpp
    and .h file below the folders, in a stable order, less those in skip."""
    for folder in folders:
        for here, dirs, names in os.walk(os.path.join(root_dir, folder)):
            dirs.sort()
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(here, name)
                rel = os.path.relpath(path, root_dir).replace(os.sep, "/")
                if rel not in skip:
                    yield rel, path
