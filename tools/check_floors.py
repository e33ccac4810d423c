#!/usr/bin/env python3
"""Checks that the source folders include one another only downwards.

tools/floors.txt gives every source folder its floor; a file may include
headers of its own folder, of folders on lower floors, and of other folders
on its own floor, but no two folders may include each other, directly or
around a cycle. Tests, benchmarks, fuzz targets and tools may include
anything. Lists every include that breaks the table and exits 1 if any does.
An include the table lists as a known exception (file -> header, either side
may be a pattern) passes and counts in no cycle; an exception that matches no
include any more fails, so the list only shrinks. With --exceptions, prints
today's offenders in the table's exception form instead; --root checks
another tree.

The static libraries the folders build must link the same way: a library may
link to libraries of its own folder, of lower floors and of other folders on
its own floor, never upwards nor around a cycle (read from the folders'
CMakeLists.txt: vek_add_library's DEPS and target_link_libraries). A link the
table lists as a known exception ("except-link library -> library") passes.
"""
import fnmatch
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.inc')


CMAKE_COMMAND = re.compile(r'\b(vek_add_library|add_library|target_link_libraries)\s*\(([^)]*)\)')
LINK_KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'JUCE', 'STATIC', 'SHARED', 'SOURCES', 'DEPS'}


def read_link_table(root, floors):
    """Each floor library's folder and the libraries it links to."""
    folder_of_library, links = {}, {}
    for folder in sorted(floors):
        path = os.path.join(root, folder, 'CMakeLists.txt')
        if not os.path.isfile(path):
            continue
        text = '\n'.join(line.split('#', 1)[0] for line in open(path))
        for command, arguments in CMAKE_COMMAND.findall(text):
            words = arguments.split()
            if not words:
                continue
            name = words[0]
            if command != 'target_link_libraries':
                folder_of_library.setdefault(name, folder)
            if command == 'add_library':
                continue
            if command == 'vek_add_library':
                words = words[words.index('DEPS') + 1:] if 'DEPS' in words else []
            else:
                words = words[1:]
            links.setdefault(name, set()).update(w for w in words if w not in LINK_KEYWORDS)
    return folder_of_library, links


def check_links(root, floors, link_exceptions):
    """Prints every link that runs upwards or around a cycle; True if none."""
    folder_of_library, links = read_link_table(root, floors)
    edges, failed, used = {}, False, set()
    for library, deps in sorted(links.items()):
        source = folder_of_library.get(library)
        if source is None:
            continue
        for dep in sorted(deps):
            target = folder_of_library.get(dep)
            if target is None or target == source:
                continue  # outside the floors (system, JUCE, tools) or its own folder
            if (library, dep) in link_exceptions:
                used.add((library, dep))
                continue
            edges.setdefault((source, target), []).append((library, dep))
            if floors[target] > floors[source]:
                print('floors: library %s (%s, floor %d) links to %s (%s, floor %d)'
                      % (library, source, floors[source], dep, target, floors[target]))
                failed = True
    for cycle in find_cycles(set(edges)):
        print('floors: these folders\' libraries link to each other around a cycle: ' + ', '.join(cycle))
        for (a, b), hits in sorted(edges.items()):
            if a in cycle and b in cycle:
                print('    %s -> %s: %s' % (a, b, ', '.join('%s -> %s' % h for h in hits)))
        failed = True
    for stale in sorted(link_exceptions - used):
        print('floors: link exception %s -> %s is no longer needed; remove it' % stale)
        failed = True
    return not failed


