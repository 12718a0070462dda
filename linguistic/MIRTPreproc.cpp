#include "linguistic/MIRTPreproc.h"

#include <algorithm>
#include <cstring>

#include "engine/MIRTData.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTPhonConv.h"
#include "linguistic/MIRTPreprocStage.h"
#include "linguistic/MIRTPreprocVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTPreproc {
namespace {

namespace KD = MIRTKnowlDef;
using MIRTData::SimpleTokenRec;
using MIRTData::SimpleTokenType;

// termFlags bits of the classes and flags.
constexpr int32_t kClassBegin = 0;
constexpr int32_t kClassEnd = 1;
constexpr int32_t kClassSpace = 2;
constexpr int32_t kClassDigit = 3;
constexpr int32_t kClassLetter = 4;
constexpr int32_t kClassChar = 5;
constexpr int32_t kClassSeq = 6;
constexpr int32_t kFlagNlz = 8;
constexpr int32_t kFlagRoman = 9;
constexpr int32_t kFlagCi = 10;
constexpr int32_t kFlagCis = 11;
constexpr int32_t kFlagAuc = 12;
constexpr int32_t kFlagAlc = 13;
constexpr int32_t kFlagSuc = 14;

bool IsContinuationByte(char c) { return (static_cast<uint8_t>(c) & 0xC0u) == 0x80u; }

// Copies the n bytes of src into dst (dstCap bytes), cut at a character boundary,
// terminated when shorter.
void CopyCut(const char* src, int32_t n, char* dst, int32_t dstCap) {
    if (dstCap < 1) return;
    if (n > dstCap) {
        n = dstCap;
        while (n > 0 && IsContinuationByte(src[n])) --n;
    }
    std::memcpy(dst, src, static_cast<std::size_t>(n));
    if (n < dstCap) dst[n] = '\0';
}

// Lowered text grows by at most half of its bytes.
constexpr int32_t kScratchLen = 2 * kTextLen + 8;

// Lowered bytes of a literal, one UTF-8 character at a time.
class LoweredBytes {
public:
    LoweredBytes(InstanceContext* ctx, std::string_view s) : ctx_(ctx), s_(s) {}
    // FALSE at the end of the literal.
    bool Next(uint8_t& b) {
        if (pos_ == len_) {
            if (at_ >= s_.size()) return false;
            Refill();
        }
        b = static_cast<uint8_t>(buf_[pos_++]);
        return true;
    }

private:
    void Refill() {
        pos_ = 0;
        const auto first = static_cast<uint8_t>(s_[at_]);
        if (first < 0x80u) {
            buf_[0] = static_cast<char>(first >= 'A' && first <= 'Z' ? first + ('a' - 'A') : first);
            len_ = 1;
            ++at_;
            return;
        }
        auto p = static_cast<int32_t>(at_);
        char ch[4] = {};
        ModUnicode::GetUTF8Char(ctx_, s_, p, ch);
        const int32_t n = std::max<int32_t>(p - static_cast<int32_t>(at_), 1);
        at_ += static_cast<std::size_t>(n);
        bool ok = false;
        len_ = ModUnicode::ToLowerUTF8(ctx_, ch, std::min(n, 4), buf_, sizeof buf_, ok);
        if (len_ < 1) {  // undecodable: the byte as it stands
            buf_[0] = static_cast<char>(first);
            len_ = 1;
        }
    }

