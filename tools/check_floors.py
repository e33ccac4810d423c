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
CMakeLists.txt: vek_add_library's DEPS and target_link_libraries). There are
no link exceptions: where a lower library needs a service of a higher one, it
owns an interface or registration point the higher one fills at start-up, so
the table refuses an "except-link" line.

With --libraries BUILD_DIR it also reads the built static libraries' symbols
(nm): a library whose code uses a symbol that only a library above it, or a
library of its own floor that links to it, defines, needs that library
whatever its CMakeLists.txt says, and fails the check.
"""
import fnmatch
import os
import re
import subprocess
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


def check_links(root, floors):
    """Prints every link that runs upwards or around a cycle; True if none."""
    folder_of_library, links = read_link_table(root, floors)
    edges, failed = {}, False
    for library, deps in sorted(links.items()):
        source = folder_of_library.get(library)
        if source is None:
            continue
        for dep in sorted(deps):
            target = folder_of_library.get(dep)
            if target is None or target == source:
                continue  # outside the floors (system, JUCE, tools) or its own folder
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
    return not failed


def read_symbols(archive, defined_only):
    """The global symbols an archive defines, or those it uses undefined."""
    flag = '--defined-only' if defined_only else '--undefined-only'
    done = subprocess.run(['nm', '-g', '-P', flag, archive], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit('floors: nm cannot read %s: %s' % (archive, done.stderr.strip()))
    symbols = set()
    for line in done.stdout.splitlines():
        words = line.split()
        if len(words) >= 2 and not words[0].endswith(':'):
            symbols.add(words[0])
    return symbols


def demangled(symbol):
    try:
        done = subprocess.run(['c++filt', symbol], capture_output=True, text=True)
        return done.stdout.strip() or symbol
    except OSError:
        return symbol


def check_symbols(root, floors, build):
    """Prints every library that uses a symbol only a library it may not
    depend on defines (above it, or of its floor and linking to it); True if
    none. Libraries not built under build are skipped."""
    folder_of_library, links = read_link_table(root, floors)
    archives = {}
    for dirpath, dirnames, filenames in os.walk(build):
        dirnames.sort()
        for name in sorted(filenames):
            library = name[3:-2] if name.startswith('lib') and name.endswith('.a') else None
            if library in folder_of_library:
                archives.setdefault(library, os.path.join(dirpath, name))
    definers, uses = {}, {}
    for library, archive in sorted(archives.items()):
        for symbol in read_symbols(archive, True):
            definers.setdefault(symbol, set()).add(library)
        uses[library] = read_symbols(archive, False)

    def reach(library):
        seen, todo = set(), [library]
        while todo:
            for dep in links.get(todo.pop(), ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        return seen

    reaches = {library: reach(library) for library in folder_of_library}

    def may_use(user, owner):
        if owner == user or owner in reaches[user]:
            return True
        source, target = floors[folder_of_library[user]], floors[folder_of_library[owner]]
        if target != source:
            return target < source
        return user not in reaches[owner]

    failed = False
    for library in sorted(uses):
        wrong = {}
        for symbol in sorted(uses[library]):
            owners = definers.get(symbol)
            if not owners or any(may_use(library, owner) for owner in owners):
                continue
            for owner in owners:
                wrong.setdefault(owner, []).append(symbol)
        for owner, symbols in sorted(wrong.items()):
            user_folder, owner_folder = folder_of_library[library], folder_of_library[owner]
            print('floors: library %s (%s, floor %d) uses %d symbols of %s (%s, floor %d), which it may not link: %s%s'
                  % (library, user_folder, floors[user_folder], len(symbols), owner, owner_folder,
                     floors[owner_folder], ', '.join(demangled(s) for s in symbols[:3]),
                     ' ...' if len(symbols) > 3 else ''))
            failed = True
    return not failed


def read_table(path):
    floors, exceptions, free = {}, set(), []
    for number, line in enumerate(open(path), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == 'free':
            free.extend(words[1:])
        elif words[0] == 'except' and len(words) == 4 and words[2] == '->':
            exceptions.add((words[1], words[3]))
        elif words[0] == 'except-link':
            sys.exit('%s:%d: "%s": library links take no exceptions; let the lower library own an interface '
                     'the higher one installs' % (path, number, line))
        elif words[0].isdigit() and len(words) >= 2:
            for folder in words[1:]:
                floors[folder] = int(words[0])
        else:
            sys.exit('%s:%d: cannot read "%s"' % (path, number, line))
    return floors, exceptions, free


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
    floors, exceptions, free = read_table(table)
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
    if not check_links(root, floors):
        failed = True
    libraries = None
    if '--libraries' in sys.argv[1:]:
        libraries = os.path.abspath(sys.argv[sys.argv.index('--libraries') + 1])
        if not check_symbols(root, floors, libraries):
            failed = True
    if failed:
        return 1
    if used:
        print('floors: no include breaks the table but the %d known exceptions in tools/floors.txt'
              % len(used))
    else:
        print('floors: every include runs downwards')
    print('floors: every library link runs downwards')
    if libraries is not None:
        print('floors: every library uses only symbols of libraries it may link')
    return 0


if __name__ == '__main__':
    sys.exit(main())
