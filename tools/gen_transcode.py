#!/usr/bin/env python3
"""Generates the simplified/traditional and variant tables of the transcode module.

Usage: python3 tools/gen_transcode.py        (from anywhere; writes data/)

Inputs (see tools/README-transcode.md):
  - Debian's opencc dictionaries in /usr/share/opencc (STCharacters, STPhrases,
    TSCharacters, TSPhrases), turned into text with /usr/bin/opencc_dict;
  - Unihan_Variants.txt from Debian's unicode-data (/usr/share/unicode/);
  - tools/inputs/phrases_s2t.txt, chars_t2s.txt, big5_variants.txt: phrases,
    characters and forms of our own that the sources lack;
  - Python's gb2312, gbk and cp950 codecs, to tell which characters GB and
    BIG5 text can hold.

Output: data/transcode_tables.inc (every sorted table with a <name>Buckets
index: the first row of each high byte of the key, 257 entries)

Pair tables map one character to one character. A character with more than one
form in the other script gets ambiguous entries; the entries other than the
first (the default) carry rules, each a phrase context (characters after it,
then characters before it) in which the dictionary gives that form; where a
text matches rules of two forms, the longer rule comes first.
"""

import bz2
import os
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
OPENCC = '/usr/share/opencc'
UNIHAN = '/usr/share/unicode/Unihan_Variants.txt'
EXTRA_S2T = os.path.join(ROOT, 'tools', 'inputs', 'phrases_s2t.txt')
EXTRA_T2S = os.path.join(ROOT, 'tools', 'inputs', 'chars_t2s.txt')
EXTRA_BIG5 = os.path.join(ROOT, 'tools', 'inputs', 'big5_variants.txt')
OUT = os.path.join(ROOT, 'data', 'transcode_tables.inc')

# The characters whose conversion depends on the phrase they stand in.
AMBIGUOUS_T = ('万丑丰了于云仆伙余佣借克党冬冲准几出划别刮制千升卜占卤卷历厘发只台叶吁合吊同后'
               '向周咸哄回团困坛复夸奸姜家尝尸尽岳布帘干并弥当征御志恶愿才扎折摆斗旋曲札术朱朴'
               '松板柜欲汇沈注涂淀游烟熏症秋筑签系累纤线胡脏腌致舍苏范获蒙蔑蜡表谷赞辟郁采里钟'
               '霉面须饥')
AMBIGUOUS_S = '乾啑夥妳媮於楣溷澹瀋瞭祇線藉覆貲逕釐鉅鍾鎔鏇閤餘麴麼'

# Numeral characters that the digit wildcard of a rule also matches.
NUMERALS = '一七万三九二五亿仟伍佰八六十千叁四壹弍弐拾捌柒玖百肆貮貳贰陸零'
WILDCARD = 0x39

# The forms GB18030 text uses for characters that BIG5 text writes otherwise.
GB_VARIANTS = [
    (0x039B, 0x2227), (0x03A0, 0x220F), (0x03A3, 0x2211), (0x2252, 0x2248), (0x2266, 0x2264),
    (0x2267, 0x2265), (0x2550, 0x3013), (0x4E1F, 0x4E22), (0x524E, 0x5239), (0x5436, 0x5450),
    (0x5B24, 0x5B37), (0x5DF9, 0x537A), (0x5F12, 0x5F11), (0x6128, 0x60AB), (0x61CD, 0x61D4),
    (0x62CB, 0x629B), (0x64EF, 0x6448), (0x6519, 0x6400), (0x6A81, 0x6AA9), (0x6C92, 0x6CA1),
    (0x7015, 0x6FD2), (0x79BF, 0x79C3), (0x7E27, 0x7EE6), (0x7E5F, 0x89D1), (0x7F8B, 0x8288),
    (0x8276, 0x8273), (0x834A, 0x8346), (0x839B, 0x6CA9), (0x8A1D, 0x8BB6), (0x8B7E, 0x8C2B),
    (0x8E93, 0x8E2C), (0x92DD, 0x950A), (0x9306, 0x9516), (0x9689, 0x9667), (0x9839, 0x9893),
    (0x9BD7, 0x9C9E), (0x9DF3, 0x9E47), (0xFE30, 0x2236),
]

# Symbols of GB text that BIG5 holds only as a look-alike.
BIG5_SYMBOLS = [
    (0x220F, 0x03A0), (0x2211, 0x03A3), (0x2227, 0x039B), (0x2236, 0xFE30), (0x2248, 0x2252),
    (0x2264, 0x2266), (0x2265, 0x2267), (0x3013, 0x2550),
]

VARIANT_FIELDS = ('kTraditionalVariant', 'kZVariant', 'kSemanticVariant', 'kSpecializedSemanticVariant')