    InstanceContext* ctx_;
    std::string_view s_;
    std::size_t at_ = 0;
    char buf_[8] = {};
    int32_t pos_ = 0;
    int32_t len_ = 0;
};

// 0 equal, 1 the lowered text sorts before the lowered literal, 2 after.
int32_t CompareLowered(InstanceContext* ctx, std::string_view lower, std::string_view literal) {
    LoweredBytes lit(ctx, literal);
    for (std::size_t i = 0;; ++i) {
        uint8_t b = 0;
        const bool haveLit = lit.Next(b);
        if (i >= lower.size()) return haveLit ? 1 : 0;
        if (!haveLit) return 2;
        const auto t = static_cast<uint8_t>(lower[i]);
        if (t != b) return t < b ? 1 : 2;
    }
}

// CompareLowered against the literal at pool offset of k. Most literals are
// ASCII: their lowered bytes are compared as they are read, and the general
// comparison runs only from a literal's first non-ASCII byte on.
int32_t CompareLiteral(InstanceContext* ctx, std::string_view lower, const KD::PreprocKnowledge& k, int32_t offset) {
    const int32_t poolLen = k.counts[KD::kPreprocChars];
    if (offset < 0 || offset >= poolLen || k.chars == nullptr) return lower.empty() ? 0 : 2;
    const char* lit = reinterpret_cast<const char*>(k.chars) + offset;
    const auto litCap = static_cast<std::size_t>(poolLen - offset);
    for (std::size_t i = 0;; ++i) {
        const auto c = static_cast<uint8_t>(i < litCap ? lit[i] : 0);
        if (c >= 0x80u) return CompareLowered(ctx, lower, PoolString(k, offset));
        if (i >= lower.size()) return c != 0 ? 1 : 0;
        if (c == 0) return 2;
        const auto b = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        const auto x = static_cast<uint8_t>(lower[i]);
        if (x != b) return x < b ? 1 : 2;
    }
}

// Integer attribute tests that hold where the term carries them.
bool AtLeast(const KD::PreprocKnowledge& k, const KD::PreprocTerm& t, int32_t bit, int64_t n) {
    return !HasAttr(t, bit) || n >= AttrValue(k, t, bit);
}
bool AtMost(const KD::PreprocKnowledge& k, const KD::PreprocTerm& t, int32_t bit, int64_t n) {
    return !HasAttr(t, bit) || n <= AttrValue(k, t, bit);
}
bool Equals(const KD::PreprocKnowledge& k, const KD::PreprocTerm& t, int32_t bit, int64_t n) {
    return !HasAttr(t, bit) || n == AttrValue(k, t, bit);
}

// Length exactly (bit 3), at least (bit 1), at most (bit 2).
bool LengthFits(const KD::PreprocKnowledge& k, const KD::PreprocTerm& t, int32_t n) {
    return Equals(k, t, KD::kAttrLen, n) && AtLeast(k, t, KD::kAttrMinimum, n) && AtMost(k, t, KD::kAttrMaximum, n);
}

// Head, mid and tail texts found in s; a tail longer than s is never found.
bool AffixesFit(const KD::PreprocKnowledge& k, const KD::PreprocTerm& t, std::string_view s) {
    if (HasAttr(t, KD::kAttrHead) && !s.starts_with(PoolString(k, AttrValue(k, t, KD::kAttrHead)))) return false;
    if (HasAttr(t, KD::kAttrMid) && s.find(PoolString(k, AttrValue(k, t, KD::kAttrMid))) == std::string_view::npos) {
        return false;
    }
    return !HasAttr(t, KD::kAttrTail) || s.ends_with(PoolString(k, AttrValue(k, t, KD::kAttrTail)));
}

bool LiteralEquals(const KD::PreprocKnowledge& k, const KD::PreprocTerm& t, std::string_view s) {
    return !HasAttr(t, KD::kAttrString) || PoolString(k, AttrValue(k, t, KD::kAttrString)) == s;
}

bool SubTypeFits(const KD::PreprocKnowledge& k, const KD::PreprocTerm& t, const SimpleTokenRec& tok) {
    return Equals(k, t, KD::kAttrId, tok.subType);
}

// TRUE when category stands in the term's category list.
bool InCategories(const KD::PreprocKnowledge& k, const KD::PreprocTerm& t, int32_t category) {
    const int32_t count = k.counts[KD::kPreprocSymLists];
    for (int32_t i = AttrValue(k, t, KD::kAttrLex); i > 0 && i < count && k.symLists[i] != 0; ++i) {
        if (k.symLists[i] == category) return true;
    }
    return false;
}

// TRUE when an entry at entryPos (and the entries after it) has a listed category.
bool EntryListed(InstanceContext* ctx, const KD::PreprocKnowledge& k, const KD::PreprocTerm& t,
                 MIRTLex::LexEntryPos entryPos) {
    for (; entryPos.lexicon != nullptr; MIRTLex::NextEntry(ctx, entryPos)) {
        int32_t category = 0;
        int32_t cost = 0;
        MIRTLex::GetEntryInts(ctx, entryPos, category, cost);
        if (InCategories(k, t, category)) return true;
    }
    return false;
}

// The lexicons of the voice in the order of the cursors: the user full-form slots, then the
// voice's own full-form lexicons (nullptr where a cursor has none).
const MIRTLex::Lexicon* CursorLexicon(const MIRTData::VoiceInstance* voice, int32_t i) {
    if (voice == nullptr) return nullptr;
    if (i < kUserLexCursors) {
        const MIRTData::UserLexSlot& slot = voice->userFullForm[i];
        return slot.active ? slot.lexicon : nullptr;
    }
    const KD::VoiceKnowledge* v = MIRTData::VoiceOf(voice);
    const int32_t own = i - kUserLexCursors;
    if (v == nullptr || own >= std::min(v->fullformLexCount, KD::kVoiceLexica)) return nullptr;
    return v->fullformLex[own];
}

bool WordListed(InstanceContext* ctx, const PreprocChannel& pc, const KD::PreprocKnowledge& k,
                const KD::PreprocTerm& t, std::string_view lower) {
    for (int32_t i = 0; i < kLexCursors; ++i) {
        const MIRTLex::Lexicon* lex = CursorLexicon(pc.voice, i);
        if (lex == nullptr) continue;
        bool hasEntry = false;
        MIRTLex::LexEntryPos entryPos{};
        MIRTLex::LookupWord(ctx, lex, lower, hasEntry, entryPos);
        if (hasEntry && EntryListed(ctx, k, t, entryPos)) return true;
    }
    return false;
}

// A lexicon entry spread over several tokens, the words joined by '_'.
int32_t LexiconMatch(InstanceContext* ctx, PreprocChannel& pc, PathElement& e, const KD::PreprocKnowledge& k,
                     const KD::PreprocTerm& t, const TokenEntry& te) {
    if (e.lexSet <= 0) {
        const int32_t set = 1 - e.lexSet;
        if (set > kLexSets) return kNoMatch;
        e.lexSet = static_cast<int16_t>(set);
        LexSet& s = pc.lexSets[set - 1];
        s.counter = 0;
        for (int32_t i = 0; i < kLexCursors; ++i) {
            const MIRTLex::Lexicon* lex = CursorLexicon(pc.voice, i);
            s.cursors[i].state = lex != nullptr ? 0 : -1;
            if (lex != nullptr) MIRTLex::InitLexPos(ctx, lex, s.cursors[i].pos);
        }
    }
    const std::string_view lower = te.lowerText;
    if (lower.empty()) return kNoMatch;
    const std::string_view fed = te.type == SimpleTokenType::STSPACE ? "_" : lower;
    LexSet& s = pc.lexSets[e.lexSet - 1];
    bool alive = false;
    bool matched = false;
    for (LexCursor& c : s.cursors) {
        if (c.state < 0) continue;
        bool found = true;
        bool hasEntry = false;
        MIRTLex::LexEntryPos entryPos{};
        for (std::size_t i = 0; i < fed.size() && found; ++i) {
            MIRTLex::AdvanceLexPos(ctx, fed[i], c.pos, found, hasEntry, entryPos);
        }
        if (!found) {
            c.state = -1;
            continue;
        }
        alive = true;
        if (hasEntry && EntryListed(ctx, k, t, entryPos)) {
            c.state = 1;
            matched = matched || s.counter > 0;
        }
    }
    ++s.counter;
    return matched ? kLexComplete : alive ? kLexPrefix : kNoMatch;
}

// The token's UTF-8 characters; a malformed text is counted again so that each use reports it.
int32_t Chars(InstanceContext* ctx, const TokenEntry& te) {
    return te.chars >= 0 ? te.chars : MIRTOS::UTF8Length(ctx, te.text);
}

bool MatchClass(InstanceContext* ctx, const PreprocChannel& pc, const KD::PreprocKnowledge& k,
                const KD::PreprocTerm& t, const TokenEntry& te, int32_t comparison) {
    const SimpleTokenRec& tok = *te.stok;
    const std::string_view text = te.text;
    const bool literalEqual = !HasAttr(t, KD::kAttrString) || comparison == 0;
    switch (te.type) {
        case SimpleTokenType::STSPACE:
            return HasFlag(t, kClassSpace) && LengthFits(k, t, Chars(ctx, te)) && literalEqual &&
                   Equals(k, t, KD::kAttrEolVal, te.lineFeeds) && SubTypeFits(k, t, tok);
        case SimpleTokenType::STDIGIT:
            return HasFlag(t, kClassDigit) && Equals(k, t, KD::kAttrLen, Chars(ctx, te)) &&
                   AtLeast(k, t, KD::kAttrMinimum, tok.value) && AtMost(k, t, KD::kAttrMaximum, tok.value) &&
                   Equals(k, t, KD::kAttrEolVal, tok.value) && literalEqual &&
                   !(HasFlag(t, kFlagNlz) && text.starts_with('0')) && AffixesFit(k, t, text) &&
                   SubTypeFits(k, t, tok);
        case SimpleTokenType::STSEQ:
            return HasFlag(t, kClassSeq) && LengthFits(k, t, Chars(ctx, te)) && literalEqual &&
                   AffixesFit(k, t, text) && SubTypeFits(k, t, tok);
        case SimpleTokenType::STCHAR:
            return HasFlag(t, kClassChar) && literalEqual && SubTypeFits(k, t, tok);
        case SimpleTokenType::STLETTER:
            break;
        default:
            return false;
    }
    if (!HasFlag(t, kClassLetter) || !LengthFits(k, t, Chars(ctx, te))) return false;
    if (HasFlag(t, kFlagCi)) {
        if (!literalEqual || !AffixesFit(k, t, te.lowerText)) return false;
    } else {
        const std::string_view form = HasFlag(t, kFlagCis) ? te.lexFormText : text;
        if (!LiteralEquals(k, t, form) || !AffixesFit(k, t, form)) return false;
    }
    if ((HasFlag(t, kFlagAuc) && !te.noLower) || (HasFlag(t, kFlagAlc) && !te.noUpper) ||
        (HasFlag(t, kFlagSuc) && !te.capitalised)) {
        return false;
    }
    int32_t value = 0;
    if (HasFlag(t, kFlagRoman) && !IsRomanNumeral(ctx, text, value)) return false;
    if (HasAttr(t, KD::kAttrLex) && !WordListed(ctx, pc, k, t, te.lowerText)) return false;
    return SubTypeFits(k, t, tok);
}

// The value of a Roman digit (upper or lower case by upper), 0 for none.
int32_t RomanDigit(char c, bool upper) {
    static constexpr std::string_view kDigits = "IVXLCDM";
    static constexpr int32_t kValues[] = {1, 5, 10, 50, 100, 500, 1000};
    if (!upper) {
        if (c < 'a' || c > 'z') return 0;
        c = static_cast<char>(c - ('a' - 'A'));
    }
    const std::size_t at = kDigits.find(c);
    return at == std::string_view::npos ? 0 : kValues[at];
}

}  // namespace

