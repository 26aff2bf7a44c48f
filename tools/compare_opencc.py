#!/usr/bin/env python3
"""Compares the library's simplified/traditional conversion with OpenCC's.

Usage: python3 tools/compare_opencc.py [options] FILE...

Each FILE (UTF-8) is converted line by line by the library (build/bin/
zhconvert.exe under Wine, through build/wine-run) and by Debian's `opencc`
command (`-c s2t` or `-c t2s`), and the two are compared character by
character. Prints the Han characters of the source, the characters that
either side changes, how many of them differ, and the differences by
character (source, ours, OpenCC) with their counts and a few contexts.

Options:
  --direction s2t|t2s|both   FILE is simplified (s2t), traditional (t2s), or
                             simplified and compared both ways: s2t, then t2s
                             on OpenCC's traditional text (the default: both)
  --round-trip               also count the characters that s2t then t2s
                             changes in the original, ours against OpenCC's
  --top N                    list the N most frequent differences (30)
  --contexts N               contexts shown per difference (3)
  --build DIR                build tree (default: build/ of the repository)
"""

import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
HAN = re.compile('[\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF]')


def wine_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def ours(build, direction, source, target):
    started = time.perf_counter()
    result = subprocess.run([os.path.join(build, 'wine-run'), os.path.join(build, 'bin', 'zhconvert.exe'),
                             direction, wine_path(source), wine_path(target)],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode:
        sys.exit('zhconvert failed: ' + result.stderr)
    m = re.search(r'in ([\d.]+) ms', result.stderr)
    return float(m.group(1)) / 1000 if m else time.perf_counter() - started


def opencc(direction, source, target):
    started = time.perf_counter()
    subprocess.run(['opencc', '-c', direction, '-i', source, '-o', target], check=True)
    return time.perf_counter() - started


def read_lines(path):
    with open(path, encoding='utf-8') as f:
        return f.read().split('\n')


class Comparison:
    def __init__(self):
        self.han = 0
        self.changed = 0      # characters that either side changes
        self.differ = 0
        self.skipped = 0      # lines whose lengths differ
        self.kinds = collections.Counter()
        self.contexts = collections.defaultdict(list)

    def add(self, src_lines, our_lines, ref_lines, keep):
        for s, o, r in zip(src_lines, our_lines, ref_lines):
            self.han += len(HAN.findall(s))
            if not (len(s) == len(o) == len(r)):
                self.skipped += 1
                continue
            for k, (a, b, c) in enumerate(zip(s, o, r)):
                if a == b == c:
                    continue
                self.changed += 1
                if b == c:
                    continue
                self.differ += 1
                key = (a, b, c)
                self.kinds[key] += 1
                if len(self.contexts[key]) < keep:
                    self.contexts[key].append(s[max(0, k - 4):k] + '[' + a + ']' + s[k + 1:k + 5])

    def report(self, title, top):
        print('== %s' % title)
        per = self.han / self.differ if self.differ else float('inf')
        print('Han characters %d, changed by either side %d, different %d (%.2f%% agree), '
              'one difference per %.0f Han characters%s'
              % (self.han, self.changed, self.differ,
                 100.0 * (self.changed - self.differ) / max(1, self.changed), per,
                 ', %d lines of different lengths skipped' % self.skipped if self.skipped else ''))
        for (a, b, c), n in self.kinds.most_common(top):
            print('  %5d  %s -> ours %s, opencc %s   %s' % (n, a, b, c, '  '.join(self.contexts[(a, b, c)])))


def changed_chars(original, result):
    n = 0
    for a, b in zip(original, result):
        if len(a) == len(b):
            n += sum(1 for x, y in zip(a, b) if x != y)
        else:
            n += max(len(a), len(b))
    return n


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('files', nargs='+')
    ap.add_argument('--direction', choices=('s2t', 't2s', 'both'), default='both')
    ap.add_argument('--round-trip', action='store_true')
    ap.add_argument('--top', type=int, default=30)
    ap.add_argument('--contexts', type=int, default=3)
    ap.add_argument('--build', default=os.path.join(ROOT, 'build'))
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        # all files as one text, so that each side starts once
        source = os.path.join(tmp, 'source.txt')
        with open(source, 'w', encoding='utf-8', newline='\n') as out:
            for path in args.files:
                with open(path, encoding='utf-8') as f:
                    for line in f:
                        out.write(line.rstrip('\n') + '\n')
        src = read_lines(source)
        timing = []

        def run(direction, path, src_lines):
            mine, ref = os.path.join(tmp, direction + '.ours'), os.path.join(tmp, direction + '.opencc')
            t_ours = ours(args.build, direction, path, mine)
            t_ref = opencc(direction, path, ref)
            timing.append((direction, t_ours, t_ref, os.path.getsize(path)))
            c = Comparison()
            c.add(src_lines, read_lines(mine), read_lines(ref), args.contexts)
            c.report('%s: %s' % (direction, ' '.join(args.files)), args.top)
            return mine, ref

        if args.direction in ('s2t', 'both'):
            mine_t, ref_t = run('s2t', source, src)
        if args.direction == 't2s':
            run('t2s', source, src)
        if args.direction == 'both':
            run('t2s', ref_t, read_lines(ref_t))
        if args.round_trip and args.direction != 't2s':
            back_ours, back_ref = os.path.join(tmp, 'rt.ours'), os.path.join(tmp, 'rt.opencc')
            ours(args.build, 't2s', mine_t, back_ours)
            opencc('t2s', ref_t, back_ref)
            print('== round trip s2t, t2s: characters of the original changed: ours %d, opencc %d'
                  % (changed_chars(src, read_lines(back_ours)), changed_chars(src, read_lines(back_ref))))
        for direction, t_ours, t_ref, size in timing:
            print('== speed %s: %d bytes, ours %.1f ms (conversion only), opencc %.1f ms (whole command), '
                  'ratio %.1f' % (direction, size, t_ours * 1000, t_ref * 1000, t_ref / t_ours))


if __name__ == '__main__':
    sys.exit(main())
