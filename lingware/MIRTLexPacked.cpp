/*
 * Answers the queries on a compressed lexicon by decoding just the nodes and entries a query
 * passes through. Reader turns bytes into Node and Entry values, checking bounds before it follows
 * a number or distance, and the query functions work on those values. Advance moves a position
 * through the tree, EntryAt turns a finished position into an entry position, and Next, Ints, Phon
 * and Word start from the latter. Nothing decoded is kept between calls: an entry position holds
 * two offsets, and its node is read again because the node's flags decide how the entry is laid
 * out.
 */
#include "lingware/MIRTLexPacked.h"

#include <algorithm>
#include <limits>

#include "runtime/MIRTOS.h"

namespace mirt::MIRTLex::packed {
namespace {

constexpr int32_t kCorrupt = -302;
constexpr int32_t kRootOffset = 1;

// Node byte bits.
constexpr uint8_t kCharCountMask = 0x03;
constexpr uint8_t kHasSibling = 0x04;
constexpr uint8_t kHasChild = 0x08;
constexpr uint8_t kHasEntries = 0x10;
constexpr uint8_t kHasInt2 = 0x20;

// A node as read from the array; offsets of 0 mean "none".
struct Node {
    uint8_t flags = 0;
    int32_t n = 0;
    int32_t chars = 0;
    int32_t sibling = 0;
    int32_t parent = 0;
    int32_t child = 0;
    int32_t entries = 0;
};

// One entry as read from the array.
struct Entry {
    int32_t int1 = 0;
    // Keeps the value 1 when the node lacks kHasInt2, as the array then stores no second integer.
    int32_t int2 = 1;
    // For external strings this offset doubles as the search key in the file's table.
    int32_t key = 0;    // the offset just after the integers
    int32_t phon = 0;   // inline string: its offset and length
    int32_t phonLen = 0;
    int32_t next = 0;   // offset of the following entry
};

// Reads within the array of one lexicon; the first fault records -302.
class Reader {
public:
    Reader(InstanceContext* ctx, const Lexicon* lex) : ctx_(ctx), lex_(lex) {}

    // Returns FALSE so that a failing check can record the error and leave in one statement.
    bool Corrupt() {
        MIRTOS::RaiseError(ctx_, kCorrupt, "corrupted binary file (compressed lexicon)");
        return false;
    }
    // Takes 64 bits so that a sum of an offset and a decoded distance cannot wrap before it is
    // compared.
    bool InArray(int64_t offset) const {
        return lex_->bytes != nullptr && offset >= kRootOffset && offset < lex_->nodeCount;
    }
    // Has no check of its own; the caller must have passed offset through InArray.
    uint8_t At(int32_t offset) const { return lex_->bytes[offset]; }

    // A base-128 number at pos (most significant group first); pos := just after it.
    bool Number(int32_t& pos, int32_t& value) {
        // A set high bit means another byte follows. Bytes 0x82 0x05 give 2 * 128 + 5 = 261. At
        // most five bytes are taken, and the range test after each one keeps the result within
        // int32_t.
        int64_t v = 0;
        for (int32_t i = 0; i < 5; ++i, ++pos) {
            if (!InArray(pos)) return Corrupt();
            const uint8_t b = At(pos);
            v = v * 128 + (b & 0x7F);
            if (v > std::numeric_limits<int32_t>::max()) return Corrupt();
            if (b < 128) {
                ++pos;
                value = static_cast<int32_t>(v);
                return true;
            }
        }
        return Corrupt();
    }
    // A forward distance read at pos, giving the offset it leads to.
    bool Forward(int32_t& pos, int32_t& target) {
        int32_t d = 0;
        if (!Number(pos, d)) return false;
        // The distance counts from the byte after the number: a one-byte distance of 5 at offset
        // 10 leads to 16. A target therefore lies beyond the start of its node, which keeps
        // corrupt links from forming a cycle.
        const int64_t t = static_cast<int64_t>(d) + pos;
        if (!InArray(t)) return Corrupt();
        target = static_cast<int32_t>(t);
        return true;
    }