namespace detail {

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTPreproc); }

}  // namespace detail

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<detail::Vars>(ctx, ModuleId::MIRTPreproc)) return;
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTData::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTLex::Init(ctx);
    MIRTPhonConv::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTHooks::Init(ctx);
    detail::Vars& v = detail::ModVars(ctx);
    v = detail::Vars{};
    std::fill(std::begin(v.indent), std::end(v.indent), ' ');
    MIRTHooks::RegisterStage(
        ctx, kStage,
        {[](InstanceContext* c, ChannelRecord* ch, void*&) { NewPreprocChannel(c, ch); },
         [](InstanceContext* c, ChannelRecord* ch, void*&) { DisposePreprocChannel(c, ch); }, &PreprocStep});
    m2_defs::PrepTermination(ctx, "MIRTPreproc", &m2_defs::EmptyTermination);
}

std::string_view PoolString(const KD::PreprocKnowledge& k, int32_t offset) {
    if (offset < 0 || offset >= k.counts[KD::kPreprocChars] || k.chars == nullptr) return {};
    const char* s = reinterpret_cast<const char*>(k.chars) + offset;
    return View(s, k.counts[KD::kPreprocChars] - offset);
}

int32_t MatchSimpleToken(InstanceContext* ctx, PreprocChannel& pc, int32_t& comparison) {
    comparison = 0;
    Path& path = *pc.current;
    if (path.length < 1) return kNoMatch;
    PathElement& e = path.elements[path.length];
    if (e.token < 0 || e.token >= pc.tokenCount) return kNoMatch;
    const TokenEntry& te = pc.tokens[e.token + 1];
    const KD::PreprocKnowledge& k = *e.network;
    const KD::PreprocTerm& t = k.terms[e.node];
    if (HasAttr(t, KD::kAttrString)) {
        comparison = CompareLiteral(ctx, te.lowerText, k, AttrValue(k, t, KD::kAttrString));
    }
    if (HasAttr(t, KD::kAttrLex) && !HasFlag(t, kClassLetter)) return LexiconMatch(ctx, pc, e, k, t, te);
    switch (te.type) {
        case SimpleTokenType::STBEGIN:
            return HasFlag(t, kClassBegin) ? kMatch : kNoMatch;
        case SimpleTokenType::STEND:
            return HasFlag(t, kClassEnd) ? kMatch : kNoMatch;
        case SimpleTokenType::STSPACE:
        case SimpleTokenType::STDIGIT:
        case SimpleTokenType::STLETTER:
        case SimpleTokenType::STSEQ:
        case SimpleTokenType::STCHAR:
            return MatchClass(ctx, pc, k, t, te, comparison) ? kMatch : kNoMatch;
        default:
            ReportProblem(ctx, false, "unknown simple token type", "", "");
            return kNoMatch;
    }
}

