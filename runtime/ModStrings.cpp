/*
 * Works on bounded char arrays, whose text ends at the first zero or, without one, at the
 * capacity; a text may therefore fill its array with no zero behind it. Copies are cut to the room
 * in the target, and where there is an ok parameter it tells whether something was lost. The Val
 * forms take string views and hand them to the array forms. Init fills two case tables per
 * instance, which ToUpper, ToLower, HasSuffix and EndsWithNoCase read, so it has to run before
 * them. Concat and Format put arguments that overlap their output on the copy stack and release
 * them before returning.
 */
#include "runtime/ModStrings.h"

#include <cstdint>
#include <cstring>

#include "runtime/ModPAL.h"

namespace mirt::ModStrings {

namespace {

// Both tables have an entry for each byte value, so a lookup by unsigned char needs no range
// check.
struct Vars {
    unsigned char upper[256];
    unsigned char lower[256];
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::ModStrings); }

constexpr unsigned char kBlank = 32;
// Buffer of a number converted by Format.
constexpr int32_t kNumberText = 20;

// Length of the text of a bounded array (never reads past cap).
int32_t Len(const char* s, int32_t cap) {
    // A null array or a capacity below 1 counts as the empty text.
    if (s == nullptr || cap < 1) return 0;
    const void* z = std::memchr(s, 0, static_cast<std::size_t>(cap));
    return z == nullptr ? cap : static_cast<int32_t>(static_cast<const char*>(z) - s);
}

// Capacity of a view, clamped to the 32-bit range.
int32_t CapOf(std::string_view v) {
    return v.size() > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v.size());
}

// Writes the zero only if it fits. Four characters in an array of 4 give at = 4, and the text
// stays without a zero, which Len reads correctly as length 4.
void Terminate(char* s, int32_t cap, int32_t at) {
    if (at >= 0 && at < cap) s[at] = '\0';
}

// Copies n bytes; the ranges may overlap.
void MoveBytes(char* dst, const char* src, int32_t n) {
    if (n > 0) std::memmove(dst, src, static_cast<std::size_t>(n));
}

bool Overlaps(const char* a, int32_t aLen, const char* b, int32_t bLen) {
    // The addresses are compared as integers because ordering pointers into different arrays is
    // not defined by the language. The ranges are half open, so two that merely touch do not
    // overlap.
    auto pa = reinterpret_cast<uintptr_t>(a);
    auto pb = reinterpret_cast<uintptr_t>(b);
    return aLen > 0 && bLen > 0 && pa < pb + static_cast<uintptr_t>(bLen) && pb < pa + static_cast<uintptr_t>(aLen);
}

// The text of a value argument; when it lies in the output array, a copy on
// the copy stack (writing the output would spoil it). The caller releases it.
std::string_view Detach(InstanceContext* ctx, std::string_view v, const char* out, int32_t outCap) {
    // The result is cut at the first zero in both cases, so callers can take the size of the view
    // as the text length.
    const int32_t n = Len(v.data(), CapOf(v));
    if (!Overlaps(v.data(), n, out, outCap)) return v.substr(0, static_cast<std::size_t>(n));
    return std::string_view(m2_defs::CopyCharArray(ctx, v.data(), n), static_cast<std::size_t>(n));
}

// Adds letter pairs up to the first zero of the lower-case list.
void AddCasePairs(Vars& v, const unsigned char* lowers, const unsigned char* uppers) {
    // Each pair is entered in both directions; a byte in no pair keeps the identity set up before.
    for (int32_t k = 0; lowers[k] != 0; ++k) {
        v.upper[lowers[k]] = uppers[k];
        v.lower[uppers[k]] = lowers[k];
    }
}

