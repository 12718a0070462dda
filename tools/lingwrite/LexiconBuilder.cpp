/*
 * Builds character-tree lexicons, packs them into bytes and writes tables of phone strings kept
 * outside the lexicon. EncodeLexicon flattens the tree into a vector, settles the byte offset of
 * each node, then emits the nodes at exactly those offsets. If the strings are not inline, it
 * reports each with its position. MakeCompressedLexicon wraps packed bytes in a lexicon record,
 * and WritePhonStringFile puts the output of EncodePhonStrings behind a file header.
 */
#include "tools/lingwrite/LexiconBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTDynArr.h"

namespace mirt::lingwrite {
namespace {

namespace BF = MIRTBinFiles;
using MIRTLex::CharTreeNode;
using MIRTLex::LexEntry;

// A node of the tree in output order.
struct Flat {
    std::string text;
    // The links are indices into the node vector, not pointers, because the vector moves as it
    // grows; -1 means none.
    int32_t parent = -1;
    int32_t child = -1;
    int32_t sibling = -1;
    std::vector<uint8_t> entries;   // encoded entry list (with its terminating 0), empty when none
    std::vector<int32_t> keyOffsets; // per entry: offset of its key inside entries
    std::vector<std::string> phons;
    // Holds for the whole node: one entry with an int2 other than 1 makes all its entries write
    // theirs.
    bool hasInt2 = false;
    // Bytes allotted to the three distances.
    int32_t sibLen = 1;
    int32_t parLen = 1;
    int32_t childLen = 1;
};

// Each byte carries 7 bits, so 127 takes one byte, 128 takes two and 32 bits take at most five.
int32_t CardLen(uint32_t v) {
    uint8_t bytes[5];
    return BF::EncodeCard(v, bytes);
}

// v in base 128 on exactly len bytes (leading groups of 0 where it is shorter).
void PutCard(std::vector<uint8_t>& out, uint32_t v, int32_t len) {
    uint8_t bytes[5];
    const int32_t n = BF::EncodeCard(v, bytes);
    // Value 5 on three bytes becomes 0x80, 0x80, 0x05. A value that needs more than len bytes is
    // written in full, so len = 1 means no padding.
    for (int32_t i = n; i < len; ++i) out.push_back(0x80);
    out.insert(out.end(), bytes, bytes + n);
}

std::string Text(const CharTreeNode* node) { return std::string(View(node->text, MIRTLex::kNodeChars)); }

std::string Phon(InstanceContext* ctx, const MIRTLex::Lexicon* src, const LexEntry* e) {
    char buf[1024];
    MIRTDynArr::RecallString(ctx, src->store, e->phonPos, buf, sizeof buf);
    return std::string(View(buf, sizeof buf));
}

void EncodeEntries(InstanceContext* ctx, const MIRTLex::Lexicon* src, const CharTreeNode* node, bool inlineStrings,
                   Flat& f) {
    // Leaves f.entries empty, without even the terminator; EncodeLexicon takes this to mean that
    // the node has no entries.
    if (node->entries == nullptr) return;
    for (const LexEntry* e = node->entries; e != nullptr; e = e->next) {
        // An int1 of 0 would read as the terminator of the entry list. This pass must finish
        // before any byte is written, since a later entry can still set hasInt2 for the first one.
        if (e->int1 < 1 || e->int2 < 0) throw std::invalid_argument("entry integers cannot be encoded");
        f.hasInt2 = f.hasInt2 || e->int2 != 1;
    }
    for (const LexEntry* e = node->entries; e != nullptr; e = e->next) {
        PutCard(f.entries, static_cast<uint32_t>(e->int1), 1);
        if (f.hasInt2) PutCard(f.entries, static_cast<uint32_t>(e->int2), 1);
        // Marks where the string begins or, with external strings, the position reported in its
        // place. An entry with int1 3, int2 1 and the inline string "ab" gives 3, 'a', 'b', 0, and
        // the list then ends with another 0.
        f.keyOffsets.push_back(static_cast<int32_t>(f.entries.size()));
        f.phons.push_back(Phon(ctx, src, e));
        if (inlineStrings) {
            f.entries.insert(f.entries.end(), f.phons.back().begin(), f.phons.back().end());
            f.entries.push_back(0);
        }
    }
    f.entries.push_back(0);
}

// Puts a node before its children and each child's subtree before the next sibling. Child and
// sibling therefore lie ahead and the parent behind, which keeps all three distances from being
// negative.
int32_t Flatten(InstanceContext* ctx, const MIRTLex::Lexicon* src, const CharTreeNode* node, int32_t parent,
                bool inlineStrings, std::vector<Flat>& out) {
    const auto index = static_cast<int32_t>(out.size());
    out.emplace_back();
    out.back().text = Text(node);
    out.back().parent = parent;
    EncodeEntries(ctx, src, node, inlineStrings, out.back());
    int32_t previous = -1;
    for (const CharTreeNode* kid = node->child; kid != nullptr; kid = kid->sibling) {
        const int32_t k = Flatten(ctx, src, kid, index, inlineStrings, out);
        if (previous < 0) {
            // Indexed anew because the recursive call may have moved the vector; a reference taken
            // before it would dangle.
            out[static_cast<std::size_t>(index)].child = k;
        } else {
            out[static_cast<std::size_t>(previous)].sibling = k;
        }
        previous = k;
    }
    return index;
}

void PutOffsetInt32(std::vector<uint8_t>& out, int32_t v) {
    // Adds 2^31 and stores the low byte first: 1 becomes 01 00 00 80 and -1 becomes FF FF FF 7F.
    const uint32_t u = static_cast<uint32_t>(v) + 0x80000000u;
    for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Overwrites four bytes that were reserved earlier, for a value known only later.
void SetOffsetInt32(std::vector<uint8_t>& out, std::size_t at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v) + 0x80000000u;
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

MIRTLex::Lexicon* BuildLexicon(InstanceContext* ctx, const std::vector<LexWord>& words, MIRTMem::MemKind memKind) {
    MIRTLex::Init(ctx);
    MIRTLex::Lexicon* lex = nullptr;
    MIRTLex::NewLexicon(ctx, memKind, lex);
    for (const LexWord& w : words) MIRTLex::InsertEntry(ctx, lex, w.int1, w.int2, w.word, w.phon);
    return lex;
}

PackedLexicon EncodeLexicon(InstanceContext* ctx, const MIRTLex::Lexicon* src, bool hasParents, bool inlineStrings) {
    std::vector<Flat> nodes;
    Flatten(ctx, src, src->root, -1, inlineStrings, nodes);
    std::vector<int64_t> off(nodes.size());
    // Distances depend on offsets and offsets on the bytes the distances take:
    // grow the allotted lengths until they all suffice (numbers are padded).
    for (bool changed = true; changed;) {
        // Byte 0 is a filler, so the root starts at 1. The sizes summed here must match the bytes
        // emitted below, or the distances would point to wrong places.
        int64_t pos = 1;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const Flat& f = nodes[i];
            off[i] = pos;
            pos += 1 + static_cast<int64_t>(f.text.size()) + static_cast<int64_t>(f.entries.size());
            if (f.sibling >= 0) pos += f.sibLen;
            if (hasParents) pos += f.parLen;
            if (f.child >= 0) pos += f.childLen;
        }
        changed = false;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            Flat& f = nodes[i];
            int64_t after = off[i] + 1 + static_cast<int64_t>(f.text.size());
            // Lengths only grow and stop at five bytes, so the loop ends. A sibling 130 bytes
            // ahead needs two bytes; that moves the later nodes by one and may lengthen other
            // distances, hence another round.
            auto grow = [&](int32_t& len, int64_t distance) {
                const int32_t need = CardLen(static_cast<uint32_t>(distance));
                if (need > len) {
                    len = need;
                    changed = true;
                }
            };
            if (f.sibling >= 0) {
                after += f.sibLen;
                // Sibling and child distances count from the end of their own number, the parent
                // distance from node start to node start. The root writes 0 for its parent.
                grow(f.sibLen, off[static_cast<std::size_t>(f.sibling)] - after);
            }
            if (hasParents) {
                after += f.parLen;
                grow(f.parLen, f.parent >= 0 ? off[i] - off[static_cast<std::size_t>(f.parent)] : 0);
            }
            if (f.child >= 0) {
                after += f.childLen;
                grow(f.childLen, off[static_cast<std::size_t>(f.child)] - after);
            }
        }
    }
    PackedLexicon out;
    out.bytes.push_back(0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Flat& f = nodes[i];
        // The text length shares this byte with flags from 0x04 up, so it can be at most 3. Two
        // characters with a child and entries give 2 + 8 + 16 = 0x1A.
        uint8_t b = static_cast<uint8_t>(f.text.size());
        if (f.sibling >= 0) b |= 0x04;
        if (f.child >= 0) b |= 0x08;
        if (!f.entries.empty()) b |= 0x10;
        if (f.hasInt2) b |= 0x20;
        out.bytes.push_back(b);
        out.bytes.insert(out.bytes.end(), f.text.begin(), f.text.end());
        if (f.sibling >= 0) {
            // The number is not written yet, so its padded length is added to get the same
            // reference point as in the layout rounds.
            const int64_t after = static_cast<int64_t>(out.bytes.size()) + f.sibLen;
            PutCard(out.bytes, static_cast<uint32_t>(off[static_cast<std::size_t>(f.sibling)] - after), f.sibLen);
        }
        if (hasParents) {
            const int64_t d = f.parent >= 0 ? off[i] - off[static_cast<std::size_t>(f.parent)] : 0;
            PutCard(out.bytes, static_cast<uint32_t>(d), f.parLen);
        }
        if (f.child >= 0) {
            const int64_t after = static_cast<int64_t>(out.bytes.size()) + f.childLen;
            PutCard(out.bytes, static_cast<uint32_t>(off[static_cast<std::size_t>(f.child)] - after), f.childLen);
        }
        const auto entriesAt = static_cast<int32_t>(out.bytes.size());
        out.bytes.insert(out.bytes.end(), f.entries.begin(), f.entries.end());
        if (!inlineStrings) {
            for (std::size_t e = 0; e < f.keyOffsets.size(); ++e) {
                // Turns the offset within the entry list into a position in the whole byte block:
                // a list at 40 with key offset 1 gives 41.
                out.strings.push_back({entriesAt + f.keyOffsets[e], f.phons[e]});
            }
        }
    }
    return out;
}

MIRTLex::Lexicon* MakeCompressedLexicon(InstanceContext* ctx, const std::vector<uint8_t>& bytes, bool hasParents,
                                        int32_t extBase, MIRTMem::MemKind memKind) {
    MIRTLex::Init(ctx);
    auto* lex = MIRTMem::NewRecord<MIRTLex::Lexicon>(ctx, memKind);
    lex->memKind = memKind;
    lex->compressed = true;
    lex->hasParents = hasParents;
    // In a compressed lexicon this field holds the number of bytes, not of nodes.
    lex->nodeCount = static_cast<int32_t>(bytes.size());
    lex->extBase = extBase;
    if (!bytes.empty()) {
        MIRTMem::Select(ctx, memKind);
        MIRTMem::Allocate(ctx, lex->bytes, bytes.size());
        std::memcpy(lex->bytes, bytes.data(), bytes.size());
    }
    return lex;
}

// Each table is a flag, a chain count, the chain heads and then the chains. Heads and bases
// include base, so they are positions in the final file: with base 100, a first table of one chain
// starts at 100 and its chain at 112.
std::vector<uint8_t> EncodePhonStrings(const std::vector<ExtTable>& tables, int32_t base, std::vector<int32_t>& bases) {
    std::vector<uint8_t> out;
    bases.clear();
    for (const ExtTable& t : tables) {
        bases.push_back(base + static_cast<int32_t>(out.size()));
        PutOffsetInt32(out, t.flag);
        PutOffsetInt32(out, t.chains);
        const std::size_t heads = out.size();
        const int32_t chains = std::max(t.chains, 0);
        out.resize(out.size() + 4 * static_cast<std::size_t>(chains));
        for (int32_t c = 0; c < chains; ++c) {
            SetOffsetInt32(out, heads + 4 * static_cast<std::size_t>(c), base + static_cast<int32_t>(out.size()));
            for (const ExtString& s : t.strings) {
                // A nonzero flag puts every string in chain 0 and leaves the other chains with
                // just their end mark. Otherwise key 7 with four chains goes to chain 3. The loop
                // runs only for a positive count, so the division is by at least 1.
                const int32_t chain = t.flag != 0 ? 0 : s.key % t.chains;
                if (chain != c) continue;
                PutOffsetInt32(out, s.key);
                PutOffsetInt32(out, static_cast<int32_t>(s.phon.size()));
                for (std::size_t i = 0; i < s.phon.size(); ++i) {
                    // Each byte is shifted by an amount that depends on its position in the
                    // string; the sum wraps at 256.
                    out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(s.phon[i]) +
                                                       MIRTLex::ExtByteOffset(static_cast<int32_t>(i))));
                }
            }
            // -1 stands where the next key would be and ends the chain, so it cannot serve as a
            // key.
            PutOffsetInt32(out, -1);
        }
    }
    return out;
}

// The header is created first because it yields dataOffset, which the encoded positions need as
// their base. An empty result means failure, or that there were no tables.
std::vector<int32_t> WritePhonStringFile(InstanceContext* ctx, const std::string& name,
                                         const std::vector<ExtTable>& tables) {
    BF::Init(ctx);
    BF::HeaderTable fields{};
    BF::ClearHeaderFields(ctx, fields);
    BF::SetDefaultHeaderFields(ctx, "PHS", fields, BF::kCheckNone);
    BF::BinFile* f = nullptr;
    int32_t dataOffset = 0;
    BF::CreateBinFile(ctx, f, name, fields, BF::kNoCompression, dataOffset);
    if (f == nullptr) return {};
    std::vector<int32_t> bases;
    std::vector<uint8_t> data = EncodePhonStrings(tables, dataOffset, bases);
    auto n = static_cast<int32_t>(data.size());
    const bool written = BF::WriteBytes(ctx, f, data.data(), n);
    // Closes before the result is tested, so the file is closed after a failed write too.
    BF::Close(ctx, f);
    if (!written || !BF::Succeeded(ctx)) return {};
    return bases;
}

}  // namespace mirt::lingwrite
