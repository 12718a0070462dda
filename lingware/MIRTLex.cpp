/*
 * Maps words to lists of entries, each with two integers and a phonetic string, through a
 * character tree whose nodes hold runs of characters. A lexicon is either insertable, built here
 * node by node, or compressed, where reading goes to the packed functions and insertion and
 * deletion change nothing. NewLexicon comes first, then InsertEntry grows the tree. Readers step
 * with InitLexPos and AdvanceLexPos, or call LookupWord, and hand the entry position to NextEntry
 * and the getters. A position whose lexicon is nullptr stands for no position or no entry.
 */
#include "lingware/MIRTLex.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTLexPacked.h"
#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTLex {
namespace {

// A full node has no zero among its first kNodeChars characters, so the bound ends the count
// there.
int32_t TextLen(const CharTreeNode* node) {
    int32_t n = 0;
    while (n < kNodeChars && node->text[n] != '\0') ++n;
    return n;
}

// Siblings are ordered by this unsigned value. With a plain char, bytes from 0x80 up could compare
// as negative and the early stop of the sibling searches would miss children.
uint8_t First(const CharTreeNode* node) { return static_cast<uint8_t>(node->text[0]); }

// The word up to its first zero.
std::string_view UpToZero(std::string_view s) { return s.substr(0, std::min(s.find('\0'), s.size())); }

using MIRTMem::FreeRecord;

// Only dynamic memory gives cells back one by one; the stack-like kinds (a
// lexicon read with its lingware file lives in permanent memory) are released
// as a whole when their owner resets them.
bool Freeable(MIRTMem::MemKind kind) { return kind == MIRTMem::MemKind::dynamic; }
using MIRTMem::NewRecord;

// The text must be at most kNodeChars long. Terminator, links and entries are not set here, so the
// record has to arrive zeroed.
CharTreeNode* NewNode(InstanceContext* ctx, Lexicon* lex, CharTreeNode* parent, std::string_view text) {
    auto* node = NewRecord<CharTreeNode>(ctx, lex->memKind);
    std::memcpy(node->text, text.data(), text.size());
    node->parent = parent;
    ++lex->nodeCount;
    return node;
}

// The link of node's children at which a child starting with c belongs.
CharTreeNode** ChildLink(CharTreeNode* node, uint8_t c) {
    // Returning the link rather than the node lets InsertString put a new child in front of the
    // one found, or at the end, with no special case for the first child.
    CharTreeNode** link = &node->child;
    while (*link != nullptr && First(*link) < c) link = &(*link)->sibling;
    return link;
}

// Splits node after k characters: the rest of its text, its children and its
// entries move to a new node, which becomes its only child.
void Split(InstanceContext* ctx, Lexicon* lex, CharTreeNode* node, int32_t k) {
    const int32_t len = TextLen(node);
    // The node keeps its address but now stands for the shorter prefix, so node pointers and
    // positions taken before an insertion may no longer stand for the same word.
    CharTreeNode* rest = NewNode(ctx, lex, node, std::string_view(node->text + k, static_cast<std::size_t>(len - k)));
    rest->child = node->child;
    rest->entries = node->entries;
    // GetEntryWord climbs the parent links, so the moved children must name the new node or their
    // words would lose the split-off characters.
    for (CharTreeNode* c = rest->child; c != nullptr; c = c->sibling) c->parent = rest;
    std::memset(node->text + k, 0, static_cast<std::size_t>(kNodeChars + 1 - k));
    node->child = rest;
    node->entries = nullptr;
}

// The node of the insertable lexicon where word ends exactly, or nullptr.
const CharTreeNode* FindNode(const Lexicon* lex, std::string_view word) {
    const CharTreeNode* node = lex->root;
    // k counts the characters of node already matched; a child is searched only once the node's
    // text is used up.
    int32_t k = 0;
    for (char ch : word) {
        const auto c = static_cast<uint8_t>(ch);
        if (k < TextLen(node)) {
            if (static_cast<uint8_t>(node->text[k]) != c) return nullptr;
            ++k;
            continue;
        }
        const CharTreeNode* kid = node->child;
        while (kid != nullptr && First(kid) < c) kid = kid->sibling;
        if (kid == nullptr || First(kid) != c) return nullptr;
        node = kid;
        k = 1;
    }
    // A word that ends inside a node's text is only a prefix of stored words and has no node of
    // its own.
    return k == TextLen(node) ? node : nullptr;
}

void FreeEntries(InstanceContext* ctx, MIRTMem::MemKind memKind, LexEntry* e) {
    while (e != nullptr) {
        // The link is read before the record that holds it is freed.
        LexEntry* next = e->next;
        FreeRecord(ctx, memKind, e);
        e = next;
    }
}

void FreeTree(InstanceContext* ctx, MIRTMem::MemKind memKind, CharTreeNode* node) {
    // Siblings iteratively, children recursively: the depth is bounded by the word length.
    while (node != nullptr) {
        CharTreeNode* next = node->sibling;
        FreeTree(ctx, memKind, node->child);
        FreeEntries(ctx, memKind, node->entries);
        FreeRecord(ctx, memKind, node);
        node = next;
    }
}

void ClearEntryPos(LexEntryPos& entryPos) { entryPos = LexEntryPos{}; }

// Copies s into out, cut to outCap; terminated when shorter.
void CopyOut(std::string_view s, char* out, int32_t outCap) {
    if (outCap <= 0) return;
    const std::size_t n = std::min(s.size(), static_cast<std::size_t>(outCap));
    if (n > 0) std::memcpy(out, s.data(), n);
    // With outCap 4, "abc" is followed by a zero, while "abcd" fills the buffer and gets none.
    if (n < static_cast<std::size_t>(outCap)) out[n] = '\0';
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTLex)) return;
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTDynArr::Init(ctx);
    MIRTBinFiles::Init(ctx);
    MIRTKnowlDef::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTLex", &m2_defs::EmptyTermination);
}

