#!/usr/bin/env python3
"""Fills in the values of api_hashes.inc.

  gen_api_hashes.py --own [table]
      our values: the FNV-1a 32 hash of each row's signature, and for a
      constructor its rank among the rows of its type;
  gen_api_hashes.py extension_api.json [table] [-o output]
      the engine's values, from the API description that
      `godot --dump-extension-api` writes: the hash of each listed method of
      classes[].methods[] (virtual ones included), builtin_classes[].methods[]
      and utility_functions[], and the index of each listed constructor of
      builtin_classes[].constructors[] (matched by its argument types).

Only the rows of the table are looked for, and only their numbers change.
When the description lacks a row, nothing is written: the missing names are
listed and the exit status is 1. The table defaults to api_hashes.inc beside
this script and is rewritten in place unless -o names another file.
"""
import argparse
import json
import os
import re
import sys

ROW = re.compile(r'^(?P<head>\s*QW_GODOT_(?P<kind>METHOD|BUILTIN_METHOD|BUILTIN_CONSTRUCTOR|UTILITY)\((?P<args>.*),\s*)'
                 r'(?P<value>0x[0-9A-Fa-f]+|\d+)(?P<tail>\)\s*)$')
ORIGIN = re.compile(r'^(#define QW_GODOT_API_HASHES_FROM_ENGINE )\d+\s*$')


def fnv1a32(text):
    h = 0x811C9DC5
    for byte in text.encode('utf-8'):
        h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    return h


def parse_row(match):
    """(kind, owner, name, signature) of a row; the owner is '' for utilities."""
    args = match.group('args')
    sig = re.search(r'"((?:[^"\\]|\\.)*)"\s*$', args)
    if not sig:
        raise SystemExit(f'unreadable row: {match.group(0).strip()}')
    names = [w.strip() for w in args[:sig.start()].split(',') if w.strip()]
    kind = match.group('kind')
    if kind == 'UTILITY':
        return kind, '', names[0], sig.group(1)
    return kind, names[0], names[1], sig.group(1)


def constructor_arguments(signature):
    inner = signature[signature.index('(') + 1:signature.rindex(')')]
    return [a.strip() for a in inner.split(',') if a.strip()]


def own_values(rows):
    ranks = {}
    values = []
    for kind, owner, name, signature in rows:
        if kind == 'BUILTIN_CONSTRUCTOR':
            values.append(ranks.get(owner, 0))
            ranks[owner] = ranks.get(owner, 0) + 1
        else:
            values.append(fnv1a32(signature))
    return values, []


def engine_values(rows, api):
    classes = {c['name']: c for c in api.get('classes', [])}
    builtins = {c['name']: c for c in api.get('builtin_classes', [])}
    utilities = {u['name']: u for u in api.get('utility_functions', [])}
    values, missing = [], []
    for kind, owner, name, signature in rows:
        value = None
        if kind == 'METHOD':
            for m in classes.get(owner, {}).get('methods', []):
                if m.get('name') == name and 'hash' in m:
                    value = m['hash']
        elif kind == 'BUILTIN_METHOD':
            for m in builtins.get(owner, {}).get('methods', []):
                if m.get('name') == name and 'hash' in m:
                    value = m['hash']
        elif kind == 'BUILTIN_CONSTRUCTOR':
            wanted = constructor_arguments(signature)
            for c in builtins.get(owner, {}).get('constructors', []):
                if [a['type'] for a in c.get('arguments', [])] == wanted:
                    value = c['index']
        else:
            u = utilities.get(name)
            if u and 'hash' in u:
                value = u['hash']
        if value is None:
            missing.append(f'{owner}::{name}' if owner else name)
            value = 0
        values.append(value)
    return values, missing


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('api', nargs='?', help='extension_api.json of the engine')
    parser.add_argument('table', nargs='?', default=os.path.join(here, 'api_hashes.inc'))
    parser.add_argument('--own', action='store_true', help="write our own values")
    parser.add_argument('-o', '--output', help='file to write (default: the table itself)')
    args = parser.parse_args(argv)
    if args.own == (args.api is not None):
        if args.own and args.api:
            # "--own table": the positional is the table.
            args.table, args.api = args.api, None
        else:
            parser.error('give either --own or the extension_api.json')

    with open(args.table, encoding='utf-8') as f:
        lines = f.read().split('\n')
    matches = [(i, ROW.match(line)) for i, line in enumerate(lines)]
    matches = [(i, m) for i, m in matches if m]
    rows = [parse_row(m) for _, m in matches]

    if args.own:
        values, missing = own_values(rows)
    else:
        with open(args.api, encoding='utf-8') as f:
            values, missing = engine_values(rows, json.load(f))
    if missing:
        print(f'{args.api}: no value for ' + ', '.join(missing), file=sys.stderr)
        return 1

    for (i, m), (kind, _, _, _), value in zip(matches, rows, values):
        number = str(value) if kind == 'BUILTIN_CONSTRUCTOR' else f'0x{value:08X}'
        lines[i] = m.group('head') + number + m.group('tail').rstrip()
    lines = [ORIGIN.sub(lambda o: o.group(1) + ('0' if args.own else '1'), line) for line in lines]
    with open(args.output or args.table, 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
