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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zh_corpus  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
OPENCC = '/usr/share/opencc'
UNIHAN = '/usr/share/unicode/Unihan_Variants.txt'
RULES_S2T = os.path.join(ROOT, 'tools', 'inputs', 'rules_s2t.txt')
RULES_T2S = os.path.join(ROOT, 'tools', 'inputs', 'rules_t2s.txt')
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

def usual_form(key, values, forms):
    """The form of a character: the dictionary's first, unless OpenCC's
    conversion of the corpus gives another one more often (at least 3 times)."""
    counts = forms.get(key, {})
    best = max(values, key=lambda v: (counts.get(v, 0), v == values[0]))
    return best if counts.get(best, 0) >= 3 and counts.get(best, 0) > counts.get(values[0], 0) else values[0]


def s2t_pairs(st, forms):
    pairs = {}
    for key, values in st.items():
        form = usual_form(key, values, forms)
        if bmp(key) and key not in AMBIGUOUS_T and encodable(key, 'gb2312') and bmp(form) and form != key:
            pairs[key] = form
    return pairs


def t2s_pairs(ts, unihan, st, forms):
    pairs = {}
    for key, values in ts.items():
        form = usual_form(key, values, forms)
        if bmp(key) and key not in AMBIGUOUS_S and bmp(form) and form != key:
            pairs[key] = form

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


# ---- OpenCC's conversion, for the corpus ----------------------------------

class OpenCC:
    """OpenCC's conversion of a text: maximal forward matching over the phrase
    dictionary, each segment then converted by the phrases, else character by
    character (first form)."""

    def __init__(self, phrases, characters):
        self.phrases = phrases
        self.characters = characters
        self.longest = max(len(k) for k in phrases)

    def segments(self, text):
        i, n = 0, len(text)
        while i < n:
            for k in range(min(self.longest, n - i), 1, -1):
                if text[i:i + k] in self.phrases:
                    break
            else:
                k = 1
            yield i, i + k
            i += k

    def forms(self, texts):
        """How often each character becomes each form, over the texts."""
        counts = {}
        for text in texts:
            for start, end in self.segments(text):
                conv = self.convert(text, start, end)
                if len(conv) == end - start:
                    for a, b in zip(text[start:end], conv):
                        f = counts.setdefault(a, {})
                        f[b] = f.get(b, 0) + 1
        return counts

    def convert(self, text, start, end):
        seg = text[start:end]
        if seg in self.phrases:
            return self.phrases[seg][0]
        return self.characters.get(seg, [seg])[0]


# ---- ambiguous tables -----------------------------------------------------
#
# A rule list is learned as one decision list per character: alternatives in
# order, the first that matches giving its form, none the default. It starts
# with the fixed rules of tools/inputs (the library's own choices), then every
# dictionary phrase around the character that gives a form other than the
# default, longer phrases first; then, against a corpus, each place where the
# list gives another form than OpenCC's whole conversion gets a narrower
# alternative of OpenCC's form, put just before the one that fired wrongly.

MAX_AHEAD = 8   # the character and seven after it
MAX_BEHIND = 7


def read_rules(path):
    """Fixed rules: "pattern<TAB>form", pattern = forward [/ backward]."""
    rules = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            pattern, form = line.split('\t')
            fwd, _, back = pattern.partition('/')
            rules.append((fwd, back, form))
    return rules


def is_digit(c):
    return c in NUMERALS or '0' <= c <= '9' or '\uFF10' <= c <= '\uFF19'


def unit_matches(rule_char, c):
    return is_digit(c) if rule_char == '9' else rule_char == c