def read_opencc(name):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, name + '.txt')
        subprocess.run(['opencc_dict', '-i', os.path.join(OPENCC, name + '.ocd2'), '-o', path,
                        '-f', 'ocd2', '-t', 'text'], check=True)
        return read_pairs(path)


def read_pairs(path):
    table = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            key, values = line.split('\t')
            table[key] = values.split(' ')
    return table


def read_unihan():
    if os.path.exists(UNIHAN):
        f = open(UNIHAN, encoding='utf-8')
    else:
        f = bz2.open(UNIHAN + '.bz2', 'rt', encoding='utf-8')
    fields = {}
    with f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            cp, field, value = line.rstrip('\n').split('\t')
            targets = [chr(int(v.split('<')[0][2:], 16)) for v in value.split(' ')]
            fields.setdefault(field, {})[chr(int(cp[2:], 16))] = targets
    return fields


def encodable(c, codec):
    try:
        c.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def two_byte_set(codec, trails):
    chars = set()
    for b1 in range(0x81, 0xFF):
        for b2 in trails:
            try:
                c = bytes([b1, b2]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(c) == 1:
                chars.add(c)
    return chars


def bmp(c):
    return len(c) == 1 and 0x80 <= ord(c) <= 0xFFFF and ord(c) != WILDCARD


# ---- pair tables ----------------------------------------------------------

def s2t_pairs(st):
    pairs = {}
    for key, values in st.items():
        if bmp(key) and key not in AMBIGUOUS_T and encodable(key, 'gb2312') and \
                bmp(values[0]) and values[0] != key:
            pairs[key] = values[0]
    return pairs


def t2s_pairs(ts, unihan, st):
    pairs = {}
    for key, values in ts.items():
        if bmp(key) and key not in AMBIGUOUS_S and bmp(values[0]) and values[0] != key:
            pairs[key] = values[0]

    def standard(c):
        s = pairs.get(c, ts.get(c, [c])[0])
        return s if bmp(s) and encodable(s, 'gbk') else None

    # Characters outside GBK that are simplified or variant forms of a
    # character with a standard simplified form.
    for field in VARIANT_FIELDS:
        for c, variants in sorted(unihan[field].items()):
            if not bmp(c) or c in pairs or c in AMBIGUOUS_S or encodable(c, 'gbk'):
                continue
            for v in variants:
                s = standard(v)
                if s and s != c and (field == 'kTraditionalVariant' or s not in st):
                    pairs[c] = s
                    break
    return pairs


# ---- ambiguous tables -----------------------------------------------------

def occurrences(phrase_sets, chars):
    """(phrase, position, form, weight) for every ambiguous character in a phrase."""
    found = {c: [] for c in chars}
    for weight, phrase_pairs in phrase_sets:
        for source, target in phrase_pairs:
            if len(source) != len(target) or len(source) < 2 or not all(bmp(x) for x in source + target):
                continue
            for i, c in enumerate(source):
                if c in found:
                    found[c].append((source, i, target[i], weight))
    return found


def shapes(phrase, i):
    """Context shapes (after, before) in the order tried: shortest first, then more after."""
    n = len(phrase)
    for total in range(2, n + 1):
        for after in range(min(total, n - i), 0, -1):
            before = total - after
            if before <= i:
                yield after, before


def context(phrase, i, after, before):
    return phrase[i:i + after], phrase[i - before:i][::-1]


def is_digit(c):
    return c in NUMERALS or '0' <= c <= '9' or '\uFF10' <= c <= '\uFF19'


def majority(forms):
    """The form that holds more than half of the weight, or None."""
    total = sum(forms.values())
    for form, weight in forms.items():
        if 2 * weight > total:
            return form
    return None


def rules_for(occ, default):
    """Rules (after, before, form) for the character. Where a text matches
    rules of two forms, the longer rule wins (see order_entries)."""
    seen = {}
    for phrase, i, form, weight in occ:
        for after, before in shapes(phrase, i):
            forms = seen.setdefault(context(phrase, i, after, before), {})
            forms[form] = forms.get(form, 0) + weight

    def rule_for(phrase, i, form, longer_than=0):
        # the shortest context longer than `longer_than` in which the dictionary
        # mostly gives this form, else the whole phrase when that is long enough
        for after, before in shapes(phrase, i):
            if after + before > longer_than and majority(seen[context(phrase, i, after, before)]) == form:
                return context(phrase, i, after, before) + (form,)
        if len(phrase) > longer_than:
            return context(phrase, i, len(phrase) - i, i) + (form,)
        return None

    rules = {rule_for(phrase, i, form) for phrase, i, form, _ in occ if form != default}
    rules.discard(None)
    # numerals become the digit wildcard where the dictionaries mostly agree
    general = set()
    for fwd, back, form in rules:
        fwd2 = fwd[0] + ''.join('9' if is_digit(x) else x for x in fwd[1:])
        back2 = ''.join('9' if is_digit(x) else x for x in back)
        if (fwd2, back2) != (fwd, back):
            forms = {}
            for phrase, i, f, weight in occ:
                if matches(phrase, i, fwd2, back2):
                    forms[f] = forms.get(f, 0) + weight
            if majority(forms) == form:
                fwd, back = fwd2, back2
        general.add((fwd, back, form))
    rules = general

    # phrases that the rules would get wrong get a longer rule of their own form
    for _ in range(2):
        added = set()
        for phrase, i, form, _ in occ:
            hits = [r for r in rules if matches(phrase, i, r[0], r[1])]
            if not hits:
                continue
            best = max(size(r) for r in hits)
            winners = {r[2] for r in hits if size(r) == best}
            if winners == {form}:
                continue
            r = rule_for(phrase, i, form, best)
            if r:
                added.add(r)
        if not added:
            break
        rules |= added

    def redundant(r):
        # a shorter rule of the same form gives the same, before every rule of
        # another form that a text could match as well
        rivals = [o for o in rules if o[2] != r[2] and overlaps(o, r)]
        return any(g != r and g[2] == r[2] and covers(g[:2], r[:2]) and
                   all(size(m) < size(g) for m in rivals) for g in rules)
    return {r for r in rules if not redundant(r)}


def size(rule):
    return len(rule[0]) + len(rule[1])


def compatible(a, b):
    """Whether one unit string is a prefix of the other, wildcards matching digits."""
    return all(x == y or (x == '9' and is_digit(y)) or (y == '9' and is_digit(x)) for x, y in zip(a, b))


def overlaps(x, y):
    """Whether some text matches both rules."""
    return compatible(x[0], y[0]) and compatible(x[1], y[1])


def order_entries(rules):
    """Groups rules by form into entries such that every rule comes after the
    longer rules of other forms that a text could match as well."""
    pending = set(rules)
    rivals = {r: [o for o in rules if o[2] != r[2] and size(o) > size(r) and overlaps(o, r)] for r in rules}
    entries = []
    while pending:
        ready = [r for r in pending if not any(o in pending for o in rivals[r])]
        counts = {}
        for r in ready:
            counts[r[2]] = counts.get(r[2], 0) + 1
        form = min(counts, key=lambda f: (-counts[f], f))
        chosen = sorted((r for r in ready if r[2] == form), key=lambda r: (-size(r), r))
        entries.append((form, chosen))
        pending -= set(chosen)
    return entries


def unit_matches(rule_char, c):
    return is_digit(c) if rule_char == '9' else rule_char == c


def matches(phrase, i, fwd, back):
    if i + len(fwd) > len(phrase) or len(back) > i:
        return False
    return all(unit_matches(fwd[k], phrase[i + k]) for k in range(len(fwd))) and \
        all(unit_matches(back[k], phrase[i - 1 - k]) for k in range(len(back)))


def covers(short, long):
    return len(short[0]) <= len(long[0]) and len(short[1]) <= len(long[1]) and \
        all(unit_matches(short[0][k], long[0][k]) for k in range(len(short[0]))) and \
        all(unit_matches(short[1][k], long[1][k]) for k in range(len(short[1])))


def rule_units(fwd, back):
    units = [WILDCARD if x == '9' else ord(x) for x in fwd]
    if back:
        units.append(2)
        units += [WILDCARD if x == '9' else ord(x) for x in back]
    return units


def ambiguous_table(chars, defaults, occ):
    pool = [0]  # offset 0: the empty list of every default entry
    entries = []
    for c in sorted(chars):
        default = defaults.get(c, c)
        entries.append((ord(c), ord(default), 0))
        for form, alternatives in order_entries(rules_for(occ[c], default)):
            offset = len(pool)
            for k, (fwd, back, _) in enumerate(alternatives):
                if k:
                    pool.append(1)
                pool += rule_units(fwd, back)
            pool.append(0)
            entries.append((ord(c), ord(form), offset))
    entries.append((0xFFFF, 0, 0))
    assert len(pool) < 0x10000, len(pool)
    return entries, pool


# ---- variant table --------------------------------------------------------

def big5_variants(st, unihan, s2t, ambiguous_forms):
    big5 = two_byte_set('cp950', list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)))
    gbk = two_byte_set('gbk', list(range(0x40, 0x7F)) + list(range(0x80, 0xFF)))
    # What BIG5 text may be asked to hold after the conversion to traditional:
    # GB characters without a traditional form, and the traditional forms.
    wanted = {c for c in gbk if c not in s2t and c not in AMBIGUOUS_T} | set(s2t.values()) | ambiguous_forms
    table = dict(BIG5_SYMBOLS)
    for key, values in read_pairs(EXTRA_BIG5).items():
        table[ord(key)] = ord(values[0])
    for c in sorted(wanted):
        if c in big5 or not bmp(c) or ord(c) in table:
            continue
        candidates = list(st.get(c, []))
        for field in VARIANT_FIELDS:
            candidates += unihan[field].get(c, [])
        for v in candidates:
            if v != c and v in big5 and bmp(v):
                table[ord(c)] = ord(v)
                break
    return sorted(table.items())


