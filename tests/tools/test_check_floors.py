#!/usr/bin/env python3
"""The floor check on small trees: an upward include, a cycle between two
folders of one floor, a known exception, a stale exception, a folder the
table does not place, library links upwards or around a cycle, a listed link
exception and built libraries that use symbols above them or around a cycle
each give the verdict a reader expects."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'check_floors.py')


def run(files, table):
    with tempfile.TemporaryDirectory() as root:
        for path, text in dict(files, **{'tools/floors.txt': table}).items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, '--root', root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


TABLE = '2 high\n1 low low/side\n0 base\nfree tests\n'


def run_built(cmake_files, sources):
    """The check with --libraries over one C file per folder, each built into
    its folder's static library (lib<name>.a under build/)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in dict(cmake_files, **{'tools/floors.txt': TABLE}).items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        for folder, text in sources.items():
            library = re.search(r'vek_add_library\((\w+)', cmake_files[folder + '/CMakeLists.txt']).group(1)
            source = os.path.join(root, folder, 'part.c')
            with open(source, 'w') as f:
                f.write(text)
            out = os.path.join(root, 'build', folder)
            os.makedirs(out, exist_ok=True)
            subprocess.run(['cc', '-c', source, '-o', os.path.join(out, 'part.o')], check=True)
            subprocess.run(['ar', 'rcs', os.path.join(out, 'lib%s.a' % library), os.path.join(out, 'part.o')],
                           check=True)
        done = subprocess.run([sys.executable, CHECK, '--root', root, '--libraries', os.path.join(root, 'build')],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class FloorCheck(unittest.TestCase):
    def test_downward_includes_pass(self):
        code, out = run({'high/a.cpp': '#include "low/b.h"\n#include "base/c.h"\n', 'low/b.h': '#include "base/c.h"\n',
                         'base/c.h': '', 'tests/t.cpp': '#include "high/a.cpp"\n'}, TABLE)
        self.assertEqual(code, 0, out)
        self.assertIn('every include runs downwards', out)

    def test_upward_include_is_listed(self):
        code, out = run({'high/a.h': '', 'low/b.cpp': '#include "high/a.h"\n'}, TABLE)
        self.assertEqual(code, 1)
        self.assertIn('low/b.cpp (floor 1) includes high/a.h (floor 2)', out)

    def test_cycle_on_one_floor_is_listed(self):
        code, out = run({'low/a.h': '#include "low/side/b.h"\n', 'low/side/b.cpp': '#include "low/a.h"\n',
                         'low/side/b.h': ''}, TABLE)
        self.assertEqual(code, 1)
        self.assertIn('around a cycle: low, low/side', out)

    def test_known_exception_passes_and_a_stale_one_fails(self):
        files = {'high/a.h': '', 'low/b.cpp': '#include "high/a.h"\n'}
        code, out = run(files, TABLE + 'except low/b.cpp -> high/*\n')
        self.assertEqual(code, 0, out)
        self.assertIn('1 known exceptions', out)
        code, out = run(files, TABLE + 'except low/b.cpp -> high/*\nexcept low/x.cpp -> high/a.h\n')
        self.assertEqual(code, 1)
        self.assertIn('exception low/x.cpp -> high/a.h is no longer needed', out)

    def test_library_links_run_downwards(self):
        base = {'base/CMakeLists.txt': 'vek_add_library(vek_base SOURCES c.cpp)\n'}
        down = dict(base, **{'low/CMakeLists.txt': 'vek_add_library(vek_low SOURCES b.cpp DEPS vek_base Threads::Threads)\n'})
        code, out = run(down, TABLE)
        self.assertEqual(code, 0, out)
        self.assertIn('every library link runs downwards', out)
        # An upward link, as a target_link_libraries after the library, fails.
        up = dict(down, **{'high/CMakeLists.txt': 'vek_add_library(vek_high\n  SOURCES a.cpp)\n',
                           'base/CMakeLists.txt': 'vek_add_library(vek_base SOURCES c.cpp)\n'
                                                  'target_link_libraries(vek_base PUBLIC vek_high)\n'})
        code, out = run(up, TABLE)
        self.assertEqual(code, 1)
        self.assertIn('library vek_base (base, floor 0) links to vek_high (high, floor 2)', out)
        # Two folders of one floor linking to each other fail, and listing the
        # link as an exception does not excuse it: the table refuses the line.
        cycle = dict(down, **{'low/side/CMakeLists.txt': 'vek_add_library(vek_side SOURCES d.cpp DEPS vek_low)\n',
                              'low/CMakeLists.txt': 'vek_add_library(vek_low SOURCES b.cpp DEPS vek_side)\n'})
        code, out = run(cycle, TABLE)
        self.assertEqual(code, 1)
        self.assertIn('link to each other around a cycle: low, low/side', out)
        for tree in (cycle, down):
            code, out = run(tree, TABLE + 'except-link vek_low -> vek_side\n')
            self.assertEqual(code, 1, out)
            self.assertIn('library links take no exceptions', out)

    def test_library_symbols_run_downwards(self):
        # Built libraries whose code names a function of another: downwards
        # passes even unlisted, but a use of a library of the same floor that
        # links to the user, or of one above, fails whatever the links say.
        cmake = {'base/CMakeLists.txt': 'vek_add_library(vek_base SOURCES c.c)\n',
                 'low/CMakeLists.txt': 'vek_add_library(vek_low SOURCES b.c DEPS vek_base)\n',
                 'low/side/CMakeLists.txt': 'vek_add_library(vek_side SOURCES d.c DEPS vek_low)\n',
                 'high/CMakeLists.txt': 'vek_add_library(vek_high SOURCES a.c DEPS vek_side)\n'}
        down = {'base': 'int base_value(void) { return 1; }\n',
                'low': 'int base_value(void);\nint low_value(void) { return base_value(); }\n',
                'low/side': 'int low_value(void);\nint side_value(void) { return low_value(); }\n',
                'high': 'int base_value(void);\nint high_value(void) { return base_value(); }\n'}
        code, out = run_built(cmake, down)
        self.assertEqual(code, 0, out)
        self.assertIn('every library uses only symbols of libraries it may link', out)
        hidden = dict(down, low='int side_value(void);\nint low_value(void) { return side_value(); }\n')
        code, out = run_built(cmake, hidden)
        self.assertEqual(code, 1, out)
        self.assertIn('library vek_low (low, floor 1) uses 1 symbols of vek_side (low/side, floor 1)', out)
        upward = dict(down, base='int high_value(void);\nint base_value(void) { return high_value(); }\n')
        code, out = run_built(cmake, upward)
        self.assertEqual(code, 1, out)
        self.assertIn('library vek_base (base, floor 0) uses 1 symbols of vek_high (high, floor 2)', out)

    def test_unplaced_folder_fails(self):
        code, out = run({'high/a.cpp': '#include "elsewhere/b.h"\n', 'elsewhere/b.h': ''}, TABLE)
        self.assertEqual(code, 1)
        self.assertIn('folder elsewhere has no floor', out)


if __name__ == '__main__':
    unittest.main()