def read_table(path):
    floors, exceptions, free = {}, set(), []
    link_exceptions = set()
    for number, line in enumerate(open(path), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == 'free':
            free.extend(words[1:])
        elif words[0] == 'except' and len(words) == 4 and words[2] == '->':
            exceptions.add((words[1], words[3]))
        elif words[0] == 'except-link' and len(words) == 4 and words[2] == '->':
            link_exceptions.add((words[1], words[3]))
        elif words[0].isdigit() and len(words) >= 2:
            for folder in words[1:]:
                floors[folder] = int(words[0])
        else:
            sys.exit('%s:%d: cannot read "%s"' % (path, number, line))
    return floors, exceptions, free, link_exceptions


def folder_of(path, floors):
    # The deepest folder the table names that holds the file.
    folder = os.path.dirname(path)
    while folder and folder not in floors:
        folder = os.path.dirname(folder)
    return folder or None


def find_cycles(edges):
    # Tarjan's strongly connected components over the folder graph.
    index, low, stack, on_stack, cycles = {}, {}, [], set(), []
    counter = [0]
    nodes = sorted(set(a for a, _ in edges) | set(b for _, b in edges))
    succ = {n: sorted(b for a, b in edges if a == n) for n in nodes}

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in succ[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                cycles.append(sorted(group))

    sys.setrecursionlimit(10000)
    for node in nodes:
        if node not in index:
            visit(node)
    return cycles


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
    if '--root' in sys.argv[1:]:
        root = os.path.abspath(sys.argv[sys.argv.index('--root') + 1])
    table = os.path.join(root, 'tools', 'floors.txt')
    floors, exceptions, free, link_exceptions = read_table(table)
    offenders, unplaced, used = [], set(), set()
    edges = {}
    tops = sorted(set(f.split('/')[0] for f in floors))
    for top in tops:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                source = folder_of(path, floors)
                if source is None:
                    unplaced.add(os.path.dirname(path))
                    continue
                for line in open(os.path.join(root, path), errors='replace'):
                    match = INCLUDE.match(line)
                    if not match or not os.path.isfile(os.path.join(root, match.group(1))):
                        continue  # a header beside the file, generated, or a system one
                    header = match.group(1)
                    if any(header.startswith(f + '/') for f in free):
                        continue
                    target = folder_of(header, floors)
                    if target is None:
                        unplaced.add(os.path.dirname(header))
                        continue
                    if target == source:
                        continue
                    known = [e for e in exceptions
                             if fnmatch.fnmatchcase(path, e[0]) and fnmatch.fnmatchcase(header, e[1])]
                    if known:
                        used.update(known)
                        continue
                    edges.setdefault((source, target), []).append((path, header))
                    if floors[target] > floors[source]:
                        offenders.append((path, floors[source], header, floors[target]))
    if '--exceptions' in sys.argv[1:]:
        upward = set((p, h) for p, _, h, _ in offenders)
        for cycle in find_cycles(set(edges)):
            for (a, b), hits in edges.items():
                if a in cycle and b in cycle:
                    upward.update(hits)
        for p, h in sorted(upward):
            print('except %s -> %s' % (p, h))
        return 0
    failed = False
    for folder in sorted(unplaced):
        print('floors: folder %s has no floor in tools/floors.txt' % folder)
        failed = True
    for path, source_floor, header, target_floor in offenders:
        print('floors: %s (floor %d) includes %s (floor %d)' % (path, source_floor, header, target_floor))
        failed = True
    for cycle in find_cycles(set(edges)):
        print('floors: these folders include each other around a cycle: ' + ', '.join(cycle))
        for (a, b), hits in sorted(edges.items()):
            if a in cycle and b in cycle:
                print('    %s -> %s: %s' % (a, b, ', '.join('%s -> %s' % h for h in hits[:3])
                                             + (' ...' if len(hits) > 3 else '')))
        failed = True
    for stale in sorted(exceptions - used):
        print('floors: exception %s -> %s is no longer needed; remove it' % stale)
        failed = True
    if not check_links(root, floors, link_exceptions):
        failed = True
    if failed:
        return 1
    if used:
        print('floors: no include breaks the table but the %d known exceptions in tools/floors.txt'
              % len(used))
    else:
        print('floors: every include runs downwards')
    if link_exceptions:
        print('floors: no library link breaks the table but the %d known link exceptions in tools/floors.txt'
              % len(link_exceptions))
    else:
        print('floors: every library link runs downwards')
    return 0


if __name__ == '__main__':
    sys.exit(main())
