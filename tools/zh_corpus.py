#!/usr/bin/env python3
"""Builds a corpus of real Chinese text from what the machine has installed.

Usage: python3 tools/zh_corpus.py [OUTDIR]     (default: build/corpus)

Sources, read in sorted order so that the output is the same on the same
machine: the gettext catalogs of /usr/share/locale/<lang>/LC_MESSAGES
(through `msgunfmt`, the translated strings), the man pages of
/usr/share/man/<lang>, Vim's message catalogs and a few other translated
files. Lines without a Han character are left out, and so are repeated lines.

Output, one line of text per line:
  OUTDIR/zh_s.txt   simplified Chinese (zh_CN, zh_Hans, zh_SG)
  OUTDIR/zh_t.txt   traditional Chinese (zh_TW, zh_HK)
The texts are third-party translations: they stay out of the repository.
"""

import glob
import gzip
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
LANGS = {'s': ('zh_CN', 'zh_Hans', 'zh_SG'), 't': ('zh_TW', 'zh_HK')}
EXTRA = {'s': ['/usr/share/gnupg/help.zh_CN.txt', '/usr/lib/systemd/catalog/systemd.zh_CN.catalog'],
         't': ['/usr/share/gnupg/help.zh_TW.txt', '/usr/lib/systemd/catalog/systemd.zh_TW.catalog']}

HAN = re.compile('[\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF]')
PO_STRING = re.compile(r'^(msgstr(?:\[\d+\])?\s+)?"(.*)"$')
ESCAPES = {'n': '\n', 't': '\t', '"': '"', '\\': '\\', 'r': ''}


def unescape(s):
    return re.sub(r'\\(.)', lambda m: ESCAPES.get(m.group(1), m.group(1)), s)


def catalog_lines(path):
    po = subprocess.run(['msgunfmt', path], capture_output=True, text=True, errors='replace').stdout
    texts, current, in_msgstr = [], [], False
    for line in po.split('\n'):
        m = PO_STRING.match(line)
        if m and m.group(1):
            if current:
                texts.append(''.join(current))
            current, in_msgstr = [unescape(m.group(2))], True
        elif m and in_msgstr:
            current.append(unescape(m.group(2)))
        else:
            if current:
                texts.append(''.join(current))
            current, in_msgstr = [], False
    if current:
        texts.append(''.join(current))
    for t in texts:
        yield from t.split('\n')


ROFF_ESCAPE = re.compile(r'\\(f[BIRP]|f\(..|\(..|\*.|[-e&|^ ])')


def man_lines(path):
    with gzip.open(path, 'rt', encoding='utf-8', errors='replace') as f:
        for line in f:
            if line.startswith(('.\\"', "'\\\"")):
                continue
            if line.startswith('.'):
                line = line.split(' ', 1)[1] if ' ' in line else ''
            yield ROFF_ESCAPE.sub('', line)


def text_lines(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        yield from f


def sources(kind):
    for lang in LANGS[kind]:
        for path in sorted(glob.glob('/usr/share/locale/%s/LC_MESSAGES/*.mo' % lang)):
            yield catalog_lines(path)
        for path in sorted(glob.glob('/usr/share/man/%s/man*/*.gz' % lang)):
            yield man_lines(path)
        for path in sorted(glob.glob('/usr/share/vim/vim*/lang/%s*/LC_MESSAGES/*.mo' % lang)):
            yield catalog_lines(path)
    for path in EXTRA[kind]:
        if os.path.exists(path):
            yield text_lines(path)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'corpus')
    os.makedirs(out_dir, exist_ok=True)
    for kind in 'st':
        seen = set()
        han = 0
        path = os.path.join(out_dir, 'zh_%s.txt' % kind)
        with open(path, 'w', encoding='utf-8', newline='\n') as out:
            for lines in sources(kind):
                for line in lines:
                    line = line.strip().replace('\r', '')
                    if not HAN.search(line) or line in seen:
                        continue
                    seen.add(line)
                    han += len(HAN.findall(line))
                    out.write(line + '\n')
        print('%s: %d lines, %d Han characters' % (path, len(seen), han))


if __name__ == '__main__':
    sys.exit(main())
