#!/usr/bin/env python3
"""Fails when a library reaches above its place in cmake/qw_layers.txt.

Usage: check_layers.py <source root> [<order file>]

Two rules, over every entry of the order file present in the tree:
- no source, header or test of an entry includes a header that only a higher
  entry has (quoted or angled includes, matched by file name; a header the
  entry itself or a lower one has is taken to be that one);
- no CMake file of an entry points target_include_directories into another
  entry's folder (a library sees the others through target_link_libraries).
Inside an entry split into sub-layers, a sub-layer's sources include no
header owned by a higher sub-layer unless that header is listed as shared.
And runtime code (everything but tests/, bench/ and tools/ folders) uses no
RTTI (dynamic_cast, typeid): builds without tests drop it.

Prints one line per violation and exits 1 when there is any.
"""
import fnmatch
import os
import re
import sys

SOURCE_EXTS = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inl')
HEADER_EXTS = ('.h', '.hpp', '.inl')
CMAKE_NAMES = ('CMakeLists.txt',)
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
RTTI_RE = re.compile(r'\b(dynamic_cast\s*<|typeid\s*\()')
NON_RUNTIME_DIRS = ('tests', 'bench', 'tools')
TID_RE = re.compile(r'target_include_directories\s*\(([^)]*)\)', re.S)


class Entry:
    def __init__(self, rank, folder):
        self.rank = rank
        self.folder = folder            # relative to the root, '/' separated
        self.sublayers = []             # [(name, owned headers, shared headers)]


def read_order(path):
    """The entries' folder patterns in order, each with its sub-layer lines."""
    patterns = []
    with open(path, encoding='utf-8') as f:
        for raw in f:
            line = raw.split('#', 1)[0].rstrip()
            if not line.strip():
                continue
            if line[0] in ' \t':
                if not patterns:
                    raise SystemExit(f'{path}: a sub-layer line before any entry')
                words = line.split()
                name, rest = words[0], words[1:]
                subs = patterns[-1][1]
                sub = next((s for s in subs if s[0] == name), None)
                if sub is None:
                    sub = (name, set(), set())
                    subs.append(sub)
                if rest:
                    kind, headers = rest[0], rest[1:]
                    if kind == 'headers:':
                        sub[1].update(headers)
                    elif kind == 'shared:':
                        sub[1].update(headers)
                        sub[2].update(headers)
                    else:
                        raise SystemExit(f'{path}: unknown sub-layer keyword {kind!r}')
                continue
            patterns.append((line.strip(), []))
    return patterns


def expand(root, patterns):
    entries = []
    for pattern, subs in patterns:
        if pattern.endswith('*'):
            parent, prefix = os.path.split(pattern[:-1])
            base = os.path.join(root, parent)
            names = sorted(n for n in os.listdir(base) if n.startswith(prefix)
                           and os.path.isdir(os.path.join(base, n))) if os.path.isdir(base) else []
            folders = [f'{parent}/{n}' if parent else n for n in names]
        else:
            folders = [pattern] if os.path.isdir(os.path.join(root, pattern)) else []
        for folder in folders:
            e = Entry(len(entries), folder)
            e.sublayers = subs
            entries.append(e)
    return entries


def walk(root, folder):
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith('.') and d != 'build')
        for name in sorted(filenames):
            yield os.path.join(dirpath, name)


def rel(root, path):
    return os.path.relpath(path, root).replace(os.sep, '/')


def entry_of(entries, relpath):
    for e in entries:
        if relpath == e.folder or relpath.startswith(e.folder + '/'):
            return e
    return None


def sublayer_of_file(entry, relpath):
    """The index of the sub-layer folder holding the file, or None (include/, tests...)."""
    inner = relpath[len(entry.folder) + 1:]
    first = inner.split('/', 1)[0]
    for i, (name, _, _) in enumerate(entry.sublayers):
        if first == name:
            return i
    return None


def sublayer_of_header(entry, header_rel, name):
    located = sublayer_of_file(entry, header_rel)
    if located is not None:
        return located
    for i, (_, owned, _) in enumerate(entry.sublayers):
        if name in owned:
            return i
    return 0


def check(root, order_path):
    entries = expand(root, read_order(order_path))
    owners = {}                         # header file name -> [(entry, relative path)]
    files = {}                          # entry -> [absolute paths]
    for e in entries:
        files[e] = list(walk(root, e.folder))
        for path in files[e]:
            if path.endswith(HEADER_EXTS):
                owners.setdefault(os.path.basename(path), []).append((e, rel(root, path)))

    problems = []
    for e in entries:
        for path in files[e]:
            relpath = rel(root, path)
            base = os.path.basename(path)
            if path.endswith(SOURCE_EXTS):
                problems += check_includes(root, entries, owners, e, path, relpath)
                problems += check_rtti(e, path, relpath)
            elif base in CMAKE_NAMES or base.endswith('.cmake'):
                problems += check_cmake(root, entries, e, path, relpath)
    return entries, problems


