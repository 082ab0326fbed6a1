#!/usr/bin/env python3
"""The layering check on its fixture: it must name exactly the three upward
reaches planted there (an include of a higher library from a test, an include
of a higher sub-layer's header, an include folder pointing into a higher
library) and the RTTI use in runtime code, and pass once they are taken out
(RTTI in a test is fine)."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check_layers.py')
FIXTURE = os.path.join(HERE, 'fixture')

EXPECTED = [
    'Runtime/qw_low/CMakeLists.txt: target_include_directories points into Runtime/qw_high',
    'Runtime/qw_low/layer_0/lo_base.cpp:3: includes "lo_files.h" of Runtime/qw_low/layer_1',
    'Runtime/qw_low/tests/test_low.cpp:2: includes "hi_thing.h" of Runtime/qw_high',
    'Runtime/qw_high/src/hi_thing.cpp:4: runtime code uses RTTI (typeid)',
]


def run(root):
    p = subprocess.run([sys.executable, CHECK, root, os.path.join(root, 'order.txt')],
                       capture_output=True, text=True)
    return p.returncode, [l for l in p.stdout.splitlines() if not l.endswith('order.txt')]


def drop_line(path, text):
    with open(path, encoding='utf-8') as f:
        lines = [l for l in f if text not in l]
    with open(path, 'w', encoding='utf-8') as f:
        f.writelines(lines)


def main():
    failures = []
    code, lines = run(FIXTURE)
    if code != 1:
        failures.append(f'the fixture with upward includes exits {code}, not 1')
    if len(lines) != len(EXPECTED) or not all(any(l.startswith(e) for l in lines) for e in EXPECTED):
        failures.append('the violations reported are not the planted ones:\n  ' + '\n  '.join(lines))

    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, 'fixture')
        shutil.copytree(FIXTURE, root)
        drop_line(os.path.join(root, 'Runtime/qw_low/CMakeLists.txt'), 'qw_high')
        drop_line(os.path.join(root, 'Runtime/qw_low/layer_0/lo_base.cpp'), 'lo_files.h')
        drop_line(os.path.join(root, 'Runtime/qw_low/tests/test_low.cpp'), 'hi_thing.h')
        drop_line(os.path.join(root, 'Runtime/qw_high/src/hi_thing.cpp'), 'typeid')
        code, lines = run(root)
        if code != 0:
            failures.append('the mended fixture fails:\n  ' + '\n  '.join(lines))

    for f in failures:
        print('FAIL:', f)
    if not failures:
        print('the check names every planted upward reach and passes the mended tree')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
