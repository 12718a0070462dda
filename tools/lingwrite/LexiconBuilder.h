// Lexicons for tests: insertable lexicons built word by word, an encoder of
// the compressed byte layout, and a writer of external phonetic-string files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lingware/MIRTLex.h"

namespace mirt::lingwrite {

struct LexWord {
    std::string word;
    int32_t int1 = 1;
    int32_t int2 = 1;
    std::string phon;
};

// An insertable lexicon holding the words, inserted in the order given.
MIRTLex::Lexicon* BuildLexicon(InstanceContext* ctx, const std::vector<LexWord>& words,
                               MIRTMem::MemKind memKind = MIRTMem::MemKind::dynamic);

// A phonetic string of the external file and the key it is found under.
struct ExtString {
    int32_t key;
    std::string phon;
};

struct PackedLexicon {
    std::vector<uint8_t> bytes;        // the tree; byte 0 is unused
    std::vector<ExtString> strings;    // without inline strings: every entry's key and string
};

// The compressed layout of an insertable lexicon: nodes in depth-first order,
// entries as stored (int1 >= 1 and int2 >= 0 required), phonetic strings
// inline or listed for an external file.
PackedLexicon EncodeLexicon(InstanceContext* ctx, const MIRTLex::Lexicon* src, bool hasParents, bool inlineStrings);

// A compressed lexicon record holding a copy of bytes in memKind.
MIRTLex::Lexicon* MakeCompressedLexicon(InstanceContext* ctx, const std::vector<uint8_t>& bytes, bool hasParents,
                                        int32_t extBase, MIRTMem::MemKind memKind = MIRTMem::MemKind::dynamic);

// One table of an external phonetic-string file.
struct ExtTable {
    int32_t flag = 0;     // not 0: everything in chain 0
    int32_t chains = 7;
    std::vector<ExtString> strings;
};

// The data part of a phonetic-string file whose first byte lies at file
// position base: the tables one after another; bases receives each table's position.
std::vector<uint8_t> EncodePhonStrings(const std::vector<ExtTable>& tables, int32_t base, std::vector<int32_t>& bases);

// Writes a binary data file of type "PHS" holding the tables; returns each
// table's position (empty when the file cannot be written).
std::vector<int32_t> WritePhonStringFile(InstanceContext* ctx, const std::string& name,
                                         const std::vector<ExtTable>& tables);

}  // namespace mirt::lingwrite