def context(text, i):
    """What the library sees around text[i]: up to 8 characters from it on and
    up to 7 before it, nearest first. ASCII other than a digit breaks the
    history; a digit is all the history it leaves."""
    ahead = []
    for c in text[i:i + MAX_AHEAD]:
        if not bmp(c) and ord(c) >= 0x80:
            break
        ahead.append(c)
    behind = []
    for j in range(i - 1, max(-1, i - 1 - MAX_BEHIND), -1):
        c = text[j]
        if ord(c) < 0x80:
            if '0' <= c <= '9':
                behind.append(c)
            break
        if not bmp(c):
            break
        behind.append(c)
    return ''.join(ahead), ''.join(behind)


def alt_matches(fwd, back, ahead, behind):
    return len(fwd) <= len(ahead) and len(back) <= len(behind) and \
        all(unit_matches(x, y) for x, y in zip(fwd, ahead)) and \
        all(unit_matches(x, y) for x, y in zip(back, behind))


def first_match(alts, ahead, behind, index=None):
    if index is None:
        index = Index(alts)
    for k in index.candidates(ahead, behind):
        fwd, back, _ = alts[k]
        if alt_matches(fwd, back, ahead, behind):
            return k
    return -1


class Index:
    """The alternatives of a list by the character after (or, for those of one
    forward unit, before) the character: only those can match."""

    def __init__(self, alts):
        self.after, self.before, self.always = {}, {}, []
        for k, (fwd, back, _) in enumerate(alts):
            if len(fwd) > 1:
                self.after.setdefault(fwd[1], []).append(k)
            elif back:
                self.before.setdefault(back[0], []).append(k)
            else:
                self.always.append(k)

    def candidates(self, ahead, behind):
        lists = [self.always]
        if len(ahead) > 1:
            lists.append(self.after.get(ahead[1], []))
            if is_digit(ahead[1]) and ahead[1] != '9':
                lists.append(self.after.get('9', []))
        if behind:
            lists.append(self.before.get(behind[0], []))
            if is_digit(behind[0]) and behind[0] != '9':
                lists.append(self.before.get('9', []))
        return sorted(set().union(*lists))


def phrase_alternatives(phrases, c, default):
    """(forward, backward, form) of every phrase around c that gives another
    form than the default; longer first."""
    found = {}
    for key, values in phrases.items():
        value = values[0]
        if len(key) != len(value) or len(key) < 2 or not all(bmp(x) for x in key + value):
            continue
        for i, x in enumerate(key):
            if x == c and value[i] != default:
                alt = (key[i:i + MAX_AHEAD], key[:i][::-1][:MAX_BEHIND])
                found.setdefault(alt, {}).setdefault(value[i], 0)
                found[alt][value[i]] += 1
    alts = [(f, b, max(sorted(forms), key=lambda x: forms[x])) for (f, b), forms in found.items()]
    return sorted(alts, key=lambda a: (-(len(a[0]) + len(a[1])), -len(a[1]), a))


def occurrences(texts, occ_chars, opencc):
    """(ahead, behind, OpenCC's form, span of OpenCC's segments) of every
    listed character in the texts."""
    found = {c: [] for c in occ_chars}
    for text in texts:
        segs = list(opencc.segments(text))
        out = []
        for start, end in segs:
            conv = opencc.convert(text, start, end)
            if len(conv) != end - start:
                conv = None
            out.append(conv)
        for s_index, (start, end) in enumerate(segs):
            conv = out[s_index]
            if conv is None:
                continue
            for i in range(start, end):
                if text[i] in found:
                    found[text[i]].append((text, i, conv[i - start], segs, s_index))
    return found


