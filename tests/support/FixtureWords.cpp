/*
 * Collects graphemes, properties, words and automaton transitions in plain lists, then turns them
 * into the voice's knowledge records in one go. A symbol is the 1-based position of its name in
 * the list, and the Add calls resolve names at once, so graphemes and categories must be entered
 * before whatever refers to them. Install builds from the lists as they stand at that moment;
 * later additions do not reach the records. ItemTap uses the tables Install made to print the
 * items reaching its step as text lines.
 */
#include "tests/support/FixtureWords.h"

#include <algorithm>
#include <cstring>

#include "engine/MIRTStageSlots.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTDynArr.h"

namespace mirt::testsupport {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTData::Item;
using MIRTData::ItemKind;

namespace {

constexpr std::string_view kVowels = "aeiouAEIOU";
constexpr std::string_view kPunctuation = ".,;:!?-'\"()/";
constexpr std::string_view kPhraseEnds = ",;:";
constexpr std::string_view kSentenceEnds = ".!?";
constexpr int32_t kTypeVowel = 1, kTypeLetter = 2, kTypeDigit = 3, kTypeChar = 5;

// Position counted from 1, or -1 when absent; of equal names the first wins. In {a, b, c}, b gives
// 2.
int32_t IndexOf(const std::vector<std::string>& names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin()) + 1;
}

}  // namespace

// Spreads the pairs over chains picked by their input symbol, appending at the end so that pairs
// of one chain keep the order of the vector. nextStates holds the rows one after another,
// nrPairClasses entries each.
KD::FstRecord* BuildFst(InstanceContext* ctx, const std::vector<KD::FstPair>& pairs, int32_t nrPairClasses,
                        const std::vector<int16_t>& nextStates, MIRTMem::MemKind memKind) {
    auto* fst = MIRTMem::NewRecord<KD::FstRecord>(ctx, memKind);
    for (const KD::FstPair& p : pairs) {
        auto* pair = MIRTMem::NewRecord<KD::FstPair>(ctx, memKind);
        *pair = p;
        // The copied link belongs to the caller's pair and would splice foreign pairs into the
        // chain.
        pair->next = nullptr;
        KD::FstPair** tail = &fst->pairLists[KD::ChainOf(p.input, KD::kFstPairLists)];
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = pair;
    }
    fst->nrPairClasses = nrPairClasses;
    fst->transitions = BuildShortArr(ctx, nextStates, memKind);
    return fst;
}

// For 3 symbols this gives the pairs (1,1), (2,2), (3,3) and the single row 1 1 1. Symbols are
// stored as int16_t, so nrSymbols may not exceed 32767.
KD::FstRecord* BuildIdentityFst(InstanceContext* ctx, int32_t nrSymbols, MIRTMem::MemKind memKind) {
    std::vector<KD::FstPair> pairs;
    for (int32_t i = 1; i <= nrSymbols; ++i) {
        pairs.push_back({nullptr, static_cast<int16_t>(i), static_cast<int16_t>(i), static_cast<int16_t>(i)});
    }
    return BuildFst(ctx, pairs, nrSymbols, std::vector<int16_t>(static_cast<size_t>(nrSymbols), 1), memKind);
}

// The order of these lists fixes the symbols: a-z are 1 to 26, A-Z 27 to 52, 0-9 53 to 62, the
// twelve punctuation marks 63 to 74 and # 75. All graphemes are listed before the loop over them
// because AddProp looks symbols up.
FixtureWords::FixtureWords() {
    for (char c = 'a'; c <= 'z'; ++c) graphemes_.emplace_back(1, c);
    for (char c = 'A'; c <= 'Z'; ++c) graphemes_.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c) graphemes_.emplace_back(1, c);
    for (char c : kPunctuation) graphemes_.emplace_back(1, c);
    graphemes_.emplace_back("#");
    for (const std::string& g : graphemes_) {
        const char c = g[0];
        int32_t type = kTypeChar;
        if (kVowels.find(c) != std::string_view::npos) {
            type = kTypeVowel;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            type = kTypeLetter;
        } else if (c >= '0' && c <= '9') {
            type = kTypeDigit;
        }
        AddProp(g, kPropType, type);
        // For C this stores the symbol of c, 3.
        if (c >= 'A' && c <= 'Z') AddProp(g, kPropExpansion1, Sym(std::string(1, static_cast<char>(c - 'A' + 'a'))));
        if (kPhraseEnds.find(c) != std::string_view::npos) AddProp(g, kPropSeparator, 1);
        if (kSentenceEnds.find(c) != std::string_view::npos) AddProp(g, kPropSeparator, 2);
    }
    // Must precede the words and transitions, which store category numbers: START is 1, END 2, LET
    // 9.
    for (const char* c : {"START", "END", "DET", "N", "V", "PRON", "INTJ", "PUNCT", "LET", "SPELL"}) AddCategory(c);
    AddFullForm("the", "DET", 1, "D@");
    AddFullForm("a", "DET", 1, "@");
    AddFullForm("hi", "INTJ", 1, "ha_I");
    AddFullForm("you", "PRON", 1, "ju:");
    AddFullForm("cat", "N", 1, "k\u00E6t");
    AddFullForm("dog", "N", 1, "dO:g");
    // Letters cost nothing as entries; the price sits on the transitions, so spelling a
    // three-letter word passes three of 10, then a free epsilon step to END.
    for (char c = 'a'; c <= 'z'; ++c) letterWords_.push_back({std::string(1, c), Cat("LET"), 0, std::string(1, c) + ":"});
    AddTransition("START", "SPELL", "LET", kLetterCost);
    AddTransition("SPELL", "SPELL", "LET", kLetterCost);
    AddTransition("SPELL", "END", "", 0);
}

