#!/usr/bin/env python3
"""The hash table generator: engine values from an API description in the
engine's dump layout, the refusal of a description that lacks a row, and our
own values, which the table in the tree must already hold."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ABI = os.path.normpath(os.path.join(HERE, '..', '..', 'bindings', 'abi', 'include', 'godot'))
SCRIPT = os.path.join(ABI, 'gen_api_hashes.py')


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


class GenApiHashes(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.tmp.name, 'out.inc')

    def tearDown(self):
        self.tmp.cleanup()

    def test_engine_values_replace_the_numbers_only(self):
        r = run(os.path.join(HERE, 'extension_api_fixture.json'), os.path.join(HERE, 'table_fixture.inc'), '-o', self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.out), read(os.path.join(HERE, 'table_expected.inc')))

    def test_a_missing_row_fails_with_its_names_and_writes_nothing(self):
        with open(os.path.join(HERE, 'extension_api_fixture.json'), encoding='utf-8') as f:
            api = json.load(f)
        api['classes'] = [c for c in api['classes'] if c['name'] != 'Node']
        api['utility_functions'] = []
        partial = os.path.join(self.tmp.name, 'partial.json')
        with open(partial, 'w', encoding='utf-8') as f:
            json.dump(api, f)
        r = run(partial, os.path.join(HERE, 'table_fixture.inc'), '-o', self.out)
        self.assertEqual(r.returncode, 1)
        self.assertIn('Node::_process', r.stderr)
        self.assertIn('print', r.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_the_tree_table_holds_our_values_unless_it_came_from_an_engine(self):
        table = os.path.join(ABI, 'api_hashes.inc')
        if '#define QW_GODOT_API_HASHES_FROM_ENGINE 1' in read(table):
            self.skipTest('the table holds an engine\'s values')
        r = run('--own', table, '-o', self.out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(self.out), read(table), 'run gen_api_hashes.py --own after editing the table')


if __name__ == '__main__':
    unittest.main()