def narrower(text, i, segs, s_index, fired):
    """An alternative around text[i] more specific than `fired` (None: the
    default gave the form), spanning whole segments of OpenCC's, or None."""
    ahead, behind = context(text, i)
    lo, hi = segs[s_index]
    if fired is not None:
        lo, hi = min(lo, i - len(fired[1])), max(hi, i + len(fired[0]))
    # widen to whole segments, and by one more segment to the left when that
    # changes nothing (segmentation differs from the left)
    for k, (s, e) in enumerate(segs):
        if s <= lo < e:
            lo_seg = k
        if s < hi <= e:
            hi_seg = k
    lo2, hi2 = segs[lo_seg][0], segs[hi_seg][1]
    if fired is not None and (lo2, hi2) == (i - len(fired[1]), i + len(fired[0])):
        if lo_seg > 0:
            lo2 = segs[lo_seg - 1][0]
        elif hi_seg + 1 < len(segs):
            hi2 = segs[hi_seg + 1][1]
    if fired is None and hi2 - lo2 == 1:
        if lo_seg > 0:
            lo2 = segs[lo_seg - 1][0]
        if hi_seg + 1 < len(segs):
            hi2 = segs[hi_seg + 1][1]
    fwd_len, back_len = hi2 - i, i - lo2
    fwd_len, back_len = min(fwd_len, len(ahead)), min(back_len, len(behind))
    if fwd_len + back_len < 2:
        return None
    alt = (ahead[:fwd_len], behind[:back_len])
    if fired is not None and len(alt[0]) <= len(fired[0]) and len(alt[1]) <= len(fired[1]):
        return None
    return alt


def learn(c, default, alts, fixed, occ, rounds=6):
    """The decision list of c: fixed rules, then the phrase alternatives with
    the corpus' corrections."""
    alts = list(alts)
    samples = []
    for text, i, form, segs, s_index in occ:
        ahead, behind = context(text, i)
        if first_match(fixed, ahead, behind) >= 0:
            continue  # the library's own choice
        samples.append((ahead, behind, form, text, i, segs, s_index))
    for _ in range(rounds):
        inserts = {}
        index = Index(alts)
        for ahead, behind, form, text, i, segs, s_index in samples:
            k = first_match(alts, ahead, behind, index)
            got = alts[k][2] if k >= 0 else default
            if got == form:
                continue
            alt = narrower(text, i, segs, s_index, alts[k][:2] if k >= 0 else None)
            if alt is None:
                continue
            votes = inserts.setdefault((k if k >= 0 else len(alts), alt), {})
            votes[form] = votes.get(form, 0) + 1
        if not inserts:
            break
        placed = {}
        for (k, alt), votes in inserts.items():
            form = max(sorted(votes), key=lambda f: votes[f])
            placed.setdefault(k, []).append((alt[0], alt[1], form))
        out = []
        for k in range(len(alts) + 1):
            for a in sorted(placed.get(k, []), key=lambda a: (-(len(a[0]) + len(a[1])), a)):
                if a not in out:
                    out.append(a)
            if k < len(alts) and alts[k] not in out:
                out.append(alts[k])
        alts = out
    # alternatives that no text can reach, or that give what follows anyway, go
    alts = [a for k, a in enumerate(alts)
            if not any(covers(b, a) for b in alts[:k])]
    return fixed + alts


def covers(short, long):
    """Whether every text that `long` matches is matched by `short`."""
    return len(short[0]) <= len(long[0]) and len(short[1]) <= len(long[1]) and \
        all(unit_matches(x, y) for x, y in zip(short[0], long[0])) and \
        all(unit_matches(x, y) for x, y in zip(short[1], long[1]))


def rule_units(fwd, back):
    units = [WILDCARD if x == '9' else ord(x) for x in fwd]
    if back:
        units.append(2)
        units += [WILDCARD if x == '9' else ord(x) for x in back]
    return units


def ambiguous_table(chars, defaults, decisions):
    pool = [0]  # offset 0: the empty list of every default entry
    entries = []
    for c in sorted(chars):
        default = defaults.get(c, c)
        entries.append((ord(c), ord(default), 0))
        alts = decisions[c]
        k = 0
        while k < len(alts):
            form = alts[k][2]
            offset = len(pool)
            first = True
            while k < len(alts) and alts[k][2] == form:
                if not first:
                    pool.append(1)
                pool += rule_units(alts[k][0], alts[k][1])
                first = False
                k += 1
            pool.append(0)
            entries.append((ord(c), ord(form), offset))
    entries.append((0xFFFF, 0, 0))
    assert len(pool) < 0x10000, len(pool)
    return entries, pool


