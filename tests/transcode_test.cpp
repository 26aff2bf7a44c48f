#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

#include "transcode_tables.inc"
#include "corpus/news.inc"

template <class T, size_t N> constexpr size_t count_of(const T (&)[N]) { return N; }

// Characters whose traditional form depends on the text around them. check_ambiguous compares this
// list with the table as sets, so a new character in the table must be added here and to the count
// of 121 that is tested too.
const char kAmbiguousToTraditional[] =
    "万丑丰了于云仆伙余佣借克党冬冲准几出划别刮制千升卜占卤卷历厘发只台叶吁合吊同后向周咸哄回团困坛复夸奸"
    "姜家尝尸尽岳布帘干并弥当征御志恶愿才扎折摆斗旋曲札术朱朴松板柜欲汇沈注涂淀游烟熏症秋筑签系累纤线胡脏"
    "腌致舍苏范获蒙蔑蜡表谷赞辟郁采里钟霉面须饥";
const char kAmbiguousToSimplified[] = "乾啑夥妳媮於楣溷澹瀋瞭祇線藉覆貲逕釐鉅鍾鎔鏇閤餘麴麼";

// Code points of a UTF-8 text.
std::vector<unsigned long> code_points(const char *utf8)
{
    std::vector<unsigned long> out;
    for (char *p = const_cast<char *>(utf8); *p;) {
        unsigned n = 0;
        // n receives the bytes read, 3 for 专, and moves p to the next character.
        out.push_back(T_UTF8ToUnicode(p, &n));
        p += n;
    }
    return out;
}

// A UTF-8 text written in charset cs with the single-character encoders.
std::string in(unsigned cs, const char *utf8)
{
    std::string s;
    char one[8];
    for (unsigned long u : code_points(utf8)) {
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value. A
        // character the charset lacks is reported here rather than as an odd difference later.
        EXPECT_NE(T_UnicodeToLocal(u, one, cs), 0u) << "U+" << std::hex << u << " in charset " << cs;
        s += one;
    }
    return s;
}

std::string translate(const std::string &source, unsigned from, unsigned to, unsigned flags, long *result = nullptr)
{
    // Large enough for the growth the tests cause: one broken byte can become a reference such as
    // &#xff; of six bytes. The 64 cover short and empty sources.
    std::vector<char> target(source.size() * 8 + 64);
    const long r = T_TranslateText(const_cast<char *>(source.c_str()), from, target.data(), to, flags,
                                   static_cast<long>(target.size()));
    if (result) *result = r;
    // Taken up to the NUL, so the part written before an error is returned as well, as the
    // TRANS_NOREPLACE case needs.
    return target.data();
}

std::string hex(const std::string &bytes)
{
    std::string s;
    char two[4];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof two, "%02X ", c);
        s += two;
    }
    return s;
}

// ---- tables ------------------------------------------------------------------

// Sorted by key, and the bucket index points at the first row of each high byte.
template <size_t N, size_t W>
void expect_sorted(const unsigned short (&rows)[N][W], const unsigned short (&buckets)[257], bool unique,
                   const char *name)
{
    // Pair tables may hold a key once; ambiguous tables repeat it in several rows, so there equal
    // neighbours pass.
    for (size_t i = 1; i < N; ++i) {
        if (unique) { ASSERT_LT(rows[i - 1][0], rows[i][0]) << name << " row " << i; }
        else { ASSERT_LE(rows[i - 1][0], rows[i][0]) << name << " row " << i; }
    }
    // The rows of high byte 0x4E run from buckets[0x4E] up to, not including, buckets[0x4F]. Entry
    // 256 closes the last range and must equal N, since no 16-bit key has that high byte.
    for (unsigned high = 0; high <= 256; ++high) {
        size_t first = 0;
        while (first < N && rows[first][0] >> 8 < high) ++first;
        ASSERT_EQ(buckets[high], first) << name << " bucket " << high;
    }
}

// Scans the rows without the buckets, so a wrong index does not disturb this check. A missing key
// gives 0, which none of the expected rows contains as a result.
template <size_t N>
unsigned long lookup(const unsigned short (&rows)[N][2], unsigned long key)
{
    for (const auto &row : rows)
        if (row[0] == key) return row[1];
    return 0;
}

TEST(TranscodeTables, PairTablesHoldTheStatedRows)
{
    expect_sorted(kToTraditionalPairs, kToTraditionalPairsBuckets, true, "to traditional");
    expect_sorted(kToSimplifiedPairs, kToSimplifiedPairsBuckets, true, "to simplified");
    expect_sorted(kBig5Variants, kBig5VariantsBuckets, true, "BIG5 variants");
    expect_sorted(kGbVariants, kGbVariantsBuckets, true, "GB variants");
    expect_sorted(kToTraditionalAmbiguous, kToTraditionalAmbiguousBuckets, false, "ambiguous to traditional");
    expect_sorted(kToSimplifiedAmbiguous, kToSimplifiedAmbiguousBuckets, false, "ambiguous to simplified");
    // A tolerance of a tenth: 1998 to 2440 rows pass here and 3044 to 3720 in the next check,
    // while the GB variants must be exactly 38.
    EXPECT_NEAR(count_of(kToTraditionalPairs), 2219.0, 2219 * 0.1);
    EXPECT_NEAR(count_of(kToSimplifiedPairs), 3382.0, 3382 * 0.1);
    EXPECT_EQ(count_of(kGbVariants), 38u);

    struct Row { unsigned long from, to; } to_trad[] = {{0x4E0E, 0x8207}, {0x4E13, 0x5C08}, {0x4E1A, 0x696D}},
        to_simp[] = {{0x347A, 0x4FCA}, {0x34BA, 0x7F54}},
        big5[] = {{0x220F, 0x03A0}, {0x2211, 0x03A3}, {0x2227, 0x039B}, {0x2236, 0xFE30}, {0x2248, 0x2252},
                  {0x2264, 0x2266}, {0x2265, 0x2267}, {0x3013, 0x2550}, {0x4E22, 0x4E1F}, {0x4E57, 0x4E58},
                  {0x4E89, 0x722D}, {0x4E98, 0x4E99}},
        gb[] = {{0x039B, 0x2227}, {0x4E1F, 0x4E22}, {0x7E5F, 0x89D1}, {0x839B, 0x6CA9}, {0xFE30, 0x2236}};
    for (const Row &r : to_trad) EXPECT_EQ(lookup(kToTraditionalPairs, r.from), r.to) << std::hex << r.from;
    for (const Row &r : to_simp) EXPECT_EQ(lookup(kToSimplifiedPairs, r.from), r.to) << std::hex << r.from;
    for (const Row &r : big5) EXPECT_EQ(lookup(kBig5Variants, r.from), r.to) << std::hex << r.from;
    for (const Row &r : gb) EXPECT_EQ(lookup(kGbVariants, r.from), r.to) << std::hex << r.from;
}