bool IsRomanNumeral(InstanceContext* ctx, std::string_view text, int32_t& value) {
    value = 0;
    if (text.empty()) return true;
    int32_t firstEnd = 0;
    char first[4] = {};
    MIRTOS::GetUTF8Char(ctx, text, firstEnd, first);
    const bool upper = MIRTOS::IsUpperUTF8(ctx, text.substr(0, static_cast<std::size_t>(std::max(firstEnd, 1))));
    int32_t limit = 1000;
    const auto n = static_cast<int32_t>(text.size());
    auto digit = [&](int32_t i) { return i >= 0 && i < n ? RomanDigit(text[static_cast<std::size_t>(i)], upper) : 0; };
    // I, X and C may stand before the next two digits; V, L and D once; M any number of times.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t c = digit(i);
        if (c == 1 || c == 10 || c == 100) {
            if (limit < c + 1) return false;
            const int32_t next = digit(i + 1);
            if (digit(i - 1) == c || limit < 4 * c) {
                value += c;
                limit -= c;
            } else if (next == 5 * c || next == 10 * c) {
                value += next - c;
                ++i;
                limit = c;
            } else {
                value += c;
                limit = 3 * c;
            }
        } else if (c == 5 || c == 50 || c == 500) {
            if (limit < c + 1) return false;
            value += c;
            limit = c;
        } else if (c == 1000 && limit >= 1000) {
            value += 1000;
        } else {
            return false;
        }
    }
    return true;
}

