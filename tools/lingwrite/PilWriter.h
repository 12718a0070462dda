// Writes lingware (".pil") files for tests, mirroring the engine's reader.
// The body is buffered in the container's encodings while the object
// references count every new object, so the memory-size section written in
// front of it is exact. Reader issues add writers of their KB contents here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTPIL.h"
#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::lingwrite {

struct PilOptions {
    std::string fileType = "PIL";
    std::string majVers;  // empty: the engine's own
    std::string subRev;   // empty: the engine's own
    MIRTBinFiles::BinCompression compression = MIRTBinFiles::kNoCompression;
    bool finalCheck = true;
};

// The header every lingware file must match, as the resource manager expects it.
MIRTBinFiles::HeaderTable ExpectedPilHeader(InstanceContext* ctx);

// Opens the lingware file name with the expected header, in the current
// export frame; memSize := the memory it announces. FALSE when it does not open.
bool OpenPil(InstanceContext* ctx, std::string_view name, ModFiles::NameOrigin origin, int32_t& memSize);

// Reads name as the resource manager does, inside an export frame: opens it,
// fixes permanent memory to the announced size (files announcing more than
// memLimit are given up) and reads it. Returns the status; kbArray := the KB array.
int32_t LoadPil(InstanceContext* ctx, std::string_view name, ModFiles::NameOrigin origin, int32_t memLimit,
                MIRTPIL::KbEntry*& kbArray);
// Reads the bytes of a lingware file in an export frame of its own, without
// fixing memory, and builds its KB list (the caller disposes of it). The status.
int32_t ReadPilBytes(InstanceContext* ctx, const std::string& file, MIRTKnowlDef::KbListNode*& list);

class PilWriter {
public:
    explicit PilWriter(InstanceContext* ctx) : ctx_(ctx) {}

    // --- typed values -------------------------------------------------------------
    void Int(int32_t n);
    void Set(uint32_t set);
    void Real(float x);
    void Bool(bool b);
    void String(std::string_view text);  // length and bytes (strings and character sequences)
    void Raw(std::string_view bytes);
    void OffsetInt16(int16_t v);

    // --- object references (each new object is counted) ---------------------------
    void Nil() { Int(0); }
    // One new object of type.
    void New(int32_t type);
    // A new object of count elements (one element when count < 1).
    void NewArray(int32_t type, int32_t count);
    // A new object of count elements entered at index (1 to the shared count) of the shared table.
    void NewShared(int32_t type, int32_t index, int32_t count = 0);
    // The shared object already entered at index.
    void BackRef(int32_t type, int32_t index, int32_t count = 0);

    // A dynamic array of integers or of characters, laid out as the engine's
    // dynamic arrays are (512 elements per block, three levels of nodes).
    void DynArrInts(const std::vector<int32_t>& values);
    void DynArrChars(std::string_view chars);
    void DynArrShorts(const std::vector<int16_t>& values);
    // A dynamic array of length pointers, all NIL.
    void DynArrPointers(int32_t length);
    // A dynamic-array node of kind with count children, each written by child (nodes and blocks).
    template <class F>
    void DynArrNode(int32_t kind, int32_t count, F&& child) {
        Int(0);
        New(6);
        Int(count);
        Int(kind);
        for (int32_t i = 0; i < count; ++i) child(i);
    }

    // --- KB array -------------------------------------------------------------------
    // The KB array's reference for count entries (the last must be NilEntry).
    void KbArray(int32_t count) { NewArray(95, count); }
    // use and type of an entry; its content follows.
    void Entry(int32_t use, MIRTKnowlDef::KBType type);
    void NilEntry() { Entry(0, MIRTKnowlDef::KBType::KBTypeNil); }
    void EndCheck() { Int(1234124); }

    // Contents of the attribute KBs and the inline KBs, each after its Entry.
    void PkgRef(int32_t pkgType, std::string_view name);  // KBTypePkgStart and KBTypePkgRef
    void VoiceAttrib(std::string_view name, std::string_view code, std::string_view language);
    void GenderAge(std::string_view gender, std::string_view age);
    void PkgAttrib(std::string_view name);
    void PathList(std::string_view paths);
    void UserDataNames(const std::array<std::string, 4>& names);
    struct UserLexCat {
        std::string name;
        int16_t value;
        bool flag;
        std::array<std::string, 4> texts;
    };
    void UserLexCons(const std::vector<UserLexCat>& cats);
    void ExternPhonStr(std::string_view fileName, int32_t value);
    void NumParams(int32_t i0, int32_t i1, float r0, float r1);
    void StrParams(std::string_view text) { String(text); }
    void TTSLevel(int32_t level, int32_t index) {
        Int(level);
        Int(index);
    }

    // --- the file -------------------------------------------------------------------
    // Counts of single objects by type and array objects; tests may change them.
    std::array<int32_t, 99>& SingleCounts() { return singles_; }
    std::vector<std::pair<int32_t, int32_t>>& ArrayCounts() { return arrays_; }
    // The size of the shared table (default: the largest index entered).
    void SetSharedCount(int32_t m) { sharedCount_ = m; }
    // The permanent memory the counted objects take.
    int32_t MemSize() const;
    // Writes the file under name; FALSE when it cannot be created.
    bool Write(std::string_view name, const PilOptions& options = {},
               ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine) const;
    // The bytes of the file.
    std::string Bytes(const PilOptions& options = {}) const;

private:
    void Card(uint32_t v);

    InstanceContext* ctx_;
    std::vector<uint8_t> body_;
    std::array<int32_t, 99> singles_{};
    std::vector<std::pair<int32_t, int32_t>> arrays_;
    int32_t sharedCount_ = -1;
    int32_t maxShared_ = 0;
};

}  // namespace mirt::lingwrite
