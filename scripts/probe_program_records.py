#!/usr/bin/env python3
"""Plays one-byte changes of text bakes' compiled programs through the host.

    python3 scripts/probe_program_records.py [options] BAKE.qwb ...

Every byte chosen inside a bake's program records (the CCompilerBlobCache
objects: their blob words, external records, names and calls) is changed
alone, and the changed bake is played by the host
(qw_host --play X --out DIR). A play that ends on a signal (exit code 128 or
above, or killed), that prints a sanitizer report or that outlives its
timeout is a fault; a refused bake (a message and exit code 1) or a play is
not. The faults are listed with the byte that made them, and with --keep
their bakes are written there.

Modes:
  digits  each digit turned to the next one (9 to 0); the default
  bytes   each byte turned to each of a few others: the next and previous
          byte values, a digit, a sign, a space, a separator, a quote
          (--stride N takes every Nth byte)

Without bakes, the samples' text bakes of src/tests/corpus/effect_resource.
Not run by ctest: a full digit sweep of those bakes is some 29,000 plays.
"""
import argparse
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = re.compile(rb'CCompilerBlobCache\s+\$\w+\s*(\{.*?\n\})', re.S)
SANITIZER = re.compile(rb'(AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer|ThreadSanitizer|runtime error:)')


def program_spans(text):
    return [m.span(1) for m in PROGRAM.finditer(text)]


def changes(text, mode, stride):
    """(offset, new byte) of every change the mode makes inside program records."""
    out = []
    for start, end in program_spans(text):
        for offset in range(start, end, 1 if mode == 'digits' else stride):
            old = text[offset]
            if mode == 'digits':
                if 48 <= old <= 57:
                    out.append((offset, 48 + (old - 48 + 1) % 10))
                continue
            for new in {(old + 1) & 0xFF, (old - 1) & 0xFF, ord('7'), ord('-'), ord(' '), ord(';'), ord('"')}:
                if new != old:
                    out.append((offset, new))
    return out


def play(host, bake, offset, new, frames, workers, timeout, keep):
    text = bytearray(open(bake, 'rb').read())
    old = text[offset]
    text[offset] = new
    with tempfile.TemporaryDirectory(prefix='qw_probe_') as folder:
        path = os.path.join(folder, os.path.basename(bake))
        with open(path, 'wb') as f:
            f.write(text)
        try:
            command = [host, '--play', path, '--out', os.path.join(folder, 'frames'), '--frames', str(frames)]
            if workers:
                command += ['--workers', str(workers)]
            run = subprocess.run(command,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
            code, err = run.returncode, run.stderr
        except subprocess.TimeoutExpired:
            code, err = None, b''
    report = SANITIZER.search(err)
    fault = code is None or code < 0 or code >= 128 or report is not None
    what = None
    if fault:
        what = 'timeout' if code is None else ('exit %d' % code)
        if report is not None:
            line = err[report.start():].split(b'\n', 1)[0]
            what += ': ' + line.decode('utf-8', 'replace')[:160]
        if keep:
            name = '%s_%d_%02x.qwb' % (os.path.splitext(os.path.basename(bake))[0], offset + 1, new)
            with open(os.path.join(keep, name), 'wb') as f:
                f.write(text)
    return bake, offset, old, new, what


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('bakes', nargs='*')
    parser.add_argument('--host', default=os.path.join(ROOT, 'build/default/Tools/qw_host/qw_host'))
    parser.add_argument('--mode', choices=('digits', 'bytes'), default='digits')
    parser.add_argument('--stride', type=int, default=1, help='bytes mode: every Nth byte')
    parser.add_argument('--jobs', type=int, default=6, help='parallel plays (at most 6)')
    parser.add_argument('--frames', type=int, default=60)
    parser.add_argument('--workers', type=int, default=0, help="the host's worker threads (default: its own pool)")
    parser.add_argument('--timeout', type=float, default=120.0, help='seconds a play may take')
    parser.add_argument('--keep', help='folder the faulting bakes are written into')
    args = parser.parse_args()
    bakes = args.bakes or sorted(glob.glob(os.path.join(ROOT, 'src/tests/corpus/effect_resource/*_text.qwb')))
    jobs = max(1, min(args.jobs, 6))
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    work = []
    for bake in bakes:
        text = open(bake, 'rb').read()
        work += [(bake, offset, new) for offset, new in changes(text, args.mode, max(1, args.stride))]
    print('%d changed bakes of %d files, %d plays at once' % (len(work), len(bakes), jobs), flush=True)

    faults = {}
    done = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(play, args.host, bake, offset, new, args.frames, args.workers, args.timeout, args.keep) for bake, offset, new in work]
        for future in concurrent.futures.as_completed(futures):
            bake, offset, old, new, what = future.result()
            done += 1
            if what is not None:
                faults.setdefault(bake, []).append((offset, old, new, what))
                print('FAULT %s byte %d: %r -> %r: %s' % (os.path.basename(bake), offset + 1, chr(old), chr(new), what), flush=True)
            if done % 1000 == 0:
                print('%d of %d played, %d faults' % (done, len(work), sum(len(v) for v in faults.values())), flush=True)

    total = sum(len(v) for v in faults.values())
    for bake in bakes:
        print('%-28s %d faults' % (os.path.basename(bake), len(faults.get(bake, []))))
    print('%d of %d changed bakes fault' % (total, len(work)))
    return 1 if total else 0


if __name__ == '__main__':
    sys.exit(main())