    // Fields follow the flag byte in a fixed order: text, sibling distance, parent distance, child
    // distance, entries. Each optional one shifts those after it, so they must be read in this
    // order. The parent distance has no flag bit, since hasParents decides it for the whole
    // lexicon.
    bool ReadNode(int32_t p, Node& node) {
        if (!InArray(p)) return Corrupt();
        node = Node{};
        node.flags = At(p);
        node.n = node.flags & kCharCountMask;
        node.chars = p + 1;
        int32_t pos = p + 1 + node.n;
        if (node.n > 0 && !InArray(pos - 1)) return Corrupt();
        if ((node.flags & kHasSibling) != 0 && !Forward(pos, node.sibling)) return false;
        if (lex_->hasParents) {
            int32_t d = 0;
            if (!Number(pos, d)) return false;
            // The root stores a parent distance too, which is read to get past it but not used;
            // its parent stays 0.
            if (p != kRootOffset) {
                if (d < 1 || !InArray(static_cast<int64_t>(p) - d)) return Corrupt();
                node.parent = p - d;
            }
        }
        if ((node.flags & kHasChild) != 0 && !Forward(pos, node.child)) return false;
        if ((node.flags & kHasEntries) != 0) {
            if (!InArray(pos)) return Corrupt();
            node.entries = pos;
        }
        return true;
    }

