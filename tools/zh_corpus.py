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
  OUTDIR/zh_s.held.txt, zh_t.held.txt   the held-out half of each, which
                    tools/gen_transcode.py does not learn from
The texts are third-party translations: they stay out of the repository.
"""

import glob
import gzip
import os
import re
import subprocess
import sys
import zlib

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
        # Vim's catalogs in UTF-8 only (the cp936 and big5 ones would decode wrongly)
        for path in sorted(glob.glob('/usr/share/vim/vim*/lang/%s*/LC_MESSAGES/*.mo' % lang)):
            if not re.search(r'\.(cp936|big5|euc)', path, re.I):
                yield catalog_lines(path)
    for path in EXTRA[kind]:
        if os.path.exists(path):
            yield text_lines(path)


def held_out(line):
    """Half of the lines, chosen by their text: the generator learns from the
    other half only, so that this half measures text it has not seen."""
    return zlib.crc32(line.encode('utf-8')) % 2 == 1


def corpus_lines(kind):
    """The corpus of one kind ('s' or 't'), each line once, in a fixed order."""
    seen = set()
    for lines in sources(kind):
        for line in lines:
            line = line.strip().replace('\r', '')
            if not HAN.search(line) or '\ufffd' in line or line in seen:
                continue
            seen.add(line)
            yield line


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build', 'corpus')
    os.makedirs(out_dir, exist_ok=True)
    for kind in 'st':
        lines = list(corpus_lines(kind))
        for name, part in (('', lines), ('.held', [x for x in lines if held_out(x)])):
            path = os.path.join(out_dir, 'zh_%s%s.txt' % (kind, name))
            with open(path, 'w', encoding='utf-8', newline='\n') as out:
                out.write(''.join(x + '\n' for x in part))
            print('%s: %d lines, %d Han characters' % (path, len(part), sum(len(HAN.findall(x)) for x in part)))


if __name__ == '__main__':
    sys.exit(main())