void NewLexicon(InstanceContext* ctx, MIRTMem::MemKind memKind, Lexicon*& lexicon) {
    lexicon = NewRecord<Lexicon>(ctx, memKind);
    lexicon->memKind = memKind;
    // The root is made without NewNode, so the count starts at 1 by hand. Its text stays empty,
    // which makes it the node of the empty word.
    lexicon->extBase = -1;
    MIRTDynArr::NewDynArr(ctx, memKind, lexicon->store);
    lexicon->root = NewRecord<CharTreeNode>(ctx, memKind);
    lexicon->nodeCount = 1;
}

// Returns the node where word ends, creating what is missing. If nodes hold at least four
// characters and "cart" is one node, adding "cab" stops at i = 2, k = 2: the node is split into
// "ca" and "rt", and "b" is linked in front of "rt". Adding "car" to "cart" instead splits after
// three characters and returns the shortened node.
CharTreeNode* InsertString(InstanceContext* ctx, Lexicon* lexicon, std::string_view word) {
    if (lexicon->compressed) {
        MIRTOS::WriteStrLn(ctx, "*** attempt to insert string into compressed char tree");
        return nullptr;
    }
    word = UpToZero(word);
    CharTreeNode* node = lexicon->root;
    int32_t k = 0;
    std::size_t i = 0;
    for (; i < word.size(); ++i) {
        const auto c = static_cast<uint8_t>(word[i]);
        if (k < TextLen(node)) {
            if (static_cast<uint8_t>(node->text[k]) != c) break;
            ++k;
            continue;
        }
        CharTreeNode* kid = *ChildLink(node, c);
        if (kid == nullptr || First(kid) != c) break;
        node = kid;
        k = 1;
    }
    // Covers both a mismatch inside the text and a word that ends there; either way the node must
    // end after the k matched characters before anything is attached to it.
    if (k < TextLen(node)) Split(ctx, lexicon, node, k);
    if (i == word.size()) return node;
    CharTreeNode** link = ChildLink(node, static_cast<uint8_t>(word[i]));
    std::string_view rest = word.substr(i);
    CharTreeNode* made = NewNode(ctx, lexicon, node, rest.substr(0, kNodeChars));
    made->sibling = *link;
    *link = made;
    // What exceeds one node continues as a chain of only children, so no sibling order has to be
    // kept here.
    for (rest.remove_prefix(std::min<std::size_t>(rest.size(), kNodeChars)); !rest.empty();
         rest.remove_prefix(std::min<std::size_t>(rest.size(), kNodeChars))) {
        made->child = NewNode(ctx, lexicon, made, rest.substr(0, kNodeChars));
        made = made->child;
    }
    return made;
}