// The name must be new, as lookups stop at the first match. The first grapheme added to the
// standard set becomes 76.
int32_t FixtureWords::AddGrapheme(const std::string& name, bool withType) {
    graphemes_.push_back(name);
    if (withType) AddProp(name, kPropType, kTypeChar);
    return static_cast<int32_t>(graphemes_.size());
}

void FixtureWords::AddProp(std::string_view grapheme, int32_t prop, int32_t value) {
    props_.push_back({Sym(grapheme), prop, value});
}

int32_t FixtureWords::AddCategory(const std::string& name) {
    if (Cat(name) < 0) categories_.push_back(name);
    return Cat(name);
}

void FixtureWords::AddFullForm(const std::string& word, std::string_view category, int32_t cost,
                               const std::string& phon) {
    fullFormWords_.push_back({word, Cat(category), cost, phon});
}

// Works on the list only, so it has to run before Install; a word not listed changes nothing.
void FixtureWords::SetFullFormPhones(const std::string& word, const std::string& phon) {
    for (LexWord& w : fullFormWords_) {
        if (w.word == word) w.phon = phon;
    }
}

void FixtureWords::AddMorpheme(const std::string& word, std::string_view category, int32_t cost,
                               const std::string& phon) {
    morphemeWords_.push_back({word, Cat(category), cost, phon});
}

void FixtureWords::AddTransition(std::string_view from, std::string_view to, std::string_view symbol, int32_t cost) {
    // An empty name is turned into 0 here, since Cat would return -1 for it.
    transitions_.push_back({static_cast<int16_t>(Cat(from)), static_cast<int16_t>(Cat(to)),
                            static_cast<int16_t>(symbol.empty() ? 0 : Cat(symbol)), cost});
}

int32_t FixtureWords::Sym(std::string_view grapheme) const { return IndexOf(graphemes_, grapheme); }
int32_t FixtureWords::Cat(std::string_view category) const { return IndexOf(categories_, category); }

// Goes byte by byte, so graphemes longer than one byte are not found; an unknown byte becomes
// 65535, the -1 of Sym cut to 16 bits.
std::vector<uint16_t> FixtureWords::Symbols(std::string_view text) const {
    std::vector<uint16_t> out;
    for (char c : text) out.push_back(static_cast<uint16_t>(Sym(std::string(1, c))));
    return out;
}