// Identity, then the ASCII letters, then the Windows-1252 letters.
void InitCaseTables(Vars& v) {
    for (int32_t c = 0; c < 256; ++c) {
        v.upper[c] = static_cast<unsigned char>(c);
        v.lower[c] = static_cast<unsigned char>(c);
    }
    AddCasePairs(v, reinterpret_cast<const unsigned char*>("abcdefghijklmnopqrstuvwxyz"),
                 reinterpret_cast<const unsigned char*>("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // Room for exactly 34 letters and the closing zero: E0 to FE hex is 31 codes, less the
    // division sign makes 30, and the four extra pairs follow.
    unsigned char lowers[35];
    unsigned char uppers[35];
    int32_t n = 0;
    for (int32_t c = 0xE0; c <= 0xFE; ++c) {
        if (c == 0xF7) continue;  // the division sign is no letter
        lowers[n] = static_cast<unsigned char>(c);
        uppers[n] = static_cast<unsigned char>(c - 0x20);
        ++n;
    }
    // These pairs do not lie 20 hex apart, so the loop above cannot produce them. FF, for example,
    // pairs with 9F, while DF stays unmapped.
    const unsigned char extraLower[] = {0xFF, 0x9A, 0x9C, 0x9E};
    const unsigned char extraUpper[] = {0x9F, 0x8A, 0x8C, 0x8E};
    for (int32_t k = 0; k < 4; ++k) {
        lowers[n] = extraLower[k];
        uppers[n] = extraUpper[k];
        ++n;
    }
    lowers[n] = 0;
    uppers[n] = 0;
    AddCasePairs(v, lowers, uppers);
}

void MapInPlace(const unsigned char* table, char* s, int32_t cap) {
    const int32_t n = Len(s, cap);
    // The cast to unsigned char matters: where char is signed, a byte from 128 up would give a
    // negative index.
    for (int32_t i = 0; i < n; ++i) s[i] = static_cast<char>(table[static_cast<unsigned char>(s[i])]);
}

// ReadToken and ReadTerminatedToken: copies up to delim, a zero or the end.
// Returns TRUE when a delimiter stopped the copy (pos then moves past it).
bool CopyToken(const char* s, int32_t sCap, int32_t& pos, char delim, char* token, int32_t tokenCap,
               bool& cut) {
    cut = false;
    // When the token is full the scan goes on without storing, so pos still ends behind the whole
    // token. With "ab;cd", delimiter ";" and room for 1 character, the token is "a", cut is TRUE
    // and pos becomes 3.
    int32_t w = 0;
    while (pos < sCap && s[pos] != delim && s[pos] != '\0') {
        if (w < tokenCap) {
            token[w++] = s[pos];
        } else {
            cut = true;
        }
        ++pos;
    }
    Terminate(token, tokenCap, w);
    if (pos < sCap && s[pos] == delim) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::ModStrings)) return;
    ModPAL::Init(ctx);
    InitCaseTables(V(ctx));
    m2_defs::PrepTermination(ctx, "ModStrings", &m2_defs::EmptyTermination);
}

int32_t Length(InstanceContext* /*ctx*/, const char* s, int32_t sCap) { return Len(s, sCap); }

int32_t LengthVal(InstanceContext* ctx, std::string_view s) { return Length(ctx, s.data(), CapOf(s)); }

void Assign(InstanceContext* /*ctx*/, const char* src, int32_t srcCap, char* dst, int32_t dstCap, bool& ok) {
    const int32_t n = Len(src, srcCap);
    // A negative capacity counts as no room. "hello" into an array of 3 stores "hel" without a
    // zero and ok is FALSE; into an array of 5 it fits exactly and ok is TRUE.
    const int32_t room = dstCap > 0 ? dstCap : 0;
    const int32_t m = n < room ? n : room;
    MoveBytes(dst, src, m);
    Terminate(dst, dstCap, m);
    ok = m == n;
}

void AssignVal(InstanceContext* ctx, std::string_view src, char* dst, int32_t dstCap, bool& ok) {
    Assign(ctx, src.data(), CapOf(src), dst, dstCap, ok);
}

