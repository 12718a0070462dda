// The text analysis of the demo voice in the engine's formats, made from the
// dictionaries: the grapheme table and its properties, the category table, the
// full-form lexicon (words with their categories and costs, contractions,
// letters and digits the text preprocessing spelled), the morpheme
// lexicon of number parts, the submorpheme lexicon of letter-to-sound chunks
// and spelled letters, the word automaton over all of them, the word-analysis
// transducer, the sentence grammar, the category properties of accentuation
// (accentable categories, the default accent pattern, phrase boundaries,
// question words), the user-lexicon categories and the identity phone
// transducers.
//
// Everything is plain data until Write puts a KB's content into a lingware
// file; the lexicons are built in the instance's dynamic memory for that.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDef.h"
#include "resources/MIRTUserKnowl.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/LexiconBuilder.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tools/voicebuild/Dictionary.h"
#include "tools/voicebuild/LetterToSound.h"

namespace mirt::voicebuild {

// Property ids of the grapheme property table and the ImplIds slots naming them.
inline constexpr int32_t kPropType = 1, kPropSubType = 2, kPropDigit = 3, kPropExpansion1 = 4,
                         kPropExpansion2 = 5, kPropSeparator = 6;
inline constexpr int32_t kSlotTermination = 0, kSlotType = 37, kSlotSubType = 38, kSlotExpansion1 = 40,
                         kSlotExpansion2 = 41, kSlotSeparator = 42, kSlotDigit = 45, kSlotDummyCategory = 29;
// Accentuation: the punctuation symbols of exclamation and question, the pattern
// symbols, and the category properties (ids and slots) of the category property table.
inline constexpr int32_t kSlotExclamation = 1, kSlotQuestion = 2, kSlotLazySeq = 25, kSlotSeq = 26,
                         kSlotAnyConstituent = 27, kSlotBelow = 28;
inline constexpr int32_t kCatPropAccent = 1, kCatPropPatterns = 2, kCatPropBoundary = 3, kCatPropQuestion = 4,
                         kCatPropNoShift = 5;
inline constexpr int32_t kSlotAccent = 54, kSlotPatterns = 55, kSlotBoundaryBefore = 57, kSlotQuestionWord = 58,
                         kSlotNoShift = 56;
// The termination symbol of the word analysis (also the word-boundary mark of chunks).
inline constexpr const char* kTermination = "#";
// Cost of each spelled character of a word the chunks cannot read.
inline constexpr int32_t kSpellCost = 200;

// Summary of what the text analysis holds, for the builder's report.
struct TextAnalysisCounts {
    int32_t fullForms = 0;      // lexicon entries
    int32_t fullFormWords = 0;  // distinct words
    int32_t numberMorphemes = 0;
    int32_t chunks = 0;
    int32_t spellEntries = 0;
};

class TextAnalysis {
public:
    // Builds every table from the dictionary, the part-of-speech lexicon and the chunks.
    TextAnalysis(const std::vector<DictWord>& dict, const std::map<std::string, std::vector<TagProb>>& pos,
                 const std::vector<Chunk>& chunks);

    // The symbol of a grapheme or category (1 on); -1 when unknown.
    int32_t Grapheme(const std::string& text) const;
    int32_t Category(const std::string& name) const;
    const std::vector<std::string>& Graphemes() const { return graphemes_; }
    const std::vector<std::string>& Categories() const { return categories_; }
    const TextAnalysisCounts& Counts() const { return counts_; }
    // The voice's language tables as the lingware file holds them (the English phone table and maps).
    lingwrite::PilLingTables Tables() const;

    // The records the rule compiler reads (graphemes, properties, categories), in memKind of ctx.
    MIRTUserKnowl::RuleLingware RuleLingware(InstanceContext* ctx, MIRTMem::MemKind memKind) const;

    // Writes the content of the text-analysis KB n; FALSE when n is none of them.
    bool Write(InstanceContext* ctx, lingwrite::PilWriter& w, const MIRTKnowlDef::KbListNode* n) const;

private:
    int32_t AddCategory(const std::string& name);
    void AddTransition(const std::string& from, const std::string& to, const std::string& symbol, int32_t cost);
    void BuildGraphemes();
    void BuildFullForms(const std::vector<DictWord>& dict, const std::map<std::string, std::vector<TagProb>>& pos);
    void BuildNumbers(const std::vector<DictWord>& dict);
    void BuildChunks(const std::vector<Chunk>& chunks);
    void BuildSpelling(const std::vector<DictWord>& dict);
    void BuildGrammar();
    void BuildAccentPatterns();
    void WriteFst(lingwrite::PilWriter& w) const;

    std::vector<std::string> graphemes_;
    std::vector<lingwrite::PropSpec> props_;
    std::vector<std::string> categories_;
    std::vector<lingwrite::LexWord> fullForms_;
    std::vector<lingwrite::LexWord> morphemes_;
    std::vector<lingwrite::LexWord> submorphemes_;
    std::vector<lingwrite::PilTransition> transitions_;
    std::vector<lingwrite::PilRule> rules_;
    std::vector<lingwrite::PilProp> categoryProps_;
    TextAnalysisCounts counts_;
};

}  // namespace mirt::voicebuild