void FixtureWords::Install(InstanceContext* ctx, KD::VoiceKnowledge& v, int32_t outputMode) {
    constexpr MIRTMem::MemKind kPerm = MIRTMem::MemKind::permanent;
    graphemeTable = BuildSymTable(ctx, graphemes_, kPerm);
    categoryTable = BuildSymTable(ctx, categories_, kPerm);
    graphProp = BuildPropTable(ctx, props_, false, kPerm);
    fullForms = BuildLexicon(ctx, fullFormWords_, kPerm);
    // Without morphemes the pointer stays null and the count below is 0.
    morphemes = morphemeWords_.empty() ? nullptr : BuildLexicon(ctx, morphemeWords_, kPerm);
    letters = BuildLexicon(ctx, letterWords_, kPerm);
    nfa = BuildNfa(ctx, static_cast<int16_t>(Cat("START")), static_cast<int16_t>(Cat("END")), transitions_, kPerm);
    // Sized by the full list, so added graphemes pass through too.
    fst = BuildIdentityFst(ctx, static_cast<int32_t>(graphemes_.size()), kPerm);

    v.tables->symTab1 = graphemeTable;
    v.tables->symTab3 = categoryTable;
    KD::ImplIds& ids = *v.tables->implIds;
    ids.slots[kSlotTermination] = static_cast<int16_t>(Sym("#"));
    ids.slots[kSlotType] = kPropType;
    ids.slots[kSlotExpansion1] = kPropExpansion1;
    ids.slots[kSlotExpansion2] = kPropExpansion2;
    ids.slots[kSlotSeparator] = kPropSeparator;
    v.graphProp = graphProp;
    v.fullformLexCount = 1;
    v.fullformLex[0] = fullForms;
    v.morphemeLexCount = morphemes != nullptr ? 1 : 0;
    v.morphemeLex[0] = morphemes;
    v.submorphLex = letters;
    v.nfa = nfa;
    v.numParam19 = outputMode;
    v.graphemicFstCount = 1;
    v.graphemicFsts[0] = fst;
}

// --- the bare voice -------------------------------------------------------------

void WordsVoice::Install(InstanceContext* ctx, FixtureWords& words, int32_t outputMode) {
    // words.Install writes through tables and its implIds, so both links come first.
    tables.implIds = &implIds;
    knowledge.tables = &tables;
    words.Install(ctx, knowledge, outputMode);
    Attach(knowledge);
}

// --- the tap ---------------------------------------------------------------------

thread_local ItemTap* ItemTap::current_ = nullptr;

// Takes over the item and disposes of it even when no tap is active on the thread.
void ItemTap::Step(InstanceContext* ctx, ChannelRecord*, Item* item) {
    if (current_ != nullptr) current_->Record(ctx, item);
    MIRTData::DisposeItem(ctx, item);
}

// Symbols are printed through the tables of words_, so Install must have run before.
void ItemTap::Record(InstanceContext* ctx, const Item* item) {
    auto name = [ctx](const MIRTSymTabDef::SymTable* table, int32_t sym) {
        char text[200] = {};
        MIRTSymTab::SymString(ctx, table, sym, text, sizeof text);
        return std::string(text, strnlen(text, sizeof text));
    };
    std::string line;
    switch (item->kind) {
        case ItemKind::TOK:
            line = "TOK ";
            for (int32_t i = 0; i < MIRTData::kTokenSymbols && item->data.tok->symbols[i] != 0; ++i) {
                line += name(words_.graphemeTable, item->data.tok->symbols[i]);
            }
            break;
        case ItemKind::READ: {
            const MIRTData::ReadingsData& r = item->data.read;
            line = "READ " + std::to_string(r.firstPos) + " " + std::to_string(r.lastPos);
            // The first reading follows a colon, later ones a bar; no readings leave just the two
            // positions.
            for (const MIRTData::ReadingNode* n = r.readings; n != nullptr; n = n->next) {
                line += (n == r.readings ? ": " : " | ") + name(words_.categoryTable, n->category) + " " +
                        std::to_string(n->cost) + " [";
                std::vector<std::string> morphs;
                for (const MIRTData::ReadingEntry* e = n->entries; e != nullptr; e = e->next) {
                    char word[200] = {};
                    MIRTLex::GetEntryWord(ctx, e->cursor, word, sizeof word);
                    // The chain runs from the last morpheme back to the first, so inserting in
                    // front restores text order.
                    morphs.insert(morphs.begin(), std::string(word, strnlen(word, sizeof word)) + "/" +
                                                      std::to_string(e->stretch));
                }
                for (size_t i = 0; i < morphs.size(); ++i) line += (i > 0 ? " " : "") + morphs[i];
                line += "]";
            }
            break;
        }
        case ItemKind::CMD:
            line = "CMD";
            for (const MIRTData::CommandRec* c = item->data.commands; c != nullptr; c = c->next) {
                line += " " + std::string(MIRTData::CommandKindName(static_cast<int32_t>(c->kind))) + " " +
                        std::to_string(c->val1);
            }
            break;
        case ItemKind::STOK: line = "STOK " + std::string(item->data.stok->text, strnlen(item->data.stok->text, 500)); break;
        case ItemKind::FINISH: line = "FINISH"; break;
        default: line = "ITEM " + std::to_string(static_cast<int32_t>(item->kind)); break;
    }
    lines.push_back(line);
}

}  // namespace mirt::testsupport