void InsertEntry(InstanceContext* ctx, Lexicon* lexicon, int32_t int1, int32_t int2, std::string_view word,
                 std::string_view phon) {
    CharTreeNode* node = InsertString(ctx, lexicon, word);
    if (node == nullptr) return;
    auto* e = NewRecord<LexEntry>(ctx, lexicon->memKind);
    e->int1 = int1;
    e->int2 = int2;
    MIRTDynArr::StoreString(ctx, lexicon->store, phon, e->phonPos);
    // New entries go to the front, so lookups give the latest one first; an equal entry is added
    // again, not merged.
    e->next = node->entries;
    node->entries = e;
}

// Removes the word's entries whose int1 matches and counts them. The tree nodes and the phonetic
// strings in the store stay. In dynamic memory, an entry position that points to a removed entry
// must not be used afterwards.
void DeleteEntries(InstanceContext* ctx, Lexicon* lexicon, int32_t int1, std::string_view word, int32_t& count) {
    count = 0;
    if (lexicon == nullptr || lexicon->compressed) return;
    auto* node = const_cast<CharTreeNode*>(FindNode(lexicon, UpToZero(word)));
    if (node == nullptr) return;
    for (LexEntry** link = &node->entries; *link != nullptr;) {
        LexEntry* e = *link;
        if (e->int1 != int1) {
            // The link moves on only past a kept entry; after a removal it already leads to the
            // next one, so neighbouring matches are all caught.
            link = &e->next;
            continue;
        }
        *link = e->next;
        if (Freeable(lexicon->memKind)) FreeRecord(ctx, lexicon->memKind, e);
        ++count;
    }
}

void DisposeLexicon(InstanceContext* ctx, Lexicon*& lexicon) {
    if (lexicon == nullptr) return;
    // Copied first because the lexicon record, freed last, holds it.
    const MIRTMem::MemKind memKind = lexicon->memKind;
    if (!Freeable(memKind)) {
        lexicon = nullptr;
        return;
    }
    if (lexicon->compressed) {
        if (lexicon->bytes != nullptr) {
            MIRTMem::Select(ctx, memKind);
            // For a compressed lexicon nodeCount holds the size of bytes, not a number of nodes.
            MIRTMem::Deallocate(ctx, lexicon->bytes, static_cast<std::size_t>(lexicon->nodeCount));
        }
    } else {
        MIRTDynArr::DisposeDynArr(ctx, lexicon->store);
        FreeTree(ctx, memKind, lexicon->root);
    }
    FreeRecord(ctx, memKind, lexicon);
}

void InitLexPos(InstanceContext*, const Lexicon* lexicon, LexPos& pos) {
    pos = LexPos{lexicon, nullptr, 0, 0};
    if (lexicon == nullptr) return;
    if (lexicon->compressed) {
        // Compressed positions start at offset 1, and packed::Advance moves them from there.
        pos.offset = 1;
    } else {
        pos.node = lexicon->root;
    }
}

void SetNoLexPos(LexPos& pos) { pos.lexicon = nullptr; }

bool IsLexPos(const LexPos& pos) { return pos.lexicon != nullptr; }

bool SameLexPos(const LexPos& a, const LexPos& b) {
    return a.lexicon == b.lexicon && a.node == b.node && a.offset == b.offset;
}

void EntryAtLexPos(InstanceContext* ctx, const LexPos& pos, bool& hasEntry, LexEntryPos& entryPos) {
    ClearEntryPos(entryPos);
    hasEntry = false;
    if (pos.lexicon == nullptr) return;
    if (pos.lexicon->compressed) {
        hasEntry = packed::EntryAt(ctx, pos, entryPos);
        if (!hasEntry) ClearEntryPos(entryPos);
        return;
    }
    // Entries belong to the end of a node's text, so a position inside the text has none.
    if (pos.node == nullptr || pos.k != TextLen(pos.node) || pos.node->entries == nullptr) return;
    // The node is recorded along with the entry so that GetEntryWord can rebuild the word from it.
    entryPos = LexEntryPos{pos.lexicon, pos.node->entries, 0, pos.node, 0};
    hasEntry = true;
}

