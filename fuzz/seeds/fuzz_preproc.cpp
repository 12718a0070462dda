// Seeds of fuzz_preproc: small compiled rule networks (a sequence with an
// option, a lexicon match beside a date, a word list) with tokens they read,
// and whole rule files with text for the preprocessing stage (among them a
// rule that no text completes).
#include <string>
#include <vector>

#include "fuzz/seeds/SeedWriter.h"
#include "lingware/MIRTKnowlDefPreproc.h"
#include "tests/support/PreprocRig.h"

namespace {

namespace KD = mirt::MIRTKnowlDef;

// Appends the low 16 bits of v, low byte first, and drops the rest: 300 (0x012C) becomes 2C 01,
// and -2 becomes FE FF.
void I16(std::string& out, int32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, and I16 puts the low byte first, so the four bytes are little-endian as a whole:
// 0x00010002 becomes 02 00 01 00.
void I32(std::string& out, uint32_t v) {
    I16(out, static_cast<int32_t>(v & 0xFFFF));
    I16(out, static_cast<int32_t>(v >> 16));
}

// The input of fuzz_preproc describing k; empty when an array is too long for it.
std::string EncodeNet(const KD::PreprocKnowledge& k) {
    std::string out;
    // The arrays below follow one another without separators, so these counts at the front are
    // what tells where each one ends. A count is stored less one, so 1 to 64 becomes 0 to 63. The
    // empty string returned for a longer array makes the caller leave the seed out.
    for (int32_t count : k.counts) {
        if (count > 64) return "";
        out += static_cast<char>(count - 1);
    }
    for (int32_t i = 0; i < k.counts[KD::kPreprocChars]; ++i) out += static_cast<char>(k.chars[i]);
    for (int32_t i = 0; i < k.counts[KD::kPreprocSymLists]; ++i) out += static_cast<char>(k.symLists[i]);
    for (int32_t i = 0; i < k.counts[KD::kPreprocAttrValues]; ++i) I16(out, k.attrValues[i]);
    // A term takes 10 bytes: 2 for the mask, 4 for the flags and 1 for each of the four 16-bit
    // links and indexes, of which only the low byte is kept.
    for (int32_t i = 0; i < k.counts[KD::kPreprocTerms]; ++i) {
        const KD::PreprocTerm& t = k.terms[i];
        I16(out, static_cast<int32_t>(t.attrMask));
        I32(out, t.termFlags);
        for (uint16_t v : {t.next, t.lower, t.higher, t.attrIndex}) out += static_cast<char>(v);
    }
    for (int32_t i = 0; i < k.counts[KD::kPreprocOutNodes]; ++i) {
        const KD::PreprocOutNode& n = k.outNodes[i];
        out += static_cast<char>(n.next);
        out += static_cast<char>(n.kind);
        I16(out, n.value);
    }
    for (int32_t i = 0; i < k.counts[KD::kPreprocProductions]; ++i) {
        const KD::PreprocProduction& p = k.productions[i];
        I16(out, p.cost);
        // The casts give the list a single element type, without which the braces would not
        // compile in a range-for. With the cost, a production takes 5 bytes.
        for (int32_t v : {p.nameIndex, static_cast<int32_t>(p.startTerm), static_cast<int32_t>(p.endTerm)}) {
            out += static_cast<char>(v);
        }
    }
    for (int32_t i = 0; i < k.counts[KD::kPreprocContexts]; ++i) {
        const KD::PreprocContextEntry& e = k.contexts[i];
        for (int32_t v : {e.contextName, e.networkName, e.productionName}) out += static_cast<char>(v);
    }
    out += static_cast<char>(k.nameIndex);
    out += '\1';
    return out;
}

// A token of type 3 must have a text that starts with a number, since AddTokens converts it with
// std::stoi, which throws otherwise.
struct Tok {
    int32_t type;
    std::string text;
};

// Appends each token as type, a zero byte, a 16-bit value, a length byte and the text. {3, "12"}
// becomes 03 00 0C 00 02 and then the characters 1 and 2; other types have the value 0. The single
// length byte limits a text to 255 bytes.
void AddTokens(std::string& out, const std::vector<Tok>& tokens) {
    for (const Tok& t : tokens) {
        out += static_cast<char>(t.type);
        out += '\0';
        I16(out, t.type == 3 ? std::stoi(t.text) : 0);
        out += static_cast<char>(t.text.size());
        out += t.text;
    }
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_preproc) {
    mirt::testsupport::PreprocRig rig(ctx);
    // Registered before the loops below, as the "lexicon" rules refer to this category by name in
    // lex<city>.
    rig.AddCategory("city", 2);
    struct Seed {
        const char* name;
        const char* rules;
        std::vector<Tok> tokens;
    };
    const Seed all[] = {
        {"option", "NETWORK n PRODUCTIONS Pa = L W [ L ] . CONTEXTS CONTEXT DEFAULT = ENABLE n Pa .",
         {{2, "new"}, {0, " "}, {2, "york"}}},
        {"lexicon", "NETWORK n PRODUCTIONS Pa = M<c, lex<city>> | D<valrange<1, 31>> C<\".\"> . CONTEXTS CONTEXT "
                    "DEFAULT = ENABLE n Pa .",
         {{2, "a"}, {0, " "}, {2, "b"}, {3, "12"}, {5, "."}}},
        {"words", "WORDCI \"dr\" \"doctor\" WORD \"St\" \"saint\"", {{2, "Dr"}, {5, "."}, {2, "St"}}},
    };
    for (const Seed& s : all) {
        // Rules that do not compile give null and cost only their own seed; the loop goes on with
        // the next. The network is encoded at once, before the rig compiles another.
        const KD::PreprocKnowledge* k = rig.Compile(s.rules);
        if (k == nullptr) continue;
        std::string bytes = EncodeNet(*k);
        if (bytes.empty()) continue;
        AddTokens(bytes, s.tokens);
        seeds.Add(s.name, bytes);
    }
    // Whole rule files and text for the stage.
    const char* ruleSeeds[][3] = {
        {"r-words", "WORDCI \"dr\" \"doctor\" WORD \"St\" \"saint\"", "Dr Who, St Ives."},
        {"r-output",
         "NETWORK net PRODUCTIONS Pb = L<x> Out<spell<x, pb>, concat<x, break<200>, \"y\">> .\n"
         "Pa = D<d> Out<rlz<d>, left<1, d>, right<1, d>, item<1, d>> | L<r, roman> Out<romantocard<r>> "
         "| L<\"p\"> Out<play<\"a.wav\", 100, 120, \"a\", \"b\">> | L<\"q\"> Out<play<end>, context<\"OTHER\">> "
         "| L<\"s\"> Out<sentence, paragraph<end>, mark<\"m\">, pitch<300>, genfile<\"o.wav\">> | Pb<v> Out<v> .\n"
         "CONTEXTS CONTEXT DEFAULT = ENABLE net Pa . CONTEXT OTHER = ENABLE net Pb .",
         "0070 XIV p ab q cd s <mark name=\"n\"/> xy\xff\x02ok"},
        {"r-lexicon", "NETWORK net PRODUCTIONS Pa = M<c, lex<city>> Out<c> | { L W } E Out<\"e\"> .\n"
                      "CONTEXTS CONTEXT DEFAULT = ENABLE net Pa .",
         "new york a b c"},
        // Every word and blank reads in two ways and the comma never comes: the search
        // gives up token by token, at a bounded cost per token.
        {"r-unfinished", "NETWORK net PRODUCTIONS Slow = { L | L | W | W } C<\",\"> Out<\"x\"> .\n"
                         "CONTEXTS CONTEXT DEFAULT = ENABLE net Slow .",
         "one two three four five six seven eight nine ten eleven twelve"},
    };
    for (const auto& [name, rules, text] : ruleSeeds) {
        // The first byte sets this form apart from the networks above: those start with a count
        // less one, at most 63, while 'R' is 82. The zero byte then divides the rules from the
        // text, which runs to the end of the input.
        std::string bytes = "R";
        bytes += rules;
        bytes += '\0';
        bytes += text;
        seeds.Add(name, bytes);
    }
}