def ending_phrases(phrases, c, alts, common):
    """Alternatives of the common phrases that end with c and give another
    form than some alternative that starts with c (列表 before 表转): where
    both match, as in 列表转, OpenCC's segment of the phrase that starts
    first covers c."""
    starting = {a[2] for a in alts if len(a[0]) > 1 and not a[1]}
    # two-character alternatives (斗的, 里人) meet every word that ends with c
    pairs = {a[2] for a in alts if len(a[0]) == 2 and not a[1]}
    found = []
    for key in sorted(phrases):
        value = phrases[key][0]
        if key[-1] != c or len(key) > MAX_BEHIND + 1 or len(value) != len(key):
            continue
        if starting - {value[-1]} if key in common else len(key) == 2 and pairs - {value[-1]}:
            found.append((c, key[:-1][::-1], value[-1]))
    return sorted(found, key=lambda a: (-len(a[1]), a))


def decision_lists(chars, defaults, phrases, characters, fixed_rules, texts):
    opencc = OpenCC(phrases, characters)
    decisions = {}
    alternatives = {c: phrase_alternatives(phrases, c, defaults.get(c, c)) for c in chars}
    # phrases that stand in the corpus at least twice
    counts = {}
    for text in texts:
        for a, b in opencc.segments(text):
            if b - a > 1:
                counts[text[a:b]] = counts.get(text[a:b], 0) + 1
    common = {k for k, n in counts.items() if n >= 2 and k in phrases}
    occ = occurrences(texts, chars, opencc)
    for c in sorted(chars):
        fixed = [r for r in fixed_rules if r[0][0] == c]
        alts = ending_phrases(phrases, c, alternatives[c], common) + alternatives[c]
        decisions[c] = learn(c, defaults.get(c, c), alts, fixed, occ[c])
    return decisions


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
    unihan = read_unihan()

    # The corpus: the half of the installed translations that the comparison
    # does not hold out, and the dictionaries' own phrases as texts.
    simplified = [x for x in zh_corpus.corpus_lines('s') if not zh_corpus.held_out(x)]
    traditional = [x for x in zh_corpus.corpus_lines('t') if not zh_corpus.held_out(x)]
    to_trad, to_simp = OpenCC(st_phrases, st), OpenCC(ts_phrases, ts)
    converted = [''.join(to_trad.convert(x, a, b) for a, b in to_trad.segments(x)) for x in simplified]
    print('corpus: %d simplified lines, %d traditional lines' % (len(simplified), len(traditional)))
    s_forms = to_trad.forms(simplified)
    t_forms = to_simp.forms(traditional + converted)

    s2t = s2t_pairs(st, s_forms)
    t2s = t2s_pairs(ts, unihan, st, t_forms)
    for key, values in read_pairs(EXTRA_T2S).items():
        t2s.setdefault(key, values[0])

    # the default of a character with rules is the character dictionary's: the
    # rules carry the phrases, and the corpus is too narrow a sample of prose
    # to outvote the dictionary where no rule applies
    s_defaults = {c: st[c][0] for c in AMBIGUOUS_T if c in st}
    t_defaults = {c: ts[c][0] for c in AMBIGUOUS_S if c in ts}
    s_decisions = decision_lists(AMBIGUOUS_T, s_defaults, st_phrases, st, read_rules(RULES_S2T),
                                 simplified + sorted(st_phrases))
    t_decisions = decision_lists(AMBIGUOUS_S, t_defaults, ts_phrases, ts, read_rules(RULES_T2S),
                                 traditional + converted + sorted(ts_phrases))
    s_entries, s_pool = ambiguous_table(AMBIGUOUS_T, s_defaults, s_decisions)
    t_entries, t_pool = ambiguous_table(AMBIGUOUS_S, t_defaults, t_decisions)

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