void AdvanceLexPos(InstanceContext* ctx, char ch, LexPos& pos, bool& found, bool& hasEntry, LexEntryPos& entryPos) {
    found = false;
    hasEntry = false;
    ClearEntryPos(entryPos);
    if (pos.lexicon == nullptr) return;
    // The step is tried on a copy: when no stored word continues with ch, pos stays where it was
    // and the caller can try another character.
    LexPos next = pos;
    if (pos.lexicon->compressed) {
        found = packed::Advance(ctx, ch, next);
    } else if (pos.node != nullptr) {
        const auto c = static_cast<uint8_t>(ch);
        if (pos.k < TextLen(pos.node)) {
            found = static_cast<uint8_t>(pos.node->text[pos.k]) == c;
            ++next.k;
        } else {
            const CharTreeNode* kid = pos.node->child;
            while (kid != nullptr && First(kid) < c) kid = kid->sibling;
            found = kid != nullptr && First(kid) == c;
            next.node = kid;
            next.k = 1;
        }
    }
    if (!found) return;
    pos = next;
    EntryAtLexPos(ctx, pos, hasEntry, entryPos);
}

void LookupWord(InstanceContext* ctx, const Lexicon* lexicon, std::string_view word, bool& hasEntry,
                LexEntryPos& entryPos) {
    hasEntry = false;
    ClearEntryPos(entryPos);
    if (lexicon == nullptr) return;
    LexPos pos;
    InitLexPos(ctx, lexicon, pos);
    bool found = false;
    for (char ch : UpToZero(word)) {
        AdvanceLexPos(ctx, ch, pos, found, hasEntry, entryPos);
        if (!found) {
            hasEntry = false;
            ClearEntryPos(entryPos);
            return;
        }
    }
    // Needed for the empty word, for which the loop never runs and the start position itself is
    // examined.
    EntryAtLexPos(ctx, pos, hasEntry, entryPos);
}

void NextEntry(InstanceContext* ctx, LexEntryPos& entryPos) {
    if (entryPos.lexicon == nullptr) return;
    if (entryPos.lexicon->compressed) {
        if (!packed::Next(ctx, entryPos)) entryPos.lexicon = nullptr;
        return;
    }
    entryPos.entry = entryPos.entry != nullptr ? entryPos.entry->next : nullptr;
    // Clearing the lexicon marks the end of the list, and a further call then returns at once.
    if (entryPos.entry == nullptr) entryPos.lexicon = nullptr;
}

void GetEntryInts(InstanceContext* ctx, const LexEntryPos& entryPos, int32_t& int1, int32_t& int2) {
    int1 = 0;
    int2 = 0;
    if (entryPos.lexicon == nullptr) return;
    if (entryPos.lexicon->compressed) {
        // Both values are reset on failure, so a partly read pair never reaches the caller.
        if (!packed::Ints(ctx, entryPos, int1, int2)) int1 = int2 = 0;
    } else if (entryPos.entry != nullptr) {
        int1 = entryPos.entry->int1;
        int2 = entryPos.entry->int2;
    }
}

void GetEntryPhonString(InstanceContext* ctx, const LexEntryPos& entryPos, MIRTBinFiles::BinFile* extFile,
                        char* phon, int32_t phonCap) {
    if (phonCap > 0) phon[0] = '\0';
    if (entryPos.lexicon == nullptr) return;
    if (entryPos.lexicon->compressed) {
        // Only compressed lexicons use extFile; insertable ones keep their strings in the store.
        CopyOut(packed::Phon(ctx, entryPos, extFile), phon, phonCap);
    } else if (entryPos.entry != nullptr) {
        MIRTDynArr::RecallString(ctx, entryPos.lexicon->store, entryPos.entry->phonPos, phon, phonCap);
    }
}

void GetEntryWord(InstanceContext* ctx, const LexEntryPos& entryPos, char* word, int32_t wordCap) {
    if (wordCap > 0) word[0] = '\0';
    if (entryPos.lexicon == nullptr) return;
    if (entryPos.lexicon->compressed) {
        CopyOut(packed::Word(ctx, entryPos), word, wordCap);
        return;
    }
    // The climb from the entry's node to the root meets the characters last to first: nodes "ca"
    // and "b" give "bac", which is turned round to "cab" before copying.
    std::string reversed;
    for (const CharTreeNode* node = entryPos.node; node != nullptr; node = node->parent) {
        for (int32_t i = TextLen(node) - 1; i >= 0; --i) reversed.push_back(node->text[i]);
    }
    CopyOut(std::string(reversed.rbegin(), reversed.rend()), word, wordCap);
}

}  // namespace mirt::MIRTLex