void Concat(InstanceContext* ctx, std::string_view a, std::string_view b, char* result, int32_t resultCap,
            bool& ok) {
    const int32_t cap = resultCap > 0 ? resultCap : 0;
    const int32_t la = Len(a.data(), CapOf(a));
    // When a alone is too long, b is not looked at. If a fills the array exactly the code goes on,
    // and ok then depends on b being empty.
    if (la > cap) {
        MoveBytes(result, a.data(), cap);
        ok = false;
        return;
    }
    void* mark = m2_defs::GetCopyStackTop(ctx);
    // b has to be saved before a is written, since that write may cover it. a needs no copy: it is
    // moved first, and the move allows overlap.
    const std::string_view bText = Detach(ctx, b, result, cap);
    const int32_t lb = CapOf(bText);
    MoveBytes(result, a.data(), la);
    const int32_t room = cap - la;
    const int32_t nb = lb < room ? lb : room;
    MoveBytes(result + la, bText.data(), nb);
    Terminate(result, cap, la + nb);
    ok = nb == lb;
    m2_defs::ReleaseCopies(ctx, mark);
}

// Both lengths are taken before anything is written, so an array can be appended to itself: "ab"
// in an array of at least 5 becomes "abab", although the move overwrites the old zero.
void Append(InstanceContext* /*ctx*/, char* dst, int32_t dstCap, const char* src, int32_t srcCap, bool& ok) {
    const int32_t cap = dstCap > 0 ? dstCap : 0;
    const int32_t ld = Len(dst, cap);
    const int32_t ls = Len(src, srcCap);
    const int32_t room = cap - ld;
    const int32_t n = ls < room ? ls : room;
    MoveBytes(dst + ld, src, n);
    Terminate(dst, cap, ld + n);
    ok = n == ls;
}

void AppendVal(InstanceContext* ctx, char* dst, int32_t dstCap, std::string_view src, bool& ok) {
    Append(ctx, dst, dstCap, src.data(), CapOf(src), ok);
}

// Writes at pos instead of searching for the end of the text, so a series of appends does not
// rescan dst. The caller keeps pos at the current text length; it is moved on by the characters
// stored.
void AppendAt(InstanceContext* /*ctx*/, char* dst, int32_t dstCap, int32_t& pos, const char* src, int32_t srcCap,
              bool& ok) {
    const int32_t ls = Len(src, srcCap);
    // A negative pos writes nothing and succeeds only for an empty source.
    if (pos < 0) {
        ok = ls == 0;
        return;
    }
    // With dstCap 8, pos 6 and "xyz" the room is 2: "xy" is stored, pos becomes 8, no zero fits
    // and ok is FALSE.
    const int32_t room = pos < dstCap ? dstCap - pos : 0;
    const int32_t n = ls < room ? ls : room;
    MoveBytes(dst + pos, src, n);
    pos += n;
    Terminate(dst, dstCap, pos);
    ok = n == ls;
}

void AppendAtVal(InstanceContext* ctx, char* dst, int32_t dstCap, int32_t& pos, std::string_view src, bool& ok) {
    AppendAt(ctx, dst, dstCap, pos, src.data(), CapOf(src), ok);
}

void ReadWord(InstanceContext* /*ctx*/, const char* s, int32_t sCap, int32_t& pos, char* word, int32_t wordCap,
              bool& ok) {
    ok = false;
    if (pos < 0) pos = 0;
    // Codes are taken as unsigned, so bytes from 128 up belong to a word and are not mistaken for
    // blanks.
    auto code = [&](int32_t i) { return static_cast<unsigned char>(s[i]); };
    while (pos < sCap && code(pos) >= 1 && code(pos) <= kBlank) ++pos;
    // From "  ab cd" at pos 0 the word is "ab" and pos stops at 4, on the blank, which the next
    // call skips. A word too long for its array is still passed over completely.
    int32_t w = 0;
    bool cut = false;
    while (pos < sCap && code(pos) > kBlank) {
        if (w < wordCap) {
            word[w++] = s[pos];
        } else {
            cut = true;
        }
        ++pos;
    }
    Terminate(word, wordCap, w);
    // FALSE stands both for no word left and for a word that was cut; an empty word array result
    // with w = 0 marks the first case.
    ok = w > 0 && !cut;
}

