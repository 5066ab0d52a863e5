/*
 * Builds fuzz inputs by copying a given text and applying one to eight random edits drawn from
 * fourteen kinds, each aimed at a markup reader: bit flips, odd characters, range deletes and
 * copies, corpus splices, repeated tags, deep nesting, huge attribute values, format words,
 * truncation, case changes, range swaps and long runs. Every random choice goes through one seeded
 * Random, whose Skewed favours small sizes, so most edits are short while rare ones are huge. The
 * constructor fills empty corpus and token lists so later picks always have something to index,
 * and Mutate cuts the result to kMaxLength after all edits.
 */
#include "FuzzMutator.h"

#include <algorithm>

namespace fuzz {
namespace {
// Upper bound for the depth case 6 builds; shared by every Mutator in the process and changed only
// through SetMutatorMaxNesting.
size_t g_maxNesting = 20000;
}  // namespace

// Zero is turned into one, so the limit always stays a real depth.
void SetMutatorMaxNesting(size_t levels) noexcept { g_maxNesting = levels ? levels : 1; }

size_t Random::Skewed(size_t bound) noexcept {
    // A bound of 0 or 1 gives 1, so callers get at least one unit even for an empty range.
    if (bound <= 1) return 1;
    // A power of two chosen evenly, then a number below it: as many inputs
    // with 1 to 2 as with 4096 to 8192.
    size_t bits = 0;
    // bits counts halvings down to 1: for bound 8 it is 3 (8, 4, 2).
    for (size_t b = bound; b > 1; b >>= 1) ++bits;
    // For bound 8, top is 1, 2, 4 or 8 with equal chance; 1 + Below(top) is then always 1 when top
    // is 1 but 1 to 8 when top is 8, so 1 comes up far more often than 8.
    const size_t top = static_cast<size_t>(1) << Below(bits + 1);
    return std::min(bound, 1 + Below(top));
}

// FNV-1a: each code unit is mixed in by XOR, then multiply, so equal texts always give equal
// hashes and a repeated finding gets the same file name.
uint64_t HashText(const std::wstring& text) noexcept {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (wchar_t ch : text) {
        // Only the low 16 bits of each unit are hashed.
        hash ^= static_cast<uint16_t>(ch);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

Mutator::Mutator(uint64_t seed, std::vector<std::wstring> pieces, std::vector<std::wstring> tokens)
    : m_random(seed), m_pieces(std::move(pieces)), m_tokens(std::move(tokens)) {
    // Below(0) returns 0, so an empty list indexed by it in PieceOfCorpus or cases 8 and 9 would
    // read past the end; these defaults keep both lists non-empty.
    if (m_pieces.empty()) m_pieces.push_back(L"<a b=\"c\"/>");
    if (m_tokens.empty()) m_tokens.push_back(L"=");
}

std::wstring Mutator::Mutate(const std::wstring& input) {
    std::wstring text = input;
    // One to eight edits, mostly few.
    const size_t count = m_random.Skewed(8);
    for (size_t i = 0; i < count; ++i) MutateOnce(text);
    // Edits may grow the text far past the limit in between (case 7 alone can add 200000 units);
    // only the final result is cut.
    if (text.size() > kMaxLength) text.resize(kMaxLength);
    return text;
}

// Characters and short texts that readers of markup and comments trip on.
std::wstring Mutator::OddText() {
    static const wchar_t* const kOdd[] = {
        L"<", L">", L"\"", L"'", L"=", L"/", L":", L"&", L";", L" ", L"\t", L"\r", L"\n", L"\r\n",
        L"*/", L"/*", L"<!--", L"-->", L"&lt;", L"&gt;", L"&amp;", L"&quot;", L"&apos;", L"&#0;", L"&#x0;",
        L"&#xD800;", L"&#xFFFF;", L"&#65;", L"&#x10FFFF;", L"&#99999999999;", L"&undefined;", L"&", L"&#",
        L"<![CDATA[", L"]]>", L"<?", L"?>", L"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
        L"<?xml version=\"1.0\" encoding=\"ebcdic\"?>", L"<?xml version=\"2.0\"?>",
        L"<!DOCTYPE w [<!ENTITY e \"x\">]>", L"<!DOCTYPE", L"<!ENTITY", L"<!-- c -->", L"<!---->",
        L"xmlns=\"urn:schemas-tulokit-mixed1.0\"", L"xmlns:ui=\"urn:schemas-tulokit-mixed1.0\"", L"xmlns:ui=\"\"",
        L"xml:space=\"preserve\"", L"ui:", L"a:b:",
    };
    static const wchar_t kOddUnits[] = {
        0x0000, 0x0001, 0x0008, 0x000B, 0x000C, 0x001E, 0x001F, 0x007F, 0x0080, 0x0085, 0x00A0, 0x00FF, 0x1680,
        0x2028, 0x2029, 0x3000, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFEFF, 0xFFFE, 0xFFFF, 0xFF1C, 0xFF1E, 0x0130,
    };
    // Four branches with equal chance: one unit from kOddUnits, a surrogate pair, any 16-bit unit,
    // or one of the kOdd texts.
    switch (m_random.Below(4)) {
    case 0: return std::wstring(1, kOddUnits[m_random.Below(sizeof(kOddUnits) / sizeof(kOddUnits[0]))]);
    case 1: {  // a pair of surrogates, in order or not
        std::wstring pair;
        // A high surrogate, then a low one; one time in three they are swapped into reverse order.
        pair += static_cast<wchar_t>(0xD800 + m_random.Below(0x400));
        pair += static_cast<wchar_t>(0xDC00 + m_random.Below(0x400));
        if (m_random.OneIn(3)) std::swap(pair[0], pair[1]);
        return pair;
    }
    case 2: return std::wstring(1, static_cast<wchar_t>(m_random.Below(0x10000)));
    default: return kOdd[m_random.Below(sizeof(kOdd) / sizeof(kOdd[0]))];
    }
}

std::wstring Mutator::PieceOfCorpus() {
    // A random start below the piece's size leaves at least one unit, and Skewed of the remaining
    // count keeps the substring inside the piece.
    const std::wstring& piece = m_pieces[m_random.Below(m_pieces.size())];
    if (piece.empty()) return piece;
    const size_t from = m_random.Below(piece.size());
    const size_t length = m_random.Skewed(piece.size() - from);
    return piece.substr(from, length);
}

void Mutator::MutateOnce(std::wstring& text) {
    // Fourteen edits with equal chance; those that need a unit or range to work on leave empty
    // text unchanged.
    switch (m_random.Below(14)) {
    case 0:  // flip one bit of one code unit
        if (!text.empty()) text[m_random.Below(text.size())] ^= static_cast<wchar_t>(1u << m_random.Below(16));
        break;
    case 1:  // insert an odd character or text
        text.insert(Position(text), OddText());
        break;
    case 2: {  // delete a range
        if (text.empty()) break;
        const size_t at = m_random.Below(text.size());
        // at is below size, so at least one unit goes, and the length never runs past the end.
        text.erase(at, m_random.Skewed(text.size() - at));
        break;
    }
    case 3: {  // duplicate a range in place
        if (text.empty()) break;
        const size_t at = m_random.Below(text.size());
        // The copy is inserted at its own start: "abc" with range "b" at 1 becomes "abbc".
        const std::wstring range = text.substr(at, m_random.Skewed(text.size() - at));
        text.insert(at, range);
        break;
    }
    case 4:  // splice in a piece of the corpus
        text.insert(Position(text), PieceOfCorpus());
        break;
    case 5: {  // repeat a tag many times where it stands
        // Searching from a random start picks some later tag; with none after it the text stays as
        // is.
        const size_t open = text.find(L'<', m_random.Below(text.size() + 1));
        if (open == std::wstring::npos) break;
        const size_t close = text.find(L'>', open);
        if (close == std::wstring::npos) break;
        const std::wstring tag = text.substr(open, close - open + 1);
        // Keeps the added length near 200000 units: the count is capped at 200000 divided by the
        // tag length and at 4000, never below 1; a 10-unit tag gets Skewed(4000), a 100-unit tag
        // Skewed(2000).
        const size_t times = m_random.Skewed(std::max<size_t>(1, std::min<size_t>(4000, 200000 / tag.size())));
        std::wstring repeated;
        repeated.reserve(tag.size() * times);
        for (size_t i = 0; i < times; ++i) repeated += tag;
        // The copies go in front of the tag, which stays after them.
        text.insert(open, repeated);
        break;
    }
    case 6: {  // deep nesting, balanced or not, inside the text
        const size_t depth = m_random.Skewed(g_maxNesting);
        static const wchar_t* const kNames[] = {L"x", L"title", L"caption", L"ui:window", L"buttonClose"};
        const std::wstring name = kNames[m_random.Below(5)];
        std::wstring opening, closing;
        const std::wstring open = L"<" + name + L">", close = L"</" + name + L">";
        for (size_t i = 0; i < depth; ++i) opening += open;
        // One time in four the closing tags are left out, so the nesting is unbalanced.
        if (!m_random.OneIn(4)) {
            for (size_t i = 0; i < depth; ++i) closing += close;
        }
        const size_t at = Position(text);
        text.insert(at, opening + closing);
        break;
    }
    case 7: {  // a huge attribute value, new or in place of an existing one
        const size_t size = m_random.Skewed(200000);
        // The fill is 'A' half the time, '9' a quarter and a blank a quarter.
        const wchar_t fill = m_random.OneIn(2) ? L'A' : (m_random.OneIn(2) ? L'9' : L' ');
        const size_t quote = text.find(L'"', m_random.Below(text.size() + 1));
        // Half the time, when a quote follows the random start, the text up to the next quote is
        // replaced; with no closing quote the code falls through to inserting a new attribute.
        if (quote != std::wstring::npos && m_random.OneIn(2)) {
            const size_t end = text.find(L'"', quote + 1);
            if (end != std::wstring::npos) {
                text.replace(quote + 1, end - quote - 1, std::wstring(size, fill));
                break;
            }
        }
        static const wchar_t* const kNames[] = {L"type", L"clientWidth", L"cssSelector", L"optional", L"z"};
        // The new attribute goes at any position, inside a tag or not.
        text.insert(Position(text), std::wstring(L" ") + kNames[m_random.Below(5)] + L"=\"" + std::wstring(size, fill) + L"\"");
        break;
    }
    case 8:  // insert a word of the format
        text.insert(Position(text), m_tokens[m_random.Below(m_tokens.size())]);
        break;
    case 9: {  // replace a quoted value by a word of the format
        // Either kind of quote opens the value, and only the same kind closes it.
        const size_t quote = text.find_first_of(L"\"'", m_random.Below(text.size() + 1));
        if (quote == std::wstring::npos) break;
        const size_t end = text.find(text[quote], quote + 1);
        if (end == std::wstring::npos) break;
        text.replace(quote + 1, end - quote - 1, m_tokens[m_random.Below(m_tokens.size())]);
        break;
    }
    case 10:  // cut the text short
        // Below(size) is less than size, so the text always gets shorter, possibly empty.
        if (!text.empty()) text.resize(m_random.Below(text.size()));
        break;
    case 11: {  // the same text in another case, or with a character changed to its neighbour
        if (text.empty()) break;
        wchar_t& ch = text[m_random.Below(text.size())];
        // ASCII letters change case; any other unit moves one up or down.
        if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
        else if (ch >= L'A' && ch <= L'Z') ch = static_cast<wchar_t>(ch - L'A' + L'a');
        else ch = static_cast<wchar_t>(ch + (m_random.OneIn(2) ? 1 : -1));
        break;
    }
    case 12: {  // swap two ranges
        if (text.size() < 4) break;
        // a lies in the first half and b in the second, so a < b; for size 10, a is 0 to 4 and b
        // is 5 to 9.
        size_t a = m_random.Below(text.size() / 2), b = text.size() / 2 + m_random.Below(text.size() / 2);
        const size_t length = std::min(m_random.Skewed(text.size() / 2), text.size() - b);
        // first is cut to end at b, so the two ranges never overlap.
        const std::wstring first = text.substr(a, std::min(length, b - a)), second = text.substr(b, length);
        // The later range is replaced first, so offset a stays right for the second replace even
        // when the two lengths differ.
        text.replace(b, second.size(), first);
        text.replace(a, first.size(), second);
        break;
    }
    default: {  // runs of one character: NULs, blanks, quotes, equals signs
        static const wchar_t kRuns[] = {L'\0', L' ', L'"', L'=', L'<', L'\t', L'&', L'-', L'*'};
        const wchar_t ch = kRuns[m_random.Below(sizeof(kRuns) / sizeof(kRuns[0]))];
        // One to 5000 copies of one of these characters, at a random position.
        text.insert(Position(text), std::wstring(m_random.Skewed(5000), ch));
        break;
    }
    }
}

}  // namespace fuzz