bool IsCapitalised(InstanceContext* ctx, std::string_view text) {
    if (text.empty()) return true;
    int32_t end = 0;
    char first[4] = {};
    MIRTOS::GetUTF8Char(ctx, text, end, first);
    const auto split = static_cast<std::size_t>(std::clamp<int32_t>(end, 1, static_cast<int32_t>(text.size())));
    return MIRTOS::IsUpperUTF8(ctx, text.substr(0, split)) && MIRTOS::IsLowerUTF8(ctx, text.substr(split));
}

void LowerText(InstanceContext* ctx, std::string_view text, char* lower, int32_t lowerCap) {
    char scratch[kScratchLen];
    bool ok = false;
    const int32_t n = ModUnicode::ToLowerUTF8(ctx, text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), kTextLen)),
                                              scratch, kScratchLen, ok);
    CopyCut(scratch, n, lower, lowerCap);
}

void LexiconForm(InstanceContext* ctx, std::string_view text, char* form, int32_t formCap) {
    char scratch[kScratchLen];
    text = text.substr(0, std::min<std::size_t>(text.size(), kTextLen));
    int32_t end = 0;
    char first[4] = {};
    MIRTOS::GetUTF8Char(ctx, text, end, first);
    bool ok = false;
    const auto head = static_cast<std::size_t>(std::clamp<int32_t>(end, 0, static_cast<int32_t>(text.size())));
    int32_t n = ModUnicode::ToLowerUTF8(ctx, text.data(), static_cast<int32_t>(head), scratch, kScratchLen, ok);
    const std::string_view rest = text.substr(head);
    std::memcpy(scratch + n, rest.data(), rest.size());
    n += static_cast<int32_t>(rest.size());
    CopyCut(scratch, n, form, formCap);
}

bool FindExportedProduction(InstanceContext*, const MIRTData::VoiceInstance* voice, std::string_view name,
                            const KD::PreprocKnowledge*& network, uint16_t& startNode) {
    network = nullptr;
    startNode = 0;
    const std::size_t point = name.find('.');
    if (voice == nullptr || point == std::string_view::npos) return false;
    const std::string_view netName = name.substr(0, point);
    const std::string_view production = name.substr(point + 1);
    for (const MIRTData::NetworkNode* n = voice->networks; n != nullptr && n->network != nullptr; n = n->next) {
        const KD::PreprocKnowledge& k = *n->network;
        if (PoolString(k, k.nameIndex) != netName) continue;
        for (int32_t r = 1; r < k.counts[KD::kPreprocProductions]; ++r) {
            if (PoolString(k, k.productions[r].nameIndex) == production) {
                network = &k;
                startNode = k.productions[r].startTerm;
                return true;
            }
        }
        return false;
    }
    return false;
}

void ReportProblem(InstanceContext* ctx, bool fatal, std::string_view s1, std::string_view s2, std::string_view s3) {
    if (fatal) {
        MIRTOS::Halt(ctx, -9999, "%s %s %s", s1, s2, s3);
    } else {
        MIRTOS::WriteMsg(ctx, "*** warning : %s %s %s\n", s1, s2, s3);
    }
}

}  // namespace mirt::MIRTPreproc