TEST(TranscodeTables, Big5VariantsGiveFormsThatBig5HoldsExactly)
{
    char out[8];
    for (const auto &row : kBig5Variants) {
        // The conversion may fall back to a similar character, so success alone proves little.
        // Decoding the result must give the same code point again.
        ASSERT_NE(T_UnicodeToBIG5(row[1], out), 0u) << std::hex << row[0];
        unsigned n = 0;
        EXPECT_EQ(T_BIG5ToUnicode(out, &n), row[1]) << std::hex << row[0] << " -> " << row[1];
    }
}

// Column 0 holds the character and column 2 an index into pool, where its rules are separated by 1
// and end with 0. The first row of a character is its default and has no rules, so its index
// points at a 0. Rows of one character must be consecutive.
template <size_t N>
void check_ambiguous(const unsigned short (&entries)[N][3], const unsigned short *pool, size_t pool_size,
                     const char *characters)
{
    const auto listed = code_points(characters);
    // The closing row carries the largest 16-bit key, so the table stays sorted with it. The loop
    // below leaves it out.
    ASSERT_EQ(entries[N - 1][0], 0xFFFF);
    EXPECT_EQ(entries[N - 1][1], 0);
    EXPECT_EQ(entries[N - 1][2], 0);
    std::set<unsigned long> seen;
    for (size_t i = 0; i + 1 < N; ++i) {
        const unsigned short c = entries[i][0];
        const bool first = i == 0 || entries[i - 1][0] != c;
        if (first) {
            ASSERT_TRUE(seen.insert(c).second) << "entries of U+" << std::hex << c << " not consecutive";
            EXPECT_EQ(pool[entries[i][2]], 0) << "default of U+" << std::hex << c << " has rules";
        } else {
            ASSERT_GT(c, 0) << i;
            // every alternative starts with the character itself; the list ends inside the pool
            size_t k = entries[i][2];
            ASSERT_LT(k, pool_size);
            EXPECT_NE(pool[k], 0) << "empty rule list of a non-default entry of U+" << std::hex << c;
            bool start = true;
            // For a pool of c, x, 1, c, y, 0 the test for c is made at the first and the fourth
            // value: start is true at the beginning and again after a 1.
            for (; k < pool_size && pool[k]; ++k) {
                if (start) { EXPECT_EQ(pool[k], c) << "rule at " << k; }
                start = pool[k] == 1;
            }
            ASSERT_LT(k, pool_size);
        }
        if (i) { ASSERT_LE(entries[i - 1][0], c); }
    }
    EXPECT_EQ(seen, std::set<unsigned long>(listed.begin(), listed.end()));
}

// The alternatives of the entry `nth` (0: the default) of character c, written
// as forward[/backward], and its form.
template <size_t A>
std::vector<std::string> entry_alternatives(const unsigned short (&ambiguous)[A][3], const unsigned short *rules,
                                            const char *c, int nth, unsigned long *form)
{
    const unsigned long code = code_points(c)[0];
    size_t row = 0;
    while (row < A && ambiguous[row][0] != code) ++row;
    row += nth;
    std::vector<std::string> out;
    if (row >= A || ambiguous[row][0] != code) return out;
    *form = ambiguous[row][1];
    std::string one;
    char utf8[8];
    for (const unsigned short *p = rules + ambiguous[row][2];; ++p) {
        if (*p <= 1) {
            out.push_back(one);
            one.clear();
            if (!*p) break;
            continue;
        }
        if (*p == 2) { one += "/"; continue; }
        T_UnicodeToUTF8(*p, utf8);
        one += utf8;
    }
    return out;
}

TEST(TranscodeTables, TellingEntriesOfTheAmbiguousCharacters)
{
    struct Case { const char *c; int nth; const char *form; std::vector<std::string> alternatives; } cases[] = {
        {"了", 1, "瞭", {"了解", "了如", "了然", "了了", "了/了", "了/明不"}},
        {"丰", 1, "丰", {"丰采", "丰满", "丰/三张"}},
    };
    for (const Case &k : cases) {
        unsigned long form = 0;
        const auto got = entry_alternatives(kToTraditionalAmbiguous, kToTraditionalRules, k.c, k.nth, &form);
        EXPECT_EQ(form, code_points(k.form)[0]) << k.c;
        for (const std::string &a : k.alternatives)
            EXPECT_NE(std::find(got.begin(), got.end(), a), got.end()) << k.c << ": " << a;
    }
    unsigned long form = 0;
    EXPECT_EQ(entry_alternatives(kToTraditionalAmbiguous, kToTraditionalRules, "了", 0, &form),
              std::vector<std::string>{""});
    EXPECT_EQ(form, code_points("了")[0]);
    entry_alternatives(kToTraditionalAmbiguous, kToTraditionalRules, "丰", 0, &form);
    EXPECT_EQ(form, code_points("豐")[0]);
    entry_alternatives(kToTraditionalAmbiguous, kToTraditionalRules, "系", 0, &form);
    EXPECT_EQ(form, code_points("系")[0]);
    entry_alternatives(kToSimplifiedAmbiguous, kToSimplifiedRules, "乾", 0, &form);
    EXPECT_EQ(form, code_points("干")[0]);
}

TEST(TranscodeTables, AmbiguousTablesAreWellFormedForTheListedCharacters)
{
    check_ambiguous(kToTraditionalAmbiguous, kToTraditionalRules, count_of(kToTraditionalRules),
                    kAmbiguousToTraditional);
    check_ambiguous(kToSimplifiedAmbiguous, kToSimplifiedRules, count_of(kToSimplifiedRules),
                    kAmbiguousToSimplified);
    EXPECT_EQ(code_points(kAmbiguousToTraditional).size(), 121u);
    EXPECT_EQ(code_points(kAmbiguousToSimplified).size(), 26u);
    EXPECT_EQ(count_of(kNumerals), 32u);
    EXPECT_EQ(kNumerals[31], 0);
}

// ---- simplified and traditional ------------------------------------------------

TEST(Chinese, DirectionFollowsCharsetsAndFlags)
{
    // natural direction GB -> BIG5 is traditional; BIG5 -> GB simplified
    EXPECT_EQ(translate(in(1, "专业"), 1, 2, 0), in(2, "專業"));
    EXPECT_EQ(translate(in(2, "專業"), 2, 1, 0), in(1, "专业"));
    EXPECT_EQ(translate(in(1, "專業"), 1, 1, TRANS_SIMPLIFIED), in(1, "专业"));
    EXPECT_EQ(translate(in(3, "专业"), 3, 3, TRANS_TRADITIONAL), in(3, "專業"));
    // SIMPLIFIED does not apply towards BIG5, where the natural direction holds
    EXPECT_EQ(translate(in(1, "专业"), 1, 2, TRANS_SIMPLIFIED), in(2, "專業"));
    EXPECT_EQ(translate(in(3, "專業"), 3, 3, 0), in(3, "專業"));
    // GB18030 holds both forms of the characters, so the mixed text must come through as it is
    // once conversion is switched off.
    EXPECT_EQ(translate(in(3, "專業专业"), 3, 1, TRANS_NOCONVERT), in(1, "專業专业"));
    EXPECT_EQ(translate(in(1, "专业"), 1, 3, TRANS_NOCONVERT), in(3, "专业"));
}