void ReadToken(InstanceContext* /*ctx*/, const char* s, int32_t sCap, int32_t& pos, char delim, char* token,
               int32_t tokenCap, bool& ok) {
    // The second test also refuses an empty array, whose last index would be -1.
    if (pos < 0 || pos > sCap - 1) {
        Terminate(token, tokenCap, 0);
        ok = false;
        return;
    }
    bool cut = false;
    // Moving pos to sCap makes the next call fail, which ends a reading loop. "a;b" in an array of
    // 10 yields "a" with pos 2, then "b" with pos 10, then ok FALSE. An empty token between two
    // delimiters is a success.
    if (!CopyToken(s, sCap, pos, delim, token, tokenCap, cut) && pos < sCap) pos = sCap;  // stopped on a zero
    ok = !cut;
}

void ReadTerminatedToken(InstanceContext* /*ctx*/, const char* s, int32_t sCap, int32_t& pos, char delim,
                         char* token, int32_t tokenCap, bool& ok) {
    if (pos < 0 || pos > sCap - 1) {
        Terminate(token, tokenCap, 0);
        ok = false;
        return;
    }
    bool cut = false;
    const bool found = CopyToken(s, sCap, pos, delim, token, tokenCap, cut);
    // Unlike in ReadToken, text that ends without the delimiter is a failure. The token still
    // holds what was read, and pos stays on the zero or at sCap.
    ok = found && !cut;
}

bool Equal(InstanceContext* /*ctx*/, const char* a, int32_t aCap, const char* b, int32_t bCap) {
    const int32_t la = Len(a, aCap);
    // The contents are compared only for equal lengths, and memcmp is not called for empty texts,
    // whose pointers may be null.
    return la == Len(b, bCap) && (la == 0 || std::memcmp(a, b, static_cast<std::size_t>(la)) == 0);
}

bool EqualVal(InstanceContext* ctx, std::string_view a, std::string_view b) {
    return Equal(ctx, a.data(), CapOf(a), b.data(), CapOf(b));
}

void Compare(InstanceContext* /*ctx*/, const char* a, int32_t aCap, const char* b, int32_t bCap,
             CompareResult& result) {
    const int32_t la = Len(a, aCap);
    const int32_t lb = Len(b, bCap);
    const int32_t n = la < lb ? la : lb;
    const int c = n > 0 ? std::memcmp(a, b, static_cast<std::size_t>(n)) : 0;  // memcmp compares unsigned
    if (c != 0) {
        result = c < 0 ? CompareResult::Less : CompareResult::Greater;
    } else if (la == lb) {
        result = CompareResult::Equal;
    } else {
        // With an equal common part the shorter text comes first, so "ab" is less than "abc".
        result = la < lb ? CompareResult::Less : CompareResult::Greater;
    }
}