    // The entry at pos of a node with flags; FALSE at the end of the list or on corruption.
    bool ReadEntry(uint8_t flags, int32_t pos, Entry& e) {
        e = Entry{};
        // An int1 of 0 closes the list, so this FALSE is a normal end and records no error.
        if (!Number(pos, e.int1) || e.int1 == 0) return false;
        if ((flags & kHasInt2) != 0 && !Number(pos, e.int2)) return false;
        e.key = pos;
        // Inline strings end with a zero byte, which is skipped but not counted in phonLen. With
        // external strings the next entry starts right after the integers.
        if (lex_->extBase < 0) {
            const int32_t start = pos;
            while (InArray(pos) && At(pos) != 0) ++pos;
            if (!InArray(pos)) return Corrupt();
            e.phon = start;
            e.phonLen = pos - start;
            ++pos;
        }
        e.next = pos;
        return true;
    }

private:
    InstanceContext* ctx_;
    const Lexicon* lex_;
};

// Reads the external string of key from the table at extBase of f.
std::string ExternalString(InstanceContext* ctx, MIRTBinFiles::BinFile* f, int32_t extBase, int32_t key) {
    namespace BF = MIRTBinFiles;
    if (f == nullptr) {
        MIRTOS::WriteStrLn(ctx, "*** external phon string file not open");
        return {};
    }
    int32_t flag = 0;
    int32_t chains = 0;
    BF::SetPos(ctx, f, extBase);
    BF::ReadOffsetInt32(ctx, f, flag);
    BF::ReadOffsetInt32(ctx, f, chains);
    if (!BF::Succeeded(ctx)) return {};
    if (chains <= 0) {
        MIRTOS::RaiseError(ctx, kCorrupt, "corrupted binary file (phonetic string table)");
        return {};
    }
    // A nonzero flag puts all strings in chain 0. Otherwise the key picks the chain: with extBase
    // 100, 10 chains and key 37 it is chain 7, whose head is read at 100 + 8 + 28 = 136.
    const int32_t chain = flag != 0 ? 0 : key % chains;
    const int64_t headPos = static_cast<int64_t>(extBase) + 8 + 4 * static_cast<int64_t>(chain);
    if (headPos > std::numeric_limits<int32_t>::max()) {
        MIRTOS::RaiseError(ctx, kCorrupt, "corrupted binary file (phonetic string table)");
        return {};
    }
    int32_t head = 0;
    BF::SetPos(ctx, f, static_cast<int32_t>(headPos));
    BF::ReadOffsetInt32(ctx, f, head);
    if (!BF::Succeeded(ctx)) return {};
    BF::SetPos(ctx, f, head);
    uint8_t buf[kMaxExtString];
    while (BF::Succeeded(ctx)) {
        int32_t k = 0;
        int32_t len = 0;
        BF::ReadOffsetInt32(ctx, f, k);
        if (!BF::Succeeded(ctx) || k == -1) break;
        BF::ReadOffsetInt32(ctx, f, len);
        if (!BF::Succeeded(ctx)) break;
        if (len < 0 || len > kMaxExtString) {
            MIRTOS::RaiseError(ctx, kCorrupt, "corrupted binary file (string too long)");
            break;
        }
        // The bytes are read even when the key differs, because the next record of the chain
        // starts right behind them.
        BF::ReadBytesExact(ctx, f, buf, len);
        if (!BF::Succeeded(ctx)) break;
        if (k != key) continue;
        std::string s(static_cast<std::size_t>(len), '\0');
        // Undoes the offset by position, modulo 256: 43 is taken from byte 0, 60 from byte 1, 77
        // from byte 2.
        for (int32_t i = 0; i < len; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(buf[i] - ExtByteOffset(i));
        return s;
    }
    return {};
}

}  // namespace

bool Advance(InstanceContext* ctx, char ch, LexPos& pos) {
    Reader r(ctx, pos.lexicon);
    Node node;
    if (!r.ReadNode(pos.offset, node)) return false;
    const auto c = static_cast<uint8_t>(ch);
    // Inside a node's text just one continuation exists; children come into play once the whole
    // text is matched.
    if (pos.k < node.n) {
        if (r.At(node.chars + pos.k) != c) return false;
        ++pos.k;
        return true;
    }
    for (int32_t p = node.child; p != 0;) {
        Node kid;
        if (!r.ReadNode(p, kid)) return false;
        if (kid.n == 0) return r.Corrupt();  // only the root has an empty text
        const uint8_t first = r.At(kid.chars);
        if (first == c) {
            pos.offset = p;
            pos.k = 1;
            return true;
        }
        // Siblings are sorted by unsigned first byte, so a larger one proves that ch is absent.
        if (first > c) return false;
        p = kid.sibling;
    }
    return false;
}

bool EntryAt(InstanceContext* ctx, const LexPos& pos, LexEntryPos& entryPos) {
    Reader r(ctx, pos.lexicon);
    Node node;
    Entry e;
    // A position in the middle of a node's text is a prefix but not the end of a stored word.
    if (!r.ReadNode(pos.offset, node) || pos.k != node.n || node.entries == 0) return false;
    if (!r.ReadEntry(node.flags, node.entries, e)) return false;
    entryPos = LexEntryPos{pos.lexicon, nullptr, node.entries, nullptr, pos.offset};
    return true;
}

bool Next(InstanceContext* ctx, LexEntryPos& entryPos) {
    Reader r(ctx, entryPos.lexicon);
    Node node;
    Entry e;
    Entry following;
    // The current entry is decoded again to learn where it ends. On FALSE entryPos is left
    // unchanged.
    if (!r.ReadNode(entryPos.nodeOffset, node) || !r.ReadEntry(node.flags, entryPos.entryOffset, e)) return false;
    if (!r.ReadEntry(node.flags, e.next, following)) return false;
    entryPos.entryOffset = e.next;
    return true;
}

bool Ints(InstanceContext* ctx, const LexEntryPos& entryPos, int32_t& int1, int32_t& int2) {
    Reader r(ctx, entryPos.lexicon);
    Node node;
    Entry e;
    if (!r.ReadNode(entryPos.nodeOffset, node) || !r.ReadEntry(node.flags, entryPos.entryOffset, e)) return false;
    int1 = e.int1;
    int2 = e.int2;
    return true;
}

std::string Phon(InstanceContext* ctx, const LexEntryPos& entryPos, MIRTBinFiles::BinFile* extFile) {
    const Lexicon* lex = entryPos.lexicon;
    Reader r(ctx, lex);
    Node node;
    Entry e;
    if (!r.ReadNode(entryPos.nodeOffset, node) || !r.ReadEntry(node.flags, entryPos.entryOffset, e)) return {};
    if (lex->extBase >= 0) return ExternalString(ctx, extFile, lex->extBase, e.key);
    return std::string(reinterpret_cast<const char*>(lex->bytes) + e.phon, static_cast<std::size_t>(e.phonLen));
}

std::string Word(InstanceContext* ctx, const LexEntryPos& entryPos) {
    if (!entryPos.lexicon->hasParents) return {};
    Reader r(ctx, entryPos.lexicon);
    std::string reversed;
    // Parent distances are at least 1, so the walk ends at the root.
    for (int32_t p = entryPos.nodeOffset; p != 0;) {
        Node node;
        if (!r.ReadNode(p, node)) return {};
        // Text is gathered backwards while climbing: node "c" below node "ab" yields "cba", which
        // is turned round at the end.
        for (int32_t i = node.n - 1; i >= 0; --i) reversed.push_back(static_cast<char>(r.At(node.chars + i)));
        p = node.parent;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace mirt::MIRTLex::packed