TEST(Chinese, PhraseRulesChooseTheForm)
{
    struct Case { const char *source, *expected; unsigned flags; } cases[] = {
        {"不明了", "不明瞭", TRANS_TRADITIONAL}, {"了", "了", TRANS_TRADITIONAL},
        {"了解", "瞭解", TRANS_TRADITIONAL},     {"他来了", "他來了", TRANS_TRADITIONAL},
        {"丰采", "丰采", TRANS_TRADITIONAL},     {"张三丰", "張三丰", TRANS_TRADITIONAL},
        {"丰满", "丰滿", TRANS_TRADITIONAL},     {"丰", "豐", TRANS_TRADITIONAL},
        {"了了", "瞭瞭", TRANS_TRADITIONAL},     {"了如", "瞭如", TRANS_TRADITIONAL},
        {"了然", "瞭然", TRANS_TRADITIONAL},
        {"丰收", "豐收", TRANS_TRADITIONAL},     {"关系", "關係", TRANS_TRADITIONAL},
        {"联系", "聯繫", TRANS_TRADITIONAL},     {"系统", "系統", TRANS_TRADITIONAL},
        {"头发", "頭髮", TRANS_TRADITIONAL},     {"发展", "發展", TRANS_TRADITIONAL},
        {"乾坤", "乾坤", TRANS_SIMPLIFIED},      {"乾隆", "乾隆", TRANS_SIMPLIFIED},
        {"乾卦", "乾卦", TRANS_SIMPLIFIED},      {"乾嘉", "乾嘉", TRANS_SIMPLIFIED},
        {"乾淨", "干净", TRANS_SIMPLIFIED},      {"明瞭", "明了", TRANS_SIMPLIFIED},
        {"瞭望", "瞭望", TRANS_SIMPLIFIED},
        // the digit wildcard: numerals, full-width and ASCII digits before the character
        {"五只猫", "五隻貓", TRANS_TRADITIONAL}, {"3只猫", "3隻貓", TRANS_TRADITIONAL},
        {"３只", "３隻", TRANS_TRADITIONAL},    {"只有", "只有", TRANS_TRADITIONAL},
        {"3x只", "3x只", TRANS_TRADITIONAL},    // the digit is not the character before
        {"-1只能在", "-1只能在", TRANS_TRADITIONAL},
        // phrase rules that once fired on ordinary neighbours, and the places
        // where a longer phrase must win over a shorter rule
        {"可访问的表格，列表的时间表", "可訪問的表格，列表的時間表", TRANS_TRADITIONAL},
        {"列表转换", "列表轉換", TRANS_TRADITIONAL}, {"钟表", "鐘錶", TRANS_TRADITIONAL},
        {"标准的", "標準的", TRANS_TRADITIONAL},   {"用于对于大多", "用於對於大多", TRANS_TRADITIONAL},
        {"这里可以，哪里", "這裏可以，哪裏", TRANS_TRADITIONAL},
        {"马里，戈里察", "馬里，戈里察", TRANS_TRADITIONAL},
        {"控制程序，限制", "控制程序，限制", TRANS_TRADITIONAL},
        {"复制，重新制作", "複製，重新製作", TRANS_TRADITIONAL},
        {"并在，并且，合并", "並在，並且，合併", TRANS_TRADITIONAL},
        {"体系结构", "體系結構", TRANS_TRADITIONAL}, {"引发一个，其发送", "引發一個，其發送", TRANS_TRADITIONAL},
        {"恢复数据，重复地，回复", "恢復數據，重複地，回覆", TRANS_TRADITIONAL},
        {"必须，无须，不当的", "必須，無須，不當的", TRANS_TRADITIONAL},
        {"集合中返回反向只能缓冲桌面", "集合中返回反向只能緩衝桌面", TRANS_TRADITIONAL},
        {"打印日志行", "打印日誌行", TRANS_TRADITIONAL},
        {"干净的游标，日历", "乾淨的游標，日曆", TRANS_TRADITIONAL},
        {"相對於", "相对于", TRANS_SIMPLIFIED},    {"覆水", "覆水", TRANS_SIMPLIFIED},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(translate(in(3, c.source), 3, 3, c.flags), in(3, c.expected)) << c.source;
        // the same through GB18030 and BIG5
        if (c.flags == TRANS_TRADITIONAL) {
            EXPECT_EQ(translate(in(1, c.source), 1, 2, 0), in(2, c.expected)) << c.source;
        }
    }
}

TEST(Chinese, PhraseExamplesInBig5Bytes)
{
    // 丰满 keeps 丰; in 了了 the forward rule converts the first 了, the backward one the second
    EXPECT_EQ(hex(translate("\xB7\xE1\xC2\xFA", 1, 2, 0)), hex("\xA4\xA5" + in(2, "滿")));
    EXPECT_EQ(hex(translate(in(1, "了了"), 1, 2, 0)), "C1 41 C1 41 ");
}

// The mapping of one character walked through the tables as they read: the
// pair table, else the ambiguous entries in order and each list's
// alternatives in order, the first match giving the entry's form. ahead: the
// character and those after it; behind: those before it, nearest first.
template <size_t P, size_t A>
unsigned long walk_tables(const unsigned short (&pairs)[P][2], const unsigned short (&ambiguous)[A][3],
                          const unsigned short *rules, const std::vector<unsigned long> &ahead,
                          const std::vector<unsigned long> &behind)
{
    const unsigned long u = ahead[0];
    const auto pair = std::lower_bound(std::begin(pairs), std::end(pairs), u,
                                       [](const unsigned short (&row)[2], unsigned long key) { return row[0] < key; });
    if (pair != std::end(pairs) && (*pair)[0] == u) return (*pair)[1];
    auto digit = [](unsigned long c) {
        if ((c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19)) return true;
        for (const unsigned short *n = kNumerals; *n; ++n)
            if (*n == c) return true;
        return false;
    };
    auto unit = [&](unsigned short x, unsigned long c) { return x == 0x39 ? digit(c) : x == c; };
    const size_t first = std::lower_bound(std::begin(ambiguous), std::end(ambiguous), u,
                                          [](const unsigned short (&row)[3], unsigned long key) { return row[0] < key; }) -
                         std::begin(ambiguous);
    if (first == A || ambiguous[first][0] != u) return 0;
    for (size_t row = first + 1; row < A && ambiguous[row][0] == u; ++row) {
        for (const unsigned short *p = rules + ambiguous[row][2]; *p;) {
            bool ok = true;
            size_t k = 0;
            for (; *p > 2; ++p, ++k) ok = ok && k < ahead.size() && unit(*p, ahead[k]);
            if (*p == 2)
                for (++p, k = 0; *p > 2; ++p, ++k) ok = ok && k < behind.size() && unit(*p, behind[k]);
            if (ok) return ambiguous[row][1];
            if (*p == 1) ++p;
        }
    }
    return ambiguous[first][1];
}

