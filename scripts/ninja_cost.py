#!/usr/bin/env python3
"""Build cost of a Ninja build, read from its log (.ninja_log).

    python3 scripts/ninja_cost.py [--top N] LOG_OR_BUILD_DIR...

Prints, per log, the build's CPU-minutes (the summed duration of every edge,
so a loaded machine inflates it less than wall time, but still somewhat), the
edge count and the N most expensive edges (translation units, links, PCHs).
Only the last run of each output counts, so that a log of several incremental
builds reports what the current tree cost to build.
"""
import os
import sys


def read_log(path):
    """The last record of each output: {output: (start_ms, end_ms, cmd_hash)}."""
    records = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        header = f.readline()
        if not header.startswith("# ninja log"):
            raise SystemExit(f"{path}: not a ninja log")
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 5:
                continue
            start, end, _mtime, output, cmd_hash = parts[:5]
            records[output] = (int(start), int(end), cmd_hash)
    return records


def edges(records):
    """One entry per edge: outputs of one command share start, end and hash."""
    by_edge = {}
    for output, (start, end, cmd_hash) in records.items():
        by_edge.setdefault((start, end, cmd_hash), []).append(output)
    result = []
    for (start, end, _), outputs in by_edge.items():
        outputs.sort(key=lambda o: (not o.endswith(".o"), len(o)))
        result.append((end - start, outputs[0]))
    return result


def short(output):
    # CMakeFiles/<target>.dir/<path>.o -> <target>: <path>
    marker = "CMakeFiles/"
    if marker in output and ".dir/" in output:
        rest = output[output.index(marker) + len(marker):]
        target, path = rest.split(".dir/", 1)
        if path.endswith(".o"):
            path = path[:-2]
        return f"{target}: {path}"
    return output


def main(argv):
    top = 10
    paths = []
    i = 0
    while i < len(argv):
        if argv[i] == "--top":
            top = int(argv[i + 1])
            i += 2
            continue
        paths.append(argv[i])
        i += 1
    if not paths:
        raise SystemExit(__doc__)
    for path in paths:
        log = os.path.join(path, ".ninja_log") if os.path.isdir(path) else path
        if not os.path.exists(log):
            print(f"{path}: no ninja log")
            continue
        all_edges = edges(read_log(log))
        total_ms = sum(d for d, _ in all_edges)
        print(f"{path}: {total_ms / 60000.0:.1f} build CPU-minutes over {len(all_edges)} edges")
        for duration, output in sorted(all_edges, reverse=True)[:top]:
            print(f"  {duration / 1000.0:7.1f} s  {short(output)}")


if __name__ == "__main__":
    main(sys.argv[1:])