void Find(InstanceContext* /*ctx*/, const char* pattern, int32_t patternCap, const char* s, int32_t sCap,
          int32_t from, int32_t& pos) {
    const int32_t ls = Len(s, sCap);
    if (from < 0) from = 0;
    // Position 0 is exempt, so that an empty pattern is found at 0 even in an empty text. Any
    // later start at or behind the end finds nothing.
    if (from > 0 && from >= ls) {
        pos = -1;
        return;
    }
    // The first occurrence at or after from, as the plain quadratic search finds it.
    const std::string_view text(s, static_cast<std::size_t>(ls));
    const std::string_view pat(pattern, static_cast<std::size_t>(Len(pattern, patternCap)));
    const std::size_t at = text.find(pat, static_cast<std::size_t>(from));
    // The position counts from the start of s, not from the search start: "bc" in "abcabc" from 2
    // gives 4.
    pos = at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

void FindVal(InstanceContext* ctx, std::string_view pattern, const char* s, int32_t sCap, int32_t from,
             int32_t& pos) {
    Find(ctx, pattern.data(), CapOf(pattern), s, sCap, from, pos);
}

void Extract(InstanceContext* /*ctx*/, const char* s, int32_t sCap, int32_t start, int32_t count, char* dst,
             int32_t dstCap, bool& ok) {
    const int32_t ls = Len(s, sCap);
    int32_t n = 0;
    if (start >= 0 && start < ls && count > 0) {
        n = ls - start;
        if (count < n) n = count;
        // n is the smallest of the rest of the text, count and the room. "abcdef" from 4 with
        // count 5 gives "ef" and ok FALSE, as only 2 of 5 characters came.
        if (dstCap < n) n = dstCap > 0 ? dstCap : 0;
        MoveBytes(dst, s + start, n);
    }
    Terminate(dst, dstCap, n);
    // A count of 0 succeeds with an empty result even when start lies outside the text; a negative
    // count fails.
    ok = n == count;
}

void Delete(InstanceContext* /*ctx*/, int32_t start, int32_t count, char* s, int32_t sCap, bool& ok) {
    const int32_t ls = Len(s, sCap);
    if (start < 0 || start >= ls || count < 0) {
        ok = false;
        return;
    }
    // The sum is formed in 64 bits because start plus a large count could overflow 32. A range
    // that runs past the end still removes everything from start on, but ok is FALSE.
    if (static_cast<int64_t>(start) + count > ls) {
        s[start] = '\0';
        ok = false;
        return;
    }
    // Deleting 2 characters at 1 from "abcdef" moves the last 3 down to index 1 and puts the zero
    // at 4, leaving "adef".
    MoveBytes(s + start, s + start + count, ls - start - count);
    Terminate(s, sCap, ls - count);
    ok = true;
}

void CompactBlanks(InstanceContext* /*ctx*/, char* s, int32_t sCap) {
    // The text is rewritten in place: w never passes r, so no character is overwritten before it
    // is read.
    int32_t r = 0;
    int32_t w = 0;
    while (r < sCap && s[r] != '\0') {
        if (static_cast<unsigned char>(s[r]) != kBlank) {
            s[w++] = s[r++];
        } else {
            // A run of blanks becomes one, and a run at the start none, since w is still 0. "  a
            // b " turns into "a b" once the final blank is taken off below. Only code 32 counts;
            // tabs are kept.
            if (w > 0) s[w++] = static_cast<char>(kBlank);
            while (r < sCap && static_cast<unsigned char>(s[r]) == kBlank) ++r;
        }
    }
    if (w > 0 && static_cast<unsigned char>(s[w - 1]) == kBlank) --w;
    Terminate(s, sCap, w);
}

void ToUpper(InstanceContext* ctx, char* s, int32_t sCap) { MapInPlace(V(ctx).upper, s, sCap); }

void ToLower(InstanceContext* ctx, char* s, int32_t sCap) { MapInPlace(V(ctx).lower, s, sCap); }

bool HasSuffix(InstanceContext* ctx, std::string_view s, std::string_view suffix) {
    const int32_t ls = Len(s.data(), CapOf(s));
    const int32_t lx = Len(suffix.data(), CapOf(suffix));
    // An empty suffix fits only an empty text here, whereas EndsWithNoCase accepts it for any
    // text.
    if (lx == 0) return ls == 0;
    if (lx > ls) return false;
    const unsigned char* lower = V(ctx).lower;
    const int32_t off = ls - lx;
    for (int32_t k = 0; k < lx; ++k) {
        // Only s is mapped to lower case, so the suffix has to be given in lower case: ".TXT" as
        // suffix would not match "a.txt".
        if (lower[static_cast<unsigned char>(s[static_cast<std::size_t>(off + k)])] !=
            static_cast<unsigned char>(suffix[static_cast<std::size_t>(k)])) {
            return false;
        }
    }
    return true;
}

bool EndsWithNoCase(InstanceContext* ctx, std::string_view s, std::string_view suffix) {
    // The full view sizes are used, with no stop at a zero, and both sides are mapped, so the
    // suffix may be in either case.
    if (suffix.size() > s.size()) return false;
    const unsigned char* lower = V(ctx).lower;
    const std::string_view tail = s.substr(s.size() - suffix.size());
    for (std::size_t k = 0; k < suffix.size(); ++k) {
        if (lower[static_cast<unsigned char>(tail[k])] != lower[static_cast<unsigned char>(suffix[k])]) return false;
    }
    return true;
}

void CutSuffix(InstanceContext* /*ctx*/, char* s, int32_t sCap, std::string_view suffix) {
    const int32_t ls = Len(s, sCap);
    const int32_t lx = Len(suffix.data(), CapOf(suffix));
    if (lx == 0 || lx > ls) return;
    // The comparison is exact in case. Since lx is at least 1, the zero falls inside the text and
    // always has room.
    if (std::memcmp(s + (ls - lx), suffix.data(), static_cast<std::size_t>(lx)) == 0) s[ls - lx] = '\0';
}

void Format(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
            std::string_view s3, int32_t i1, int32_t i2, int32_t i3, char* result, int32_t resultCap) {
    if (result == nullptr || resultCap < 1) return;
    void* mark = m2_defs::GetCopyStackTop(ctx);
    // The result is written while the format and strings are still being read, so those lying in
    // it are saved first. The mark above lets one release drop all the copies.
    const std::string_view f = Detach(ctx, fmt, result, resultCap);
    const std::string_view strs[3] = {Detach(ctx, s1, result, resultCap), Detach(ctx, s2, result, resultCap),
                                      Detach(ctx, s3, result, resultCap)};
    const int32_t ints[3] = {i1, i2, i3};
    int nextStr = 0;
    int nextInt = 0;
    int32_t w = 0;
    bool ok = false;  // cuts are silent
    auto append = [&](std::string_view t) { AppendAtVal(ctx, result, resultCap, w, t, ok); };
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        const char n = i + 1 < f.size() ? f[i + 1] : '\0';
        if (c == '%' && n == 's') {
            // Strings and integers are counted separately, so "%s=%d" with s1 "n" and i1 7 gives
            // "n=7". A fourth "%s" has no argument left and is copied as it stands.
            append(nextStr < 3 ? strs[nextStr++] : std::string_view("%s"));
            i += 2;
        } else if (c == '%' && (n == 'd' || n == 'i')) {
            if (nextInt < 3) {
                // The longest 32-bit integer, "-2147483648", has 11 characters, so the array of 20
                // always holds it with a zero behind. The conversion also sets ModPAL's Done flag.
                char number[kNumberText] = {};
                ModPAL::IntToStr(ctx, ints[nextInt++], 0, number, kNumberText);
                AppendAt(ctx, result, resultCap, w, number, kNumberText, ok);
            } else {
                append("%d");
            }
            i += 2;
        } else if (c == '\\' && n == 'n') {
            const char eol = ModPAL::GetEOL(ctx);
            append(std::string_view(&eol, 1));
            i += 2;
        } else {
            // A "%" or backslash that starts no known pair is copied like any other character.
            append(f.substr(i, 1));
            i += 1;
        }
    }
    // This is needed for an empty format: no append has run then, and the old contents of result
    // would remain.
    Terminate(result, resultCap, w);
    m2_defs::ReleaseCopies(ctx, mark);
}

}  // namespace mirt::ModStrings