def check_includes(root, entries, owners, e, path, relpath):
    problems = []
    my_sub = sublayer_of_file(e, relpath) if e.sublayers else None
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE_RE.match(line)
            if not m:
                continue
            target = m.group(2)
            name = os.path.basename(target)
            candidates = []
            if m.group(1) == '"':
                beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
                if os.path.isfile(beside):
                    owner = entry_of(entries, rel(root, beside))
                    candidates = [(owner, rel(root, beside))] if owner else []
            if not candidates:
                candidates = owners.get(name, [])
            if not candidates:
                continue                # a system or generated header
            own = [c for c in candidates if c[0] is e]
            if own:
                if my_sub is not None:
                    problems += check_sublayer(e, relpath, number, target, name, my_sub, own)
                continue
            if any(c[0].rank < e.rank for c in candidates):
                continue
            higher = min((c for c in candidates), key=lambda c: c[0].rank)
            problems.append(f'{relpath}:{number}: includes "{target}" of {higher[0].folder}, '
                            f'which stands above {e.folder}')
    return problems


def check_rtti(e, path, relpath):
    inner = relpath[len(e.folder) + 1:].split('/')
    if any(d in NON_RUNTIME_DIRS for d in inner[:-1]):
        return []
    problems = []
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            code = line.split('//', 1)[0]
            m = RTTI_RE.search(code)
            if m:
                problems.append(f'{relpath}:{number}: runtime code uses RTTI ({m.group(1).rstrip("<( ")})')
    return problems


def check_sublayer(e, relpath, number, target, name, my_sub, own):
    levels = [(sublayer_of_header(e, h, name), h) for _, h in own]
    if any(level <= my_sub for level, _ in levels):
        return []
    level, header = min(levels)
    sub_name, _, shared = e.sublayers[level]
    if name in shared and sublayer_of_file(e, header) is None:
        return []
    return [f'{relpath}:{number}: includes "{target}" of {e.folder}/{sub_name}, '
            f'which stands above {e.folder}/{e.sublayers[my_sub][0]}']


def cmake_paths(text, cmake_dir, root, entry_dir):
    """The folders named by target_include_directories calls, where they can be resolved."""
    for m in TID_RE.finditer(re.sub(r'#[^\n]*', '', text)):
        for word in m.group(1).split()[1:]:
            word = word.strip('"')
            if word in ('PRIVATE', 'PUBLIC', 'INTERFACE', 'SYSTEM', 'BEFORE', 'AFTER'):
                continue
            word = (word.replace('${CMAKE_CURRENT_LIST_DIR}', cmake_dir)
                        .replace('${CMAKE_CURRENT_SOURCE_DIR}', entry_dir)
                        .replace('${PROJECT_SOURCE_DIR}', root)
                        .replace('${CMAKE_SOURCE_DIR}', root))
            if '$' in word:
                continue                # a build-tree or variable path: not a source folder
            yield word if os.path.isabs(word) else os.path.join(entry_dir, word)


def check_cmake(root, entries, e, path, relpath):
    # ${CMAKE_CURRENT_SOURCE_DIR} is the folder of the CMakeLists.txt that
    # includes a .cmake file; the nearest one above it stands in for it.
    entry_dir = os.path.dirname(path)
    while not os.path.isfile(os.path.join(entry_dir, 'CMakeLists.txt')) and \
            rel(root, entry_dir) != e.folder:
        entry_dir = os.path.dirname(entry_dir)
    with open(path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    problems = []
    for folder in cmake_paths(text, os.path.dirname(path), root, entry_dir):
        target = rel(root, os.path.normpath(folder))
        owner = entry_of(entries, target)
        if owner is not None and owner is not e:
            problems.append(f'{relpath}: target_include_directories points into {owner.folder} '
                            f'({target}); link the library instead')
    return problems


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    root = os.path.abspath(argv[1])
    order = argv[2] if len(argv) > 2 else os.path.join(root, 'cmake', 'qw_layers.txt')
    entries, problems = check(root, order)
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} layering violation(s); the order is in {rel(root, order)}')
        return 1
    print(f'layering ok: {len(entries)} entries: ' + ', '.join(e.folder for e in entries))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
