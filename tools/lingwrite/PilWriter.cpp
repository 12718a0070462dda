/*
 * Builds a lingware file in memory and reads such files back. The typed calls append encoded
 * values to body_, while New, NewArray and NewShared also tally the object in singles_ or arrays_.
 * Write then puts out the header, the tallies, the shared count and the body, so it has to come
 * after all content calls. Nothing checks the nesting: the order of calls is the layout of the
 * file. LoadPil and ReadPilBytes both open through OpenPil, which expects the header fields that
 * Write starts from.
 */
#include "tools/lingwrite/PilWriter.h"

#include <algorithm>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTPIL.h"
#include "lingware/MIRTPILRead.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTOS.h"
#include "runtime/MIRTMem.h"
#include "tools/lingwrite/MemName.h"

namespace mirt::lingwrite {
namespace {

namespace BF = MIRTBinFiles;

// Cuts the data into pieces of at most 1 MiB because the count passed on is an int32_t: 2500000
// bytes go out as 1048576, 1048576 and 402848. The steps use n, so they do not depend on what
// becomes of moved.
void WriteAll(InstanceContext* ctx, BF::BinFile* f, const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        auto n = static_cast<int32_t>(std::min<std::size_t>(size, 1 << 20));
        int32_t moved = n;
        BF::WriteBytes(ctx, f, p, moved);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

BF::HeaderTable ExpectedPilHeader(InstanceContext* ctx) {
    BF::HeaderTable fields{};
    BF::ClearHeaderFields(ctx, fields);
    BF::SetDefaultHeaderFields(ctx, "PIL", fields, BF::kCheckNone);
    MIRTKnowl::SetLingwareVersionFields(ctx, fields, "0", "0", "");
    return fields;
}

bool OpenPil(InstanceContext* ctx, std::string_view name, ModFiles::NameOrigin origin, int32_t& memSize) {
    BF::HeaderTable fields = ExpectedPilHeader(ctx);
    char fullName[MIRTPIL::kNameLen];
    memSize = 0;
    return MIRTPIL::OpenPIL(ctx, "", name, fields, fullName, sizeof fullName, memSize, origin) == 0;
}

int32_t LoadPil(InstanceContext* ctx, std::string_view name, ModFiles::NameOrigin origin, int32_t memLimit,
                MIRTPIL::KbEntry*& kbArray) {
    kbArray = nullptr;
    return m2_defs::RunExport(ctx, "LoadPil", [&](InstanceContext* c) {
        int32_t memSize = 0;
        if (!OpenPil(c, name, origin, memSize)) return;
        // A file of exactly memLimit still passes. Above it the memory is not fixed, yet control
        // goes on to ReadPIL instead of returning, because the file is already open here.
        if (memSize > memLimit) {
            MIRTOS::RaiseError(c, MIRTErr::kMemory, "lingware file needs too much memory");
        } else {
            MIRTMem::FixMemKindSize(c, MIRTMem::MemKind::permanent, memSize);
        }
        MIRTPIL::ReadPIL(c, kbArray);  // closes the file also after an error
    });
}

int32_t ReadPilBytes(InstanceContext* ctx, const std::string& file, MIRTKnowlDef::KbListNode*& list) {
    // MemName gets the address of this variable, so it is declared outside the lambda and outlives
    // the reading.
    auto length = static_cast<uint32_t>(file.size());
    list = nullptr;
    return m2_defs::RunExport(ctx, "ReadPilBytes", [&](InstanceContext* c) {
        int32_t memSize = 0;
        if (!OpenPil(c, MemName(file.data(), &length, file.size()), ModFiles::NameOrigin::Host, memSize)) return;
        MIRTPIL::KbEntry* kbArray = nullptr;
        MIRTPIL::ReadPIL(c, kbArray);
        MIRTPIL::BuildKbList(c, kbArray, list);
    });
}

void PilWriter::Card(uint32_t v) {
    uint8_t bytes[5];
    // n is the number of bytes this value took, so integers in the body have no fixed width and
    // cannot be patched in place later.
    int32_t n = BF::EncodeCard(v, bytes);
    body_.insert(body_.end(), bytes, bytes + n);
}

// Zigzag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3.
void PilWriter::Int(int32_t n) { Card(BF::ZigzagEncode(n)); }

void PilWriter::Set(uint32_t set) { Card(set); }

void PilWriter::Real(float x) {
    int32_t mant = 0;
    int32_t exp = 0;
    MIRTMath::RealToMantExp(ctx_, x, mant, exp);
    Int(mant);
    Int(exp);
}

void PilWriter::Bool(bool b) { body_.push_back(b ? 1 : 0); }

void PilWriter::String(std::string_view text) {
    // The length goes in front and no terminator follows, so text may contain NUL bytes; an empty
    // text is just the length 0.
    Int(static_cast<int32_t>(text.size()));
    Raw(text);
}

void PilWriter::Raw(std::string_view bytes) { body_.insert(body_.end(), bytes.begin(), bytes.end()); }

void PilWriter::OffsetInt16(int16_t v) {
    // Flipping the sign bit maps -32768..32767 onto 0..65535 in the same order. The two bytes go
    // low first: 0 becomes 00 80 and -1 becomes FF 7F.
    auto u = static_cast<uint16_t>(static_cast<uint16_t>(v) ^ 0x8000u);
    body_.push_back(static_cast<uint8_t>(u & 0xFF));
    body_.push_back(static_cast<uint8_t>(u >> 8));
}

// The type indexes singles_ unchecked, so it must lie in 0 to 98; 0 would also look the same as
// Nil in the body.
void PilWriter::New(int32_t type) {
    Int(type);
    ++singles_[static_cast<std::size_t>(type)];
}

void PilWriter::NewArray(int32_t type, int32_t count) {
    // The negated type tells an array reference from a single one, and the closing 0 says that the
    // object is not shared.
    Int(-type);
    Int(count);
    Int(0);
    arrays_.emplace_back(type, count);
}

// The sign of the third number separates entering from referring: NewShared(7, 3, 10) writes -7,
// 10, -3 and a later BackRef(7, 3, 10) writes -7, 10, 3.
void PilWriter::NewShared(int32_t type, int32_t index, int32_t count) {
    Int(-type);
    Int(count);
    Int(-index);
    arrays_.emplace_back(type, count);
    maxShared_ = std::max(maxShared_, index);
}

// Nothing is tallied here, since the memory of the object was already counted when NewShared
// entered it.
void PilWriter::BackRef(int32_t type, int32_t index, int32_t count) {
    Int(-type);
    Int(count);
    Int(index);
}

namespace {

// Blocks under a three-level index: the root holds level-1 nodes of 64 level-0 nodes of 64 blocks.
template <class Block>
void WriteDynArr(PilWriter& w, int32_t elemKind, int32_t length, Block block) {
    constexpr int32_t kBlock = 512;
    constexpr int32_t kFan = 64;
    // Each level is rounded up: a length of 40000 gives 79 blocks, 2 level-0 nodes and 1 level-1
    // node.
    const int32_t blocks = (length + kBlock - 1) / kBlock;
    const int32_t level0Nodes = (blocks + kFan - 1) / kFan;
    const int32_t level1Nodes = (level0Nodes + kFan - 1) / kFan;
    w.Int(0);
    w.New(12);
    w.Int(elemKind);
    w.Int(length);
    // An empty array has -1 where the root node would begin; a root begins with the 0 that
    // DynArrNode writes.
    if (blocks == 0) {
        w.Int(-1);
        return;
    }
    // Both upper levels carry kind 0 and the lowest nodes carry elemKind. The indices add up to a
    // running block number: with 79 blocks, the second level-0 node starts at block 64 and has
    // min(64, 79 - 64) = 15 children.
    w.DynArrNode(0, level1Nodes, [&](int32_t i1) {
        const int32_t first0 = i1 * kFan;
        w.DynArrNode(0, std::min(kFan, level0Nodes - first0), [&](int32_t i0) {
            const int32_t firstBlock = (first0 + i0) * kFan;
            w.DynArrNode(elemKind, std::min(kFan, blocks - firstBlock), [&](int32_t b) {
                w.Int(0);
                block(firstBlock + b);
            });
        });
    });
}

}  // namespace

void PilWriter::DynArrInts(const std::vector<int32_t>& values) {
    WriteDynArr(*this, 4, static_cast<int32_t>(values.size()), [&](int32_t b) {
        New(10);
        for (std::size_t i = 0; i < 512; ++i) {
            std::size_t k = static_cast<std::size_t>(b) * 512 + i;
            // The last block is filled up with zeros because a block has no count of its own: 513
            // values make two blocks, the second with one value and 511 zeros.
            Int(k < values.size() ? values[k] : 0);
        }
    });
}

void PilWriter::DynArrChars(std::string_view chars) {
    WriteDynArr(*this, 1, static_cast<int32_t>(chars.size()), [&](int32_t b) {
        New(7);
        // Character blocks are not padded, as String records the length of each; substr cuts the
        // last one short.
        String(chars.substr(static_cast<std::size_t>(b) * 512, 512));
    });
}

void PilWriter::DynArrShorts(const std::vector<int16_t>& values) {
    WriteDynArr(*this, 3, static_cast<int32_t>(values.size()), [&](int32_t b) {
        New(9);
        for (std::size_t i = 0; i < 512; ++i) {
            std::size_t k = static_cast<std::size_t>(b) * 512 + i;
            OffsetInt16(k < values.size() ? values[k] : 0);
        }
    });
}

void PilWriter::DynArrPointers(int32_t length) {
    // A block is its reference alone, with no contents after it.
    WriteDynArr(*this, 6, length, [&](int32_t) { New(11); });
}

void PilWriter::Entry(int32_t use, MIRTKnowlDef::KBType type) {
    Int(use);
    Int(static_cast<int32_t>(type));
}

void PilWriter::PkgRef(int32_t pkgType, std::string_view name) {
    New(88);
    Int(pkgType);
    String(name);
}

void PilWriter::VoiceAttrib(std::string_view name, std::string_view code, std::string_view language) {
    New(89);
    String(name);
    String(code);
    String(language);
}

void PilWriter::GenderAge(std::string_view gender, std::string_view age) {
    New(91);
    String(gender);
    String(age);
}

void PilWriter::PkgAttrib(std::string_view name) {
    New(90);
    String(name);
}

void PilWriter::PathList(std::string_view paths) {
    New(94);
    String(paths);
}

void PilWriter::UserDataNames(const std::array<std::string, 4>& names) {
    New(92);
    // The number of names is fixed at four, so no count is written.
    for (const std::string& n : names) String(n);
}

void PilWriter::UserLexCons(const std::vector<UserLexCat>& cats) {
    New(93);
    Int(static_cast<int32_t>(cats.size()));
    for (const UserLexCat& c : cats) {
        String(c.name);
        Int(c.value);
        Bool(c.flag);
        for (const std::string& t : c.texts) String(t);
    }
}

void PilWriter::ExternPhonStr(std::string_view fileName, int32_t value) {
    New(97);
    String(fileName);
    Int(value);
}

// These values stand directly in the entry, without an object reference, and so add nothing to the
// tallies.
void PilWriter::NumParams(int32_t i0, int32_t i1, float r0, float r1) {
    Int(i0);
    Int(i1);
    Real(r0);
    Real(r1);
}

int32_t PilWriter::MemSize() const {
    int64_t total = 0;
    for (int32_t type = 0; type < MIRTPIL::kObjTypes; ++type) {
        int32_t c = singles_[static_cast<std::size_t>(type)];
        // Single objects are rounded up to a cell one by one, whereas an array below is rounded
        // once as a whole and takes at least one element. Counts can be changed through
        // SingleCounts, so anything not above zero is skipped.
        if (c > 0) total += int64_t{c} * MIRTMem::AlignedCellSize(ctx_, MIRTPIL::PILObjTypeSize(ctx_, type));
    }
    for (const auto& [type, count] : arrays_) {
        total += MIRTMem::AlignedCellSize(ctx_, std::max(count, 1) * MIRTPIL::PILObjTypeSize(ctx_, type));
    }
    return static_cast<int32_t>(total);
}

bool PilWriter::Write(std::string_view name, const PilOptions& options, ModFiles::NameOrigin origin) const {
    BF::HeaderTable fields = ExpectedPilHeader(ctx_);
    // Set after the expected fields so that the options replace them; an empty majVers or subRev
    // leaves the field as ExpectedPilHeader made it.
    BF::SetHeaderField(ctx_, fields, BF::kFieldFileType, "FILETYPE", options.fileType, BF::kCheckEqual);
    if (!options.majVers.empty()) {
        BF::SetHeaderField(ctx_, fields, MIRTKnowl::kFieldMajVers, "MAJVERS", options.majVers, BF::kCheckEqual);
    }
    if (!options.subRev.empty()) {
        BF::SetHeaderField(ctx_, fields, MIRTKnowl::kFieldSubRev, "SUBREV", options.subRev, BF::kCheckNotAbove);
    }
    BF::BinFile* f = nullptr;
    int32_t dataOffset = 0;
    BF::CreateBinFile(ctx_, f, name, fields, options.compression, dataOffset, origin);
    if (f == nullptr) return false;
    // The single counts are written for all 99 types, zeros included, so they need no type
    // numbers. The arrays vary in number and therefore go as a count followed by (type, count)
    // pairs.
    for (int32_t c : singles_) BF::WriteInt(ctx_, f, c);
    BF::WriteInt(ctx_, f, static_cast<int32_t>(arrays_.size()));
    for (const auto& [type, count] : arrays_) {
        BF::WriteInt(ctx_, f, type);
        BF::WriteInt(ctx_, f, count);
    }
    BF::WriteInt(ctx_, f, MIRTPIL::kCheckValue);
    // -1 stands for "not set", which lets SetSharedCount(0) force an empty shared table.
    BF::WriteInt(ctx_, f, sharedCount_ >= 0 ? sharedCount_ : maxShared_);
    WriteAll(ctx_, f, body_.data(), body_.size());
    if (options.finalCheck) BF::WriteInt(ctx_, f, MIRTPIL::kFinalCheckValue);
    BF::CloseBinFile(ctx_, false, f);
    return true;
}

std::string PilWriter::Bytes(const PilOptions& options) const {
    // The file is written into a buffer sized in advance with room to spare: a body of 1000 bytes
    // and one array get 1500 + 16384 + 1000 = 18884 bytes. The surplus is cut off by the resize to
    // length.
    std::string data(body_.size() * 3 / 2 + 16384 + 10 * (arrays_.size() + 99), '\0');
    uint32_t length = 0;
    if (!Write(MemName(data.data(), &length, data.size()), options, ModFiles::NameOrigin::Host)) return {};
    data.resize(length);
    return data;
}

}  // namespace mirt::lingwrite
