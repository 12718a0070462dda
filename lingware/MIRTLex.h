// Lexicons: words (byte strings in the native character set) mapped to lists
// of entries, each with two integers and a phonetic string. A lexicon is a
// character tree in one of two forms: insertable (linked nodes, built at run
// time) or compressed (one read-only byte array from a lingware file, whose
// phonetic strings may live in an external file). Both answer the same
// queries: whole-word lookup, stepping character by character, entry iteration
// and rebuilding the word of an entry.
//
// Threads: a lexicon belongs to one instance while it is changed; queries only
// read it, so a finished lexicon may be read by several instances at once
// (reading external phonetic strings moves the given file, which must be the
// caller's own). Positions are plain values (trivially copyable) that point
// into the lexicon and stay valid until it is changed or disposed of.
//
// A compressed array is checked before every read: corrupt data records -302
// and the query answers "not found".
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTDynArrDef.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTLex {

using MIRTDynArrDef::DynArr;

// Characters a node of the insertable form holds.
inline constexpr int32_t kNodeChars = 3;
// Longest phonetic string of the external file.
inline constexpr int32_t kMaxExtString = 256;

// One entry of a word (insertable form); a word's entries are listed newest first.
struct LexEntry {
    LexEntry* next;
    int32_t int1;
    int32_t phonPos;  // position of the phonetic string in the lexicon's store
    int32_t int2;
};

// A node of the insertable form. Children are sorted by their first character
// (as unsigned bytes); no two share one. The root has an empty text.
struct CharTreeNode {
    char text[kNodeChars + 1];  // up to 3 characters, zero-terminated when shorter
    CharTreeNode* parent;
    CharTreeNode* child;
    CharTreeNode* sibling;
    LexEntry* entries;
};

struct Lexicon {
    MIRTMem::MemKind memKind;  // where the lexicon and all its parts live
    bool compressed;
    CharTreeNode* root;  // insertable form
    bool hasParents;     // compressed form: the nodes store parent distances
    int32_t nodeCount;   // insertable: nodes allocated (root included); compressed: bytes of the array
    DynArr* store;       // insertable: string store of the phonetic strings
    uint8_t* bytes;      // compressed: the tree; offset 0 is unused, the root starts at 1
    int32_t extBase;     // compressed: table position in the external file; negative: strings inline
};

// A position in a lexicon's tree: a node (insertable) or node offset
// (compressed), and how many characters of its text are matched.
struct LexPos {
    const Lexicon* lexicon;  // nullptr: no position
    const CharTreeNode* node;
    int32_t offset;
    int32_t k;
};

// The position of an entry and of the node whose word it belongs to.
struct LexEntryPos {
    const Lexicon* lexicon;  // nullptr: no entry
    const LexEntry* entry;   // insertable form
    int32_t entryOffset;     // compressed form: offset of the entry's data
    const CharTreeNode* node;
    int32_t nodeOffset;
};

static_assert(std::is_trivially_copyable_v<LexPos> && std::is_trivially_copyable_v<LexEntryPos>);

// The offset added to byte i of a string in the external phonetic-string file.
constexpr uint8_t ExtByteOffset(int32_t i) { return static_cast<uint8_t>(43 + 17 * static_cast<uint32_t>(i)); }

// Registers "MIRTLex" and initialises MIRTOS, MIRTErr, MIRTMem, MIRTDynArr, MIRTBinFiles and MIRTKnowlDef.
void Init(InstanceContext* ctx);

// --- the insertable form ------------------------------------------------------

// lexicon := a new empty insertable lexicon in memKind.
void NewLexicon(InstanceContext* ctx, MIRTMem::MemKind memKind, Lexicon*& lexicon);
// The node where word ends, made where needed; nullptr (with a message) for a compressed lexicon.
CharTreeNode* InsertString(InstanceContext* ctx, Lexicon* lexicon, std::string_view word);
// Adds an entry (int1, phon, int2) at the head of word's entries; duplicates are not checked.
void InsertEntry(InstanceContext* ctx, Lexicon* lexicon, int32_t int1, int32_t int2, std::string_view word,
                 std::string_view phon);
// Removes every entry of word whose int1 equals int1; count := number removed.
// Cells are given back only in dynamic memory; other kinds are released as a whole.
void DeleteEntries(InstanceContext* ctx, Lexicon* lexicon, int32_t int1, std::string_view word, int32_t& count);
// Frees the lexicon with all its parts (in dynamic memory; a lexicon of another
// kind goes with its memory); lexicon := nullptr. NIL does nothing.
void DisposeLexicon(InstanceContext* ctx, Lexicon*& lexicon);

// --- positions and queries (both forms) -------------------------------------------

// pos := the root of lexicon.
void InitLexPos(InstanceContext* ctx, const Lexicon* lexicon, LexPos& pos);
// pos := no position.
void SetNoLexPos(LexPos& pos);
// TRUE when pos is a position.
bool IsLexPos(const LexPos& pos);
// TRUE for the same lexicon and node (k is not compared).
bool SameLexPos(const LexPos& a, const LexPos& b);
// Moves pos by ch; found: the longer prefix exists (else pos stays); hasEntry and
// entryPos: the first entry of a word that ends exactly there.
void AdvanceLexPos(InstanceContext* ctx, char ch, LexPos& pos, bool& found, bool& hasEntry, LexEntryPos& entryPos);
// The first entry of the word that ends exactly at pos.
void EntryAtLexPos(InstanceContext* ctx, const LexPos& pos, bool& hasEntry, LexEntryPos& entryPos);
// Whole-word lookup (word up to its first zero).
void LookupWord(InstanceContext* ctx, const Lexicon* lexicon, std::string_view word, bool& hasEntry,
                LexEntryPos& entryPos);
// entryPos := the next entry of the same word; no entry (lexicon nullptr) after the last.
void NextEntry(InstanceContext* ctx, LexEntryPos& entryPos);
// The two integers of an entry (both 0 for no entry).
void GetEntryInts(InstanceContext* ctx, const LexEntryPos& entryPos, int32_t& int1, int32_t& int2);
// The phonetic string of an entry, cut to phonCap; extFile serves a compressed
// lexicon whose strings are external. Empty when nothing is found.
void GetEntryPhonString(InstanceContext* ctx, const LexEntryPos& entryPos, MIRTBinFiles::BinFile* extFile,
                        char* phon, int32_t phonCap);
// The word of an entry, cut to wordCap; empty for a compressed lexicon without parent distances.
void GetEntryWord(InstanceContext* ctx, const LexEntryPos& entryPos, char* word, int32_t wordCap);

}  // namespace mirt::MIRTLex