// Every text made of an alternative's own characters (a digit for the wildcard),
// also with the first or last character left off: the library's conversion of
// each character equals the walk through the tables.
template <size_t P, size_t A, size_t R>
void expect_rules_as_tables_read(const unsigned short (&pairs)[P][2], const unsigned short (&ambiguous)[A][3],
                                 const unsigned short (&rules)[R], unsigned flags)
{
    std::set<std::vector<unsigned long>> texts;
    for (size_t row = 0; row + 1 < A; ++row) {
        for (const unsigned short *p = rules + ambiguous[row][2]; *p;) {
            std::vector<unsigned long> fwd, back;
            // the wildcard as a full-width digit, which no literal unit of a rule holds
            for (; *p > 2; ++p) fwd.push_back(*p == 0x39 ? 0xFF13 : *p);
            if (*p == 2)
                for (++p; *p > 2; ++p) back.insert(back.begin(), *p == 0x39 ? 0xFF13 : *p);
            if (*p == 1) ++p;
            std::vector<unsigned long> text = back;
            text.insert(text.end(), fwd.begin(), fwd.end());
            texts.insert(text);
            if (text.size() > 2) {
                texts.insert(std::vector<unsigned long>(text.begin() + 1, text.end()));
                texts.insert(std::vector<unsigned long>(text.begin(), text.end() - 1));
            }
        }
    }
    size_t mismatches = 0;
    for (const auto &text : texts) {
        std::string utf8;
        char one[8];
        for (unsigned long c : text) { T_UnicodeToUTF8(c, one); utf8 += one; }
        const auto got = code_points(translate(utf8, 3, 3, flags).c_str());
        ASSERT_EQ(got.size(), text.size()) << utf8;
        for (size_t i = 0; i < text.size(); ++i) {
            std::vector<unsigned long> ahead(text.begin() + i, text.begin() + std::min(text.size(), i + 8)), behind;
            for (size_t j = i; j > 0 && behind.size() < 7; --j) {
                const unsigned long c = text[j - 1];
                if (c < 0x80) {
                    if (c >= '0' && c <= '9') behind.push_back(c); // a digit is all the history it leaves
                    break;
                }
                behind.push_back(c);
            }
            unsigned long want = walk_tables(pairs, ambiguous, rules, ahead, behind);
            if (!want) want = text[i];
            if (got[i] != want && ++mismatches <= 10) ADD_FAILURE() << utf8 << " at " << i;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << texts.size() << " texts";
}

TEST(Chinese, RulesApplyAsTheTablesRead)
{
    expect_rules_as_tables_read(kToTraditionalPairs, kToTraditionalAmbiguous, kToTraditionalRules, TRANS_TRADITIONAL);
    expect_rules_as_tables_read(kToSimplifiedPairs, kToSimplifiedAmbiguous, kToSimplifiedRules, TRANS_SIMPLIFIED);
}

TEST(Chinese, RulesNeedTheTraceAndItsExpectedSource)
{
    const std::string text = in(1, "不明了");
    char out[16];
    // without a trace the default form
    EXPECT_EQ(T_TranslateCode(const_cast<char *>(text.c_str()) + 4, 1, out, 2, 0, nullptr), 2);
    EXPECT_EQ(std::string(out), in(2, "了"));

    // with a trace carried through the text the backward pattern sees 明 and 不
    tagS_TransTrace trace = {};
    std::string result;
    for (const char *p = text.c_str(); *p;) {
        // The result is the number of source bytes read, not of bytes written, so it moves p. A 0
        // would keep the loop at the same place, hence the ASSERT.
        const int n = T_TranslateCode(const_cast<char *>(p), 1, out, 2, 0, &trace);
        ASSERT_GT(n, 0);
        result += out;
        p += n;
    }
    EXPECT_EQ(result, in(2, "不明瞭"));

    // a trace that did not see the text before drops its context
    tagS_TransTrace stale = trace;
    // The trace expects to go on at the end of the text, but the call starts two bytes earlier, so
    // 明 and 不 no longer count and the default form is chosen.
    T_TranslateCode(const_cast<char *>(text.c_str()) + 4, 1, out, 2, 0, &stale);
    EXPECT_EQ(std::string(out), in(2, "了"));
}

TEST(Chinese, LookAheadStopsAtTheEndOfTheSource)
{
    // forward patterns such as 了解 look one character ahead: at the very end of
    // a buffer nothing after the NUL may be read
    const std::string text = in(1, "了");
    // Three bytes, two for 了 and one for the NUL, placed right before the guard page; a look at
    // the byte after the NUL would crash.
    testkit::GuardBuffer g(text.size() + 1);
    char *p = g.fill(text.c_str(), text.size() + 1);
    char out[32];
    EXPECT_EQ(T_TranslateText(p, 1, out, 2, 0, sizeof out), 3);
    EXPECT_EQ(std::string(out), in(2, "了"));
}

TEST(Chinese, VariantTables)
{
    // GB characters that BIG5 only holds in another form
    EXPECT_EQ(translate(in(1, "丢争亘"), 1, 2, 0), in(2, "丟爭亙"));
    EXPECT_EQ(translate(in(1, "∶≤"), 1, 2, 0), in(2, "︰≦"));
    // and back the GB forms
    EXPECT_EQ(translate(in(2, "丟︰≦"), 2, 1, 0), in(1, "丢∶≤"));
    // BIG5FORMS applies the BIG5 forms to another target too
    EXPECT_EQ(translate(in(3, "争"), 3, 3, TRANS_TRADITIONAL), in(3, "爭"));
    // 争 changes under TRANS_TRADITIONAL alone, but ∶ has to be asked for with TRANS_BIG5FORMS, as
    // the next check without the flag shows.
    EXPECT_EQ(translate(in(3, "∶"), 3, 3, TRANS_TRADITIONAL | TRANS_BIG5FORMS), in(3, "︰"));
    EXPECT_EQ(translate(in(3, "∶"), 3, 3, TRANS_TRADITIONAL), in(3, "∶"));
}

// Running text against the OpenCC converter: characters that either side
// converts must come out the same. Prints the agreement and the differences.
struct Agreement { size_t compared = 0, agreed = 0; std::string differences; };

// Goes through source, own result and reference position by position, which works only while both
// converters keep the number of characters. The counts are added to *a, so one Agreement can
// collect several calls.
void compare_lines(const char *const *sources, const char *const *references, size_t count, unsigned flags,
                   Agreement *a)
{
    for (size_t i = 0; i < count; ++i) {
        const std::string ours = translate(sources[i], 3, 3, flags);
        const auto src = code_points(sources[i]), mine = code_points(ours.c_str()),
                   ref = code_points(references[i]);
        ASSERT_EQ(mine.size(), src.size()) << sources[i];
        ASSERT_EQ(ref.size(), src.size()) << references[i];
        for (size_t k = 0; k < src.size(); ++k) {
            // Characters that both sides leave alone are not counted; they would push the rate up
            // without saying anything about the conversion.
            if (mine[k] == src[k] && ref[k] == src[k]) continue;
            ++a->compared;
            if (mine[k] == ref[k]) { ++a->agreed; continue; }
            char one[8];
            std::string context;
            for (size_t j = k >= 2 ? k - 2 : 0; j < std::min(src.size(), k + 3); ++j) {
                T_UnicodeToUTF8(src[j], one);
                context += one;
            }
            T_UnicodeToUTF8(mine[k], one);
            a->differences += "  " + context + ": ours " + one;
            T_UnicodeToUTF8(ref[k], one);
            a->differences += std::string(", reference ") + one + "\n";
        }
    }
}

TEST(Chinese, RunningTextAgreesWithTheReferenceConverter)
{
    Agreement to_trad, to_simp;
    compare_lines(kCorpusSimplified, kReferenceTraditional, count_of(kCorpusSimplified), TRANS_TRADITIONAL, &to_trad);
    compare_lines(kReferenceTraditional, kReferenceSimplified, count_of(kReferenceTraditional), TRANS_SIMPLIFIED,
                  &to_simp);
    for (const Agreement *a : {&to_trad, &to_simp}) {
        printf("%s: %u of %u converted characters agree (%.2f%%)\n%s", a == &to_trad ? "to traditional" : "to simplified",
               static_cast<unsigned>(a->agreed), static_cast<unsigned>(a->compared),
               100.0 * a->agreed / a->compared, a->differences.c_str());
        EXPECT_GT(a->compared, 1000u);
        EXPECT_GE(a->agreed * 100, a->compared * 99);
    }
}

// ---- replacement ----------------------------------------------------------------

TEST(Replacement, WhatTheTargetLacks)
{
    const std::string square2 = "\xA1\xBC";
    const std::string text = in(3, "a😀b");
    long r = 0;
    EXPECT_EQ(translate(text, 3, 2, 0, &r), "a" + square2 + "b");
    EXPECT_EQ(r, 5);
    EXPECT_EQ(translate(text, 3, 2, TRANS_REFERENCE, &r), "a&#128512;b");
    EXPECT_EQ(r, 12);
    // under the exact BIG5 rule a best fit (ß as s) gives way to the reference too
    EXPECT_EQ(translate(in(3, "sßs"), 3, 2, TRANS_REFERENCE | TRANS_BIG5EXACT, &r), "s&#223;s");
    EXPECT_EQ(translate(in(3, "sßs"), 3, 2, TRANS_REFERENCE, &r), "sss");
    EXPECT_EQ(translate(text, 3, 2, TRANS_NOREPLACE, &r), "a");
    EXPECT_EQ(r, -2);
    EXPECT_EQ(translate(text, 3, 1, 0), in(1, "a😀b")); // GB18030 holds everything

    // target charset 0: ASCII only; nothing else can be written
    EXPECT_EQ(translate(in(3, "aé"), 3, 0, 0, &r), "a");
    EXPECT_EQ(r, 0);
    char out[8];
    EXPECT_EQ(T_TranslateText(const_cast<char *>(in(3, "aé").c_str()), 3, out, 0, TRANS_REFERENCE, 8), 8);
    EXPECT_STREQ(out, "a&#233;");
}

TEST(Replacement, BrokenSourcesAtEveryPosition)
{
    // each broken sequence at the start, in the middle and at the end of a text,
    // under each mode; the target buffer ends at a guard page. In the expected
    // texts "@" stands for the target's white square.
    struct Case {
        // Raw bytes that form no character are referenced singly and in hexadecimal. A well-formed
        // code without a character counts as one unit and has no number to give, so even with
        // TRANS_REFERENCE it becomes the square.
        unsigned from, to;
        const char *broken, *squared, *referenced;
    } cases[] = {
        {1, 3, "\x81", "@", "&#x81;"},
        {1, 3, "\x81\x30\x81", "@0@", "&#x81;0&#x81;"},  // no four-byte structure: each byte alone
        {1, 2, "\x85\x30\x81\x30", "@", "@"},          // reserved four-byte code: one character
        {1, 2, "\xFF", "@", "&#xff;"},
        {2, 3, "\xA1\x81", "@", "@"},                  // trail 0x81..0xA0 holds no character
        {2, 1, "\x81", "@", "&#x81;"},
        {3, 1, "\xC0\x80", "@@", "&#xc0;&#x80;"},
        {3, 2, "\xE4\xB8", "@@", "&#xe4;&#xb8;"},      // truncated three-byte form
        {3, 1, "\xF5", "@", "&#xf5;"},
    };
    const char *square[] = {"", "\xA1\xF5", "\xA1\xBC", "\xE2\x96\xA1"};
    auto expand = [&](const char *form, unsigned to) {
        std::string s;
        for (const char *p = form; *p; ++p) s += *p == '@' ? std::string(square[to]) : std::string(1, *p);
        return s;
    };
    for (const Case &c : cases) {
        // 0 puts the broken bytes at the start, 1 in the middle, 2 at the end. The tail begins
        // with a space because the first byte of 文 could complete a lone 0x81 to a valid GB18030
        // character.
        for (int where = 0; where < 3; ++where) {
            const std::string head = where ? in(c.from, "中A") : "", tail = where < 2 ? in(c.from, " 文") : "";
            const std::string out_head = where ? in(c.to, "中A") : "", out_tail = where < 2 ? in(c.to, " 文") : "";
            // the source too ends at a guard page: nothing after its NUL may be read
            testkit::GuardBuffer guarded(head.size() + strlen(c.broken) + tail.size() + 1);
            const std::string text = head + c.broken + tail;
            char *source = guarded.fill(text.c_str(), text.size() + 1);
            struct Mode { unsigned flags; std::string expected; } modes[] = {
                {0, out_head + expand(c.squared, c.to) + out_tail},
                {TRANS_REFERENCE, out_head + expand(c.referenced, c.to) + out_tail},
                {TRANS_NOREPLACE, out_head},
            };
            for (const Mode &m : modes) {
                SCOPED_TRACE(hex(text) + " flags " + std::to_string(m.flags));
                // Exactly the expected bytes and the NUL, so writing one byte more hits the guard
                // page.
                const long size = static_cast<long>(m.expected.size()) + 1;
                testkit::GuardBuffer g(size);
                long r = T_TranslateText(source, c.from, g.data(), c.to, m.flags, size);
                EXPECT_EQ(std::string(g.data()), m.expected);
                if (m.flags == TRANS_NOREPLACE) {
                    // In GB18030 the head 中A has three bytes, so the result is -4; in UTF-8 it has
                    // four and gives -5; without a head it is -1.
                    EXPECT_EQ(r, -1 - static_cast<long>(head.size()));
                    continue;
                }
                EXPECT_EQ(r, size);
                // one byte less: a terminated prefix of the result, and 0
                testkit::GuardBuffer h(size - 1);
                r = T_TranslateText(source, c.from, h.data(), c.to, m.flags, size - 1);
                EXPECT_EQ(r, 0);
                EXPECT_EQ(m.expected.compare(0, strlen(h.data()), h.data()), 0);
            }
        }
    }
}

TEST(Replacement, OneCharacterSources)
{
    char out[16];
    const std::string zhong = in(1, "中");
    EXPECT_EQ(T_TranslateCode(const_cast<char *>(zhong.c_str()), 1, out, 3, TRANS_ONECHAR, nullptr), 2);
    EXPECT_EQ(std::string(out), in(3, "中"));
    // a character followed by more bytes is not one character: all the bytes count
    const std::string two = in(1, "中A");
    EXPECT_EQ(T_TranslateCode(const_cast<char *>(two.c_str()), 1, out, 3, TRANS_ONECHAR, nullptr), 3);
    EXPECT_STREQ(out, "\xE2\x96\xA1");
    EXPECT_EQ(T_TranslateCode(const_cast<char *>(two.c_str()), 1, out, 3, TRANS_ONECHAR | TRANS_NOREPLACE, nullptr), 0);
    EXPECT_STREQ(out, "");
    // the whole-text call keeps the rule on a run of ASCII too
    char ab[] = "ab";
    EXPECT_EQ(T_TranslateText(ab, 1, out, 3, TRANS_ONECHAR | TRANS_NOREPLACE, 16), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(T_TranslateText(ab, 1, out, 3, TRANS_ONECHAR, 16), 4);
    EXPECT_STREQ(out, "\xE2\x96\xA1");
}

TEST(Replacement, Big5ExactRejectsBestFit)
{
    char out[16];
    const std::string inverted = in(3, "¡"); // BIG5 writes it as "!" by best fit
    EXPECT_EQ(T_TranslateCode(const_cast<char *>(inverted.c_str()), 3, out, 2, 0, nullptr), 2);
    EXPECT_STREQ(out, "!");
    // A best fit is refused with 0 and an empty target; no square takes its place, although
    // TRANS_NOREPLACE is not set.
    EXPECT_EQ(T_TranslateCode(const_cast<char *>(inverted.c_str()), 3, out, 2, TRANS_BIG5EXACT, nullptr), 0);
    EXPECT_STREQ(out, "");
}

// ---- plain re-encoding against the single-character conversions -----------------

// Every code point that charset `from` maps, written in `from`, and what the
// single-character conversions make of each in `to` (the square where `to` lacks it).
void every_code_point(unsigned from, unsigned to, std::string *source, std::string *expected)
{
    const char *square[] = {"", "\xA1\xF5", "\xA1\xBC", "\xE2\x96\xA1"};
    char a[8], b[8];
    for (unsigned long u = 0x80; u <= 0x10FFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        if (!T_UnicodeToLocal(u, a, from)) continue;
        unsigned n = 0;
        if (T_LocalToUnicode(a, &n, from) != u) continue; // best fit, not a mapping of `from`
        *source += a;
        if (!T_UnicodeToLocal(u, b, to)) strcpy(b, square[to]);
        *expected += b;
    }
}

TEST(PlainReencoding, WholeTextsMatchTheCharacterConversions)
{
    struct Pair { unsigned from, to; } pairs[] = {{1, 3}, {3, 1}, {2, 3}, {3, 2}, {1, 2}, {2, 1}};
    for (const Pair &p : pairs) {
        SCOPED_TRACE(std::to_string(p.from) + " -> " + std::to_string(p.to));
        std::string source, expected;
        every_code_point(p.from, p.to, &source, &expected);
        std::vector<char> target(expected.size() + 1);
        // TRANS_NOCONVERT is needed because from 1 to 2 and back the text would otherwise change
        // between simplified and traditional, while expected holds each character unconverted.
        const long r = T_TranslateText(const_cast<char *>(source.c_str()), p.from, target.data(), p.to,
                                       TRANS_NOCONVERT, static_cast<long>(target.size()));
        EXPECT_EQ(r, static_cast<long>(expected.size()) + 1);
        EXPECT_TRUE(expected == target.data()) << "first difference at byte "
                                               << std::mismatch(expected.begin(), expected.end(), target.data()).first -
                                                      expected.begin();
    }
}

TEST(PlainReencoding, ThreadsRacingForTheFirstCallAgree)
{
    // the first calls of a process build the library's lookup tables: every
    // thread must get complete results, also those that come while it builds
    static std::string source, expected;
    source.clear();
    for (int i = 0; i < 2000; ++i) source += in(1, "专业不明了");
    expected = in(2, "專業不明瞭");
    struct Worker {
        static DWORD WINAPI run(void *)
        {
            std::vector<char> out(source.size() * 2 + 1);
            T_TranslateText(const_cast<char *>(source.c_str()), 1, out.data(), 2, 0, static_cast<long>(out.size()));
            // Checks one phrase of ten bytes at a time, so a wrong character in one of the copies
            // fails the thread. The threads only read source and expected, which stay unchanged
            // until all have ended.
            for (size_t k = 0; k < out.size() && out[k]; k += expected.size())
                if (std::string(out.data() + k, expected.size()) != expected) return 1;
            return 0;
        }
    };
    HANDLE threads[8];
    for (HANDLE &h : threads) h = CreateThread(nullptr, 0, Worker::run, nullptr, 0, nullptr);
    for (HANDLE h : threads) {
        // The exit code is valid only after the thread has ended. The 9 is neither of the results
        // run can return, so a failed query shows up as well.
        WaitForSingleObject(h, INFINITE);
        DWORD code = 9;
        GetExitCodeThread(h, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(h);
    }
}

// ---- whole texts against the character step ---------------------------------------

// The text conversion spelled out over T_TranslateCode: a character at a time
// with one trace, direct while more than 4 bytes are left, else through a
// scratch buffer with the room check, and the reference fallback.
long by_characters(const char *source, unsigned from, char *target, unsigned to, unsigned flags, long size)
{
    if (!*source) { target[0] = 0; return 1; }
    tagS_TransTrace trace = {};
    if (size <= 0) size = static_cast<long>(strlen(source)) * 2 + 1;
    const bool fallback = flags & TRANS_REFERENCE;
    if (fallback) flags = (flags & ~TRANS_REFERENCE) | TRANS_NOREPLACE;
    const char *src = source;
    long written = 0;
    int last = 1;
    while (*src) {
        const long room = size - written;
        char scratch[32];
        int count;
        long len = 0;
        bool good;
        if (room > 4) {
            count = T_TranslateCode(const_cast<char *>(src), from, target + written, to, flags, &trace);
            len = static_cast<long>(strlen(target + written));
            good = count && len;
        } else {
            count = T_TranslateCode(const_cast<char *>(src), from, scratch, to, flags, &trace);
            if (count) len = static_cast<long>(strlen(scratch));
            if (count && len >= room) { last = count; break; }
            good = count && len;
            if (good) memcpy(target + written, scratch, len);
        }
        if (!good) {
            if (!fallback) { last = count; break; }
            // the reference keeps the exact BIG5 rule: a refused best fit becomes the code point's reference
            const unsigned exact = flags & TRANS_BIG5EXACT;
            count = T_TranslateCode(const_cast<char *>(src), from, scratch, to, TRANS_REFERENCE | exact, nullptr);
            if (!count && exact) {
                unsigned n = 0;
                const unsigned long u = T_LocalToUnicode(const_cast<char *>(src), &n, from);
                if (u && n) count = static_cast<int>(n), sprintf(scratch, "&#%lu;", u);
            }
            len = count ? static_cast<long>(strlen(scratch)) : 0;
            if (!count || len >= room) { last = count; break; }
            memcpy(target + written, scratch, len);
        }
        written += len;
        src += count;
    }
    target[written] = 0;
    if (!*src) return written + 1;
    return last ? 0 : -1 - static_cast<long>(src - source);
}

TEST(TranslateText, FastPathsGiveWhatTheCharacterStepGives)
{
    // texts of ASCII, digits, Chinese with phrase rules, characters some targets
    // lack and broken bytes, in every charset, under random flags and sizes
    const char *const words[] = {"ab", "7", " ", "了解", "不明了", "丰满", "只", "中文", "專業", "乾坤", "é", "😀",
                                 "∶", "¡", "表格"};
    const char *const broken[] = {"\x81", "\xFF", "\xC0\x80", "\xE4\xB8", "\x81\x30\x81", "\xA1\x81", "\x80"};
    const unsigned flag_bits[] = {TRANS_NOREPLACE, TRANS_REFERENCE, TRANS_ONECHAR,    TRANS_BIG5EXACT,
                                  TRANS_NOCONVERT, TRANS_TRADITIONAL, TRANS_SIMPLIFIED, TRANS_BIG5FORMS};
    unsigned seed = 20270102;
    auto next = [&seed](unsigned n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
    for (int round = 0; round < 4000; ++round) {
        const unsigned from = next(4), to = next(4);
        std::string text;
        for (unsigned k = 1 + next(5); k > 0; --k) {
            if (next(5) == 0) { text += broken[next(7)]; continue; }
            char one[8];
            for (unsigned long u : code_points(words[next(std::size(words))]))
                if (from == 0 ? u < 256 && (one[0] = static_cast<char>(u), one[1] = 0, true)
                              : T_UnicodeToLocal(u, one, from) != 0)
                    text += one;
        }
        if (text.empty()) text = "a";
        unsigned flags = 0;
        for (unsigned bit : flag_bits)
            if (next(4) == 0) flags |= bit;
        const long size = next(4) == 0 ? 0 : 1 + static_cast<long>(next(static_cast<unsigned>(text.size()) * 4 + 8));
        const long room = size > 0 ? size : static_cast<long>(text.size()) * 2 + 1;
        SCOPED_TRACE(hex(text) + " from " + std::to_string(from) + " to " + std::to_string(to) + " flags " +
                     std::to_string(flags) + " size " + std::to_string(size));
        std::vector<char> expected(room + 16);
        const long want = by_characters(text.c_str(), from, expected.data(), to, flags, size);
        testkit::GuardBuffer g(room);
        const long got = T_TranslateText(const_cast<char *>(text.c_str()), from, g.data(), to, flags, size);
        ASSERT_EQ(got, want);
        ASSERT_EQ(hex(g.data()), hex(expected.data()));
    }
}

// ---- sizes and the other text functions ------------------------------------------

TEST(TranslateText, RoomAndDefaults)
{
    const std::string text = in(1, "中文字");
    char out[32];
    // size 5: one three-byte UTF-8 character fits with its NUL, the next does not
    EXPECT_EQ(T_TranslateText(const_cast<char *>(text.c_str()), 1, out, 3, 0, 5), 0);
    // Output is cut between characters: 4 bytes are used and the fifth is left, since 文 would need
    // 7 in all.
    EXPECT_EQ(std::string(out), in(3, "中"));
    EXPECT_EQ(T_TranslateText(const_cast<char *>(text.c_str()), 1, nullptr, 3, 0, 32), 0);
    // A missing source counts as an empty text: only the NUL is written, hence 1.
    EXPECT_EQ(T_TranslateText(nullptr, 1, out, 3, 0, 32), 1);
    EXPECT_STREQ(out, "");
    // size 0: twice the source length plus one, enough for GB18030 to UTF-8
    EXPECT_EQ(T_TranslateText(const_cast<char *>(text.c_str()), 1, out, 3, 0, 0), 10);
    EXPECT_EQ(std::string(out), in(3, "中文字"));
}

TEST(ConvertStream, ResultsAndErrors)
{
    char out[32] = "x";
    char empty[] = "";
    EXPECT_EQ(T_ConvertStream(empty, 1, out, 3, 32, 0), 0);
    EXPECT_STREQ(out, "");

    std::string text = in(1, "中文");
    T_ClearError();
    EXPECT_EQ(T_ConvertStream(const_cast<char *>(text.c_str()), 1, nullptr, 3, 32, 0), -1);
    EXPECT_EQ(T_GetLastError(), 17489u);
    EXPECT_EQ(T_ConvertStream(const_cast<char *>(text.c_str()), 1, out, 3, 4, 0), -1);
    EXPECT_EQ(T_GetLastError(), 17489u);

    text = in(3, "ab😀cd");
    EXPECT_EQ(T_ConvertStream(const_cast<char *>(text.c_str()), 3, out, 2, 32, TRANS_NOREPLACE), -1);
    EXPECT_EQ(T_GetLastError(), 17490u);
    EXPECT_NE(testkit::prompt().find("cd"), std::string::npos) << testkit::prompt();
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(T_ConvertStream(const_cast<char *>(text.c_str()), 3, out, 1, 32, 0), 8);
}

TEST(TransformText, AllocatesTheResult)
{
    std::string text = in(1, "中文abc");
    // A value that is not null shows that the call itself sets the pointer. On success the caller
    // frees the text with T_MemFree; with an empty text or an error the pointer becomes null, so
    // nothing is left to free.
    char *result = reinterpret_cast<char *>(1);
    EXPECT_EQ(T_TransformText(const_cast<char *>(text.c_str()), 1, 3, &result, 0), 9);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result), in(3, "中文abc"));
    T_MemFree(result);

    char empty[] = "";
    EXPECT_EQ(T_TransformText(empty, 1, 3, &result, 0), 0);
    EXPECT_EQ(result, nullptr);
    text = in(3, "a😀");
    EXPECT_EQ(T_TransformText(const_cast<char *>(text.c_str()), 3, 2, &result, TRANS_NOREPLACE), -1);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(T_GetLastError(), 17490u);
    // only characters that produce nothing: no buffer handed out
    text = in(3, "é");
    EXPECT_EQ(T_TransformText(const_cast<char *>(text.c_str()), 3, 0, &result, 0), -1);
    EXPECT_EQ(result, nullptr);
}

TEST(ChangeCharset, InPlaceNeverOverrunsTheCapacity)
{
    // GB18030 to UTF-8 grows every Chinese character from 2 to 3 bytes; texts
    // of 818 bytes (stack buffer) and 819 bytes (allocated) with size 0
    for (size_t length : {818u, 819u}) {
        std::string text;
        while (text.size() + 2 <= length) text += in(1, "中");
        // 819 bytes are 409 characters and one letter, 818 just the 409. In UTF-8 that gives 1228
        // and 1227 bytes.
        if (text.size() < length) text += 'a';
        ASSERT_EQ(text.size(), length);
        std::string expected;
        for (size_t i = 0; i + 1 < length; i += 2) expected += in(3, "中");
        if (length % 2) expected += 'a';

        testkit::GuardBuffer g(length * 5 + 1);
        memcpy(g.data(), text.c_str(), length + 1);
        EXPECT_EQ(T_ChangeCharset(g.data(), 1, 3, 0, 0), static_cast<long>(expected.size())) << length;
        EXPECT_EQ(std::string(g.data()), expected);

        // exactly the room the result needs, then one byte less
        for (long capacity : {static_cast<long>(expected.size()) + 1, static_cast<long>(expected.size())}) {
            testkit::GuardBuffer h(capacity);
            memcpy(h.data(), text.c_str(), length + 1);
            const long r = T_ChangeCharset(h.data(), 1, 3, capacity, 0);
            if (capacity > static_cast<long>(expected.size())) {
                EXPECT_EQ(r, static_cast<long>(expected.size()));
                EXPECT_EQ(std::string(h.data()), expected);
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(T_GetLastError(), 17489u);
                // The original must survive a lack of room, so the function may not leave a
                // half-converted text behind when the result does not fit.
                EXPECT_EQ(std::string(h.data()), text) << "text changed on error";
            }
        }
    }
    char empty[] = "";
    EXPECT_EQ(T_ChangeCharset(empty, 1, 3, 0, 0), 0);
    EXPECT_EQ(T_ChangeCharset(nullptr, 1, 3, 0, 0), 0);
}

TEST(DesurrogateUTF8, Cases)
{
    // The first case joins D83D and DE00: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, the four-byte
    // form F0 9F 98 80. Six bytes become four, so the text can shrink in place. Halves without a
    // partner and the bytes C0 80 stay as they are.
    struct Case { const char *in, *out; long length; } cases[] = {
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80", 4},
        {"a\xED\xA0\xBD\xED\xB8\x80z", "a\xF0\x9F\x98\x80z", 6},
        {"\xC0\x80", "\xC0\x80", 2},
        {"\xED\xA0\xBD", "\xED\xA0\xBD", 3},              // lone surrogate form stays
        {"\xED\xA0\xBD\xED\xA0\xBD", "\xED\xA0\xBD\xED\xA0\xBD", 6}, // two high halves
        {"\xE4\xB8\xAD\xED\xAF\xBF\xED\xBF\xBF", "\xE4\xB8\xAD\xF4\x8F\xBF\xBF", 7},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        char buffer[32];
        strcpy(buffer, c.in);
        EXPECT_EQ(T_DesurrogateUTF8(buffer), c.length) << hex(c.in);
        EXPECT_EQ(hex(buffer), hex(c.out));
    }
}

} // namespace

namespace {

// ---- error prompts in the caller's charset ---------------------------------------

TEST(PromptTranslation, PromptsComeInTheCharsetAskedFor)
{
    const std::string gb = in(1, "文件打不开");
    T_SetLastErrorEx(17490, gb.c_str(), 1, nullptr, 0);
    char buffer[256];
    EXPECT_EQ(std::string(T_GetLastErrorPromptEx(buffer, sizeof buffer, 3)), in(3, "文件打不开"));
    // translated once: asking again in the same charset leaves it alone
    EXPECT_EQ(std::string(T_GetLastErrorPromptEx(buffer, sizeof buffer, 3)), in(3, "文件打不开"));
    EXPECT_EQ(std::string(T_GetLastErrorPromptEx(buffer, sizeof buffer, 1)), gb);

    // the system charset is the default target
    T_SetErrorSysCharset(2, 0);
    // With 0 in the request the system charset 2 applies. Towards BIG5 the text also turns
    // traditional, so 开 comes back as 開.
    T_SetLastErrorEx(17490, gb.c_str(), 1, nullptr, 0);
    EXPECT_EQ(std::string(T_GetLastErrorPromptEx(buffer, sizeof buffer, 0)), in(2, "文件打不開"));
}

TEST(PromptTranslation, LongPromptsAreCutAndMarked)
{
    std::string gb;
    // 120 characters are 240 bytes in GB18030 but 360 in UTF-8, so the prompt outgrows 255 bytes
    // only through the translation.
    for (int i = 0; i < 120; ++i) gb += in(1, "中");
    T_SetLastErrorEx(17490, gb.c_str(), 1, nullptr, 0);
    const std::string prompt = T_GetLastErrorPromptEx(nullptr, 0, 3);
    ASSERT_GE(prompt.size(), 3u);
    EXPECT_LE(prompt.size(), 255u);
    EXPECT_EQ(prompt.substr(prompt.size() - 3), "...");
    std::string expected;
    while (expected.size() + 3 < 252) expected += in(3, "中");
    // The loop stops at 249 bytes, 83 whole characters, since 249 + 3 is no longer below 252. With
    // the dots the prompt has 252 bytes.
    EXPECT_EQ(prompt, expected + "...");
}

TEST(PromptTranslation, FixTranslatesForGood)
{
    const std::string gb = in(1, "中文");
    T_SetLastError(17490, gb.c_str(), nullptr, 0); // recorded without a charset
    // Takes the stored prompt as text in charset 1 and replaces it by its UTF-8 form, so the
    // request for charset 3 below finds it ready.
    T_FixLastErrorPrompt(1, 3);
    char buffer[64];
    EXPECT_EQ(std::string(T_GetLastErrorPromptEx(buffer, sizeof buffer, 3)), in(3, "中文"));
    // no charset any more: asking for GB18030 does not translate it again
    EXPECT_EQ(std::string(T_GetLastErrorPromptEx(buffer, sizeof buffer, 1)), in(3, "中文"));
}

} // namespace