# ---- output ---------------------------------------------------------------

def c_rows(name, rows, per_line=6):
    width = len(rows[0])
    lines = ['static const unsigned short %s[%d][%d] = {' % (name, len(rows), width)]
    for k in range(0, len(rows), per_line):
        lines.append('    ' + ' '.join('{%s},' % ', '.join('0x%04X' % v for v in row)
                                       for row in rows[k:k + per_line]))
    lines.append('};')
    return '\n'.join(lines)


def c_buckets(name, rows):
    """Start row of each high byte of the key, and the row count at the end."""
    starts = []
    k = 0
    for high in range(257):
        while k < len(rows) and rows[k][0] >> 8 < high:
            k += 1
        starts.append(k)
    return c_units(name + 'Buckets', starts, per_line=16)


def c_units(name, units, per_line=12):
    lines = ['static const unsigned short %s[%d] = {' % (name, len(units))]
    for k in range(0, len(units), per_line):
        lines.append('    ' + ' '.join('0x%04X,' % v for v in units[k:k + per_line]))
    lines.append('};')
    return '\n'.join(lines)


def main():
    st = read_opencc('STCharacters')
    ts = read_opencc('TSCharacters')
    st_phrases = read_opencc('STPhrases')
    ts_phrases = read_opencc('TSPhrases')
    extra = read_pairs(EXTRA_S2T)
    unihan = read_unihan()

    s2t = s2t_pairs(st)
    t2s = t2s_pairs(ts, unihan, st)
    for key, values in read_pairs(EXTRA_T2S).items():
        t2s.setdefault(key, values[0])

    # each direction learns from its own phrases: read backwards they would
    # contradict the dictionaries of that direction
    to_trad = [(2, [(k, v[0]) for k, v in extra.items()]),
               (1, [(k, v[0]) for k, v in st_phrases.items()])]
    to_simp = [(1, [(k, v[0]) for k, v in ts_phrases.items()])]

    s_entries, s_pool = ambiguous_table(
        AMBIGUOUS_T, {c: st[c][0] for c in AMBIGUOUS_T if c in st}, occurrences(to_trad, AMBIGUOUS_T))
    t_entries, t_pool = ambiguous_table(
        AMBIGUOUS_S, {c: ts[c][0] for c in AMBIGUOUS_S if c in ts}, occurrences(to_simp, AMBIGUOUS_S))

    forms = {chr(e[1]) for e in s_entries[:-1]}
    big5 = big5_variants(st, unihan, s2t, forms)

    out = ['// Generated by tools/gen_transcode.py; do not edit.',
           '// Simplified/traditional pairs, ambiguous characters with their phrase rules,',
           '// and the variant forms that BIG5 and GB text hold.', '']
    tables = [('kToTraditionalPairs', sorted((ord(k), ord(v)) for k, v in s2t.items()), 6),
              ('kToSimplifiedPairs', sorted((ord(k), ord(v)) for k, v in t2s.items()), 6),
              ('kToTraditionalAmbiguous', s_entries, 4),
              ('kToSimplifiedAmbiguous', t_entries, 4),
              ('kBig5Variants', big5, 6),
              ('kGbVariants', GB_VARIANTS, 6)]
    for name, rows, per_line in tables:
        out.append(c_rows(name, rows, per_line))
        out.append(c_buckets(name, rows))
    out.append(c_units('kToTraditionalRules', s_pool))
    out.append(c_units('kToSimplifiedRules', t_pool))
    out.append(c_units('kNumerals', sorted(ord(c) for c in NUMERALS) + [0]))
    with open(OUT, 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n\n'.join(out) + '\n')
    print('pairs to traditional %d, to simplified %d' % (len(s2t), len(t2s)))
    print('ambiguous to traditional %d entries (%d units), to simplified %d entries (%d units)'
          % (len(s_entries), len(s_pool), len(t_entries), len(t_pool)))
    print('BIG5 variants %d, GB variants %d' % (len(big5), len(GB_VARIANTS)))


if __name__ == '__main__':
    sys.exit(main())
