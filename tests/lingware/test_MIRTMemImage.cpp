/*
 * Builds small binary images with the lingwrite tools, loads them from a file or from host memory,
 * and checks the loaded block, the root, the status and the error text. Loading by name goes
 * through LoadLingwareImage; some tests call UseBinImageInMemory or LoadBinImageFromFile directly
 * to see their out parameters. The fixture holds one engine instance at a time. A successful load
 * leaves a permanent partition that is taken back and freed before the instance is disposed, so a
 * test that starts over calls Close and then Fresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTMemImage.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "tests/support/ErrorText.h"
#include "tools/lingwrite/MemImageWriter.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/PilWriterVoice.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

namespace BF = MIRTBinFiles;
namespace MI = MIRTMemImage;
using lingwrite::ImageBytes;
using lingwrite::ImageSpec;
using lingwrite::SlotValue;

// A block of 64 bytes with two address slots and a root; with ctx, placed where
// the engine can map the file with its block at the old base.
ImageSpec SmallImage(InstanceContext* ctx = nullptr) {
    ImageSpec spec;
    if (ctx != nullptr) lingwrite::PlaceForMapping(ctx, spec);
    spec.data.assign(64, '\x5a');
    // The slots hold the addresses of bytes 32 and 8 of the block, expressed against oldBase.
    // Loaded at base B they must read B + 32 and B + 8, and the root B + 16. Offset 56 is the last
    // place where an 8-byte slot fits into 64 bytes.
    spec.Slot(0, 32);
    spec.Slot(56, 8);
    spec.root = spec.oldBase + 16;
    return spec;
}

class MemImages : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { Close(); }
    void Fresh() {
        // Overwrites ctx without disposing of the old instance, so the caller either closes first
        // or keeps the old pointer itself. The values of root and loaded stay as they were.
        ctx = m2_defs::NewInstance();
        MI::Init(ctx);
    }
    void Close() {
        // Liberating comes first because it yields the address and size that FreeBlock needs, and
        // both calls need a live ctx. Clearing loaded keeps the next Close from looking for a
        // block in a new instance that never loaded one.
        if (loaded) {
            void* block = nullptr;
            int32_t size = 0;
            MIRTMem::LiberateFixedPartition(ctx, block, size);
            MI::FreeBlock(ctx, block, size);
            loaded = false;
        }
        m2_defs::DisposeInstance(ctx);
    }

    // Loads the image through the resource manager's entry point; the status.
    int32_t Load(const std::string& name, ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine) {
        return m2_defs::RunExport(ctx, "LoadImage", [&](InstanceContext* c) {
            // The table goes in as the expected header and comes back as the header of the file,
            // so it is set anew for each load; a leftover would otherwise serve as the
            // expectation.
            fields = lingwrite::ExpectedPilHeader(c);
            char found[512];
            MI::LoadLingwareImage(c, "", name, origin, root, fields, found, sizeof found, loaded);
            foundName = std::string(View(found, sizeof found));
        });
    }
    int32_t LoadFile(const ImageSpec& spec) {
        std::string bytes = ImageBytes(ctx, spec);
        std::ofstream(dir.File("voice.bin"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return Load(dir.File("voice.bin"));
    }
    // Places the image bytes past an 8-byte boundary of host memory.
    const uint8_t* Place(const std::string& bytes, int32_t shift = 0) {
        // Whole 64-bit words give the 8-byte alignment, and the 2 extra words cover the rounded-up
        // size plus a shift of 4. For example, 13 bytes take 3 words, which is 24 bytes, and need
        // 17 when shifted. The returned pointer holds only until the next Place, which refills the
        // vector.
        host.assign(bytes.size() / 8 + 2, 0);
        auto* at = reinterpret_cast<uint8_t*>(host.data()) + shift;
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }
    std::string Message() { return testsupport::ErrorMessage(ctx); }
    // The permanent block the load made.
    uint8_t* Block() {
        // The address is obtained by liberating the partition, which is then put back at once with
        // the same address and size. That is why Block can be called repeatedly and Close still
        // finds the partition afterwards.
        void* block = nullptr;
        int32_t size = 0;
        MIRTMem::LiberateFixedPartition(ctx, block, size);
        MIRTMem::CreateFixedPartition(ctx, MIRTMem::MemKind::permanent, block, size);
        return static_cast<uint8_t*>(block);
    }

    InstanceContext* ctx = nullptr;
    testsupport::TempDir dir;
    BF::HeaderTable fields{};
    uintptr_t root = 0;
    bool loaded = false;
    std::string foundName;
    std::vector<uint64_t> host;
};

TEST_F(MemImages, FileImageIsRelocatedIntoPermanentMemory) {
    ImageSpec spec = SmallImage();
    ASSERT_EQ(LoadFile(spec), 0) << Message();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(foundName, dir.File("voice.bin"));
    // These 64 bytes are the data block alone; the header, the offsets and the check values take
    // no permanent memory.
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::permanent), 64);
    uint8_t* block = Block();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(root, reinterpret_cast<uintptr_t>(block) + 16);
    EXPECT_EQ(SlotValue(block, 0), reinterpret_cast<uintptr_t>(block) + 32);
    EXPECT_EQ(SlotValue(block, 56), reinterpret_cast<uintptr_t>(block) + 8);
    // The slots cover bytes 0 to 7 and 56 to 63, so byte 8 is plain data and must keep its fill
    // value.
    EXPECT_EQ(block[8], 0x5a);
    char type[BF::kFieldLen];
    BF::GetHeaderField(ctx, fields, BF::kFieldFileType, type, sizeof type);
    EXPECT_EQ(std::string(View(type, sizeof type)), MI::kImageFileType);
}

// The image of a lingware file holds what reading the file gives: every word of
// the two blocks is the same, or the same address relative to its block.
TEST_F(MemImages, ImageOfALingwareFileHoldsWhatReadingTheFileGives) {
    const std::string pil = dir.File("sets.pil");
    {
        InstanceContext* w = m2_defs::NewInstance();
        MIRTKnowlLink::Init(w);
        lingwrite::PilWriter writer(w);
        // Three template entries and the nil entry that closes the array.
        writer.KbArray(4);
        lingwrite::ProsoTmplSpec set;
        set.scalars.i0 = 1;
        std::strcpy(set.scalars.name, "template");
        set.recs1.resize(2);
        set.recs2.resize(1);
        set.seq3 = {1, 2, 3};
        set.pairs.resize(2);
        for (int32_t i = 0; i < 3; ++i) {
            writer.Entry(0, MIRTKnowlDef::KBType::KBTypeProsoTmpl);
            lingwrite::WriteProsoTmplSet(writer, set);
        }
        writer.NilEntry();
        writer.Write(pil);
        m2_defs::DisposeInstance(w);
    }
    ASSERT_EQ(lingwrite::WriteLingwareImage(pil, dir.File("sets.bin")), "");
    ASSERT_EQ(Load(dir.File("sets.bin")), 0) << Message();
    ASSERT_TRUE(loaded);
    const uint8_t* image = Block();
    const int32_t size = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::permanent);

    InstanceContext* r = m2_defs::NewInstance();
    MIRTKnowlLink::Init(r);
    MIRTPIL::KbEntry* kbs = nullptr;
    ASSERT_EQ(lingwrite::LoadPil(r, pil, ModFiles::NameOrigin::Engine, INT32_MAX, kbs), 0);
    void* read = nullptr;
    int32_t readSize = 0;
    // Gives the start and size of the block that reading built, and takes it out of the instance's
    // hands. It is therefore deallocated by hand below, while r is still alive.
    ASSERT_EQ(m2_defs::RunExport(r, "Liberate", [&](InstanceContext* c) { MIRTMem::LiberateFixedPartition(c, read, readSize); }), 0);
    ASSERT_EQ(readSize, size);
    const auto imageStart = reinterpret_cast<uintptr_t>(image);
    const auto readStart = reinterpret_cast<uintptr_t>(read);
    EXPECT_EQ(root - imageStart, reinterpret_cast<uintptr_t>(kbs) - readStart);
    int32_t addresses = 0;
    for (int32_t o = 0; o + 8 <= size; o += 8) {
        // Equal words are plain data. Words that differ can only be addresses, and then their
        // distances from their own blocks must agree: with blocks at 0x1000 and 0x9000, the words
        // 0x1020 and 0x9020 both give 0x20.
        const uint64_t a = SlotValue(image, o), b = SlotValue(read, o);
        if (a == b) continue;
        ++addresses;
        EXPECT_EQ(a - imageStart, b - readStart) << "offset " << o;
    }
    // Without this the loop would also pass when no word differed, that is, when no address had
    // been compared.
    EXPECT_GT(addresses, 3);
    MIRTOS::HeapDeallocate(r, read, static_cast<std::size_t>(readSize));
    m2_defs::DisposeInstance(r);
}

TEST_F(MemImages, ManyOffsetsAreReadInChunks) {
    ImageSpec spec;
    spec.data.assign(8 * 45000, '\0');
    // Slot i points to slot i + 1 and the last one back to slot 0. The targets are all different,
    // so a slot that is skipped or relocated with a wrong value shows up.
    for (int32_t i = 0; i < 45000; ++i) spec.Slot(8 * i, 8 * ((i + 1) % 45000));
    ASSERT_EQ(LoadFile(spec), 0) << Message();
    auto& vars = m2_defs::VarBlock<MI::Vars>(ctx, ModuleId::MIRTMemImage);
    // The 45000 offsets fall into chunks of 20000, 20000 and 5000. The slots checked below lie on
    // both sides of the two chunk borders and at both ends of the block.
    EXPECT_EQ(vars.chunkCount, 3);
    EXPECT_EQ(vars.lastChunk, 5000);
    const auto base = reinterpret_cast<uintptr_t>(Block());
    for (int32_t i : {0, 19999, 20000, 39999, 40000, 44999}) {
        EXPECT_EQ(SlotValue(Block(), 8 * i), base + 8 * ((i + 1) % 45000)) << i;
    }
}

TEST_F(MemImages, BadFileImagesAreRefusedAndNothingIsHeld) {
    struct Case {
        const char* name;
        void (*change)(ImageSpec&);
        int32_t status;
        const char* message;  // after "<file name>"
    };
    // An offset of 57 would need bytes 57 to 64, one more than the block has, and a root at
    // oldBase + 64 is just past the last byte. A count of 5 asks for more offsets than the two
    // that SmallImage lists.
    const Case cases[] = {
        {"fixed address", [](ImageSpec& s) { s.fixAddr = 4096; }, -303, "fixed-address BIN file '%s' cannot be loaded from file"},
        {"first check", [](ImageSpec& s) { s.firstCheck = 7; }, -302, "corrupted BIN file '%s' (initial check val error)"},
        {"final check", [](ImageSpec& s) { s.finalCheck = 7; }, -302, "corrupted BIN file '%s' (final check val error)"},
        {"offset past the slots", [](ImageSpec& s) { s.offsets.push_back(64 - 7); }, -302,
         "error reading BIN file '%s' (illegal relocation offset value)"},
        {"negative offset", [](ImageSpec& s) { s.offsets.push_back(-8); }, -302,
         "error reading BIN file '%s' (illegal relocation offset value)"},
        {"negative count", [](ImageSpec& s) { s.relocCount = -1; }, -302,
         "corrupted BIN file '%s' (wrong number of relocation offsets)"},
        {"missing offsets", [](ImageSpec& s) { s.relocCount = 5; }, -302,
         "error reading BIN file '%s' (not enough values could be read)"},
        {"root outside", [](ImageSpec& s) { s.root = s.oldBase + 64; }, -302, "corrupted BIN file '%s' (illegal root address)"},
        {"other layout", [](ImageSpec& s) { s.fileType = "BIN-ILP32-1"; }, -303,
         "BIN file '%s' holds records of another layout (BIN-ILP32-1)"},
    };
    // A block can be read and relocated or mapped at its old base. Both ways must refuse the same
    // damage with the same status and message.
    for (bool atOldBase : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (atOldBase ? ", at the old base" : ""));
        // Built anew in each round because the placement is worked out with the current ctx, which
        // Fresh replaces at the end of the round.
        ImageSpec spec = SmallImage(atOldBase ? ctx : nullptr);
        c.change(spec);
        EXPECT_EQ(LoadFile(spec), c.status);
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, dir.File("voice.bin"));
        EXPECT_EQ(Message(), expected);
        EXPECT_FALSE(loaded);
        // The root starts at 0 and no load in this test succeeds, so any other value would have
        // come from a refused image.
        EXPECT_EQ(root, 0u);
        EXPECT_TRUE(MIRTMem::IsPermanentMemEmpty(ctx));
        Close();
        Fresh();
    }
}

// A file whose block can lie at its old base is mapped there: nothing is relocated,
// writes stay in memory, and an engine holding that place makes the next load relocate.
TEST_F(MemImages, AFileImageLiesAtItsOldBaseWhenThatPlaceIsFree) {
    const ImageSpec spec = SmallImage(ctx);
    const uintptr_t oldBase = spec.oldBase;
    ASSERT_EQ(LoadFile(spec), 0) << Message();
    uint8_t* block = Block();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(block), oldBase);
    EXPECT_EQ(root, oldBase + 16);
    EXPECT_EQ(SlotValue(block, 0), oldBase + 32);
    EXPECT_EQ(SlotValue(block, 56), oldBase + 8);
    EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::permanent), 64);
    block[8] = 1;  // the file is not changed
    std::ifstream in(dir.File("voice.bin"), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, ImageBytes(ctx, spec));

    // The first instance must stay alive to keep the old base occupied, and Fresh would lose its
    // pointer. The loaded flag is put aside with it, because Close reads both and they must belong
    // together when they are restored.
    InstanceContext* first = ctx;
    const bool firstLoaded = loaded;
    Fresh();
    ASSERT_EQ(Load(dir.File("voice.bin")), 0) << Message();
    uint8_t* other = Block();
    EXPECT_NE(reinterpret_cast<uintptr_t>(other), oldBase);
    EXPECT_EQ(SlotValue(other, 0), reinterpret_cast<uintptr_t>(other) + 32);
    // The first instance changed its own byte 8 to 1. The second load still sees the fill value,
    // since it takes its bytes from the file.
    EXPECT_EQ(other[8], 0x5a);
    Close();
    ctx = first;
    loaded = firstLoaded;
    Close();  // gives the place back
    Fresh();
    ASSERT_EQ(Load(dir.File("voice.bin")), 0) << Message();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Block()), oldBase);
    EXPECT_EQ(Block()[8], 0x5a);
}

TEST_F(MemImages, AFileCutInsideTheBlockIsRefusedAtEitherPlace) {
    for (bool atOldBase : {false, true}) {
        SCOPED_TRACE(atOldBase);
        const std::string bytes = ImageBytes(ctx, SmallImage(atOldBase ? ctx : nullptr));
        // The cut removes the final check value, two offsets and their count, 16 bytes together,
        // and 40 bytes more. Of the 64 data bytes only 24 are left, so the file ends inside the
        // block.
        std::ofstream(dir.File("voice.bin"), std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 4 - 2 * 4 - 4 - 40));
        EXPECT_EQ(Load(dir.File("voice.bin")), -302);
        EXPECT_EQ(Message(), "error reading BIN file '" + dir.File("voice.bin") + "' (error reading main data block)");
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(MIRTMem::IsPermanentMemEmpty(ctx));
        Close();
        Fresh();
    }
}

// A slot at 56 ends exactly at byte 64. Together with the refused offset 57 this pins the limit
// from both sides.
TEST_F(MemImages, LastSlotOfTheBlockIsValid) {
    ImageSpec spec = SmallImage();
    spec.offsets.push_back(64 - 8);
    EXPECT_EQ(LoadFile(spec), 0) << Message();
}

TEST_F(MemImages, MissingFileAndBadAddressWords) {
    // Load passes an empty path list, which is why the message shows an empty path.
    EXPECT_EQ(Load(dir.File("none.bin")), -301);
    EXPECT_EQ(Message(), "MIRT BIN file '" + dir.File("none.bin") + "' using path '' not opened");
    Close();
    Fresh();
    // The word after MIRTBINADDR is a decimal address. The trailing x makes the whole word
    // illegal; it is not read as 12.
    EXPECT_EQ(Load("MIRTBINADDR 12x", ModFiles::NameOrigin::Host), -301);
    EXPECT_EQ(Message(), "illegal memory address '12x' specified in string 'MIRTBINADDR 12x'");
    Close();
    Fresh();
    // From anywhere but the host the address form is an ordinary file name.
    EXPECT_EQ(Load("MIRTBINADDR 12"), -301);
}

TEST_F(MemImages, RelocatableImageInMemoryIsRelocatedIntoACopy) {
    const std::string bytes = ImageBytes(ctx, SmallImage());
    // With a shift of 4 the image starts off an 8-byte boundary and must still load, because
    // relocation works on a copy whose block is aligned. The second use loads the same bytes into
    // a new instance, which needs them unchanged by the first.
    for (int32_t shift : {0, 4}) {
        SCOPED_TRACE(shift);
        const uint8_t* at = Place(bytes, shift);
        const std::string name = "MIRTBINADDR " + std::to_string(reinterpret_cast<uintptr_t>(at));
        for (int32_t use = 0; use < 2; ++use) {
            ASSERT_EQ(Load(name, ModFiles::NameOrigin::Host), 0) << Message();
            EXPECT_EQ(std::memcmp(at, bytes.data(), bytes.size()), 0);  // the host's image is never written
            uint8_t* block = Block();
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
            EXPECT_EQ(root, reinterpret_cast<uintptr_t>(block) + 16);
            EXPECT_EQ(SlotValue(block, 0), reinterpret_cast<uintptr_t>(block) + 32);
            Close();
            Fresh();
        }
    }
}

TEST_F(MemImages, ImagesInMemoryAreCheckedBeforeUse) {
    struct Case {
        const char* name;
        void (*change)(ImageSpec&);
        int32_t shift;
        int32_t status;
        const char* message;
    };
    // An image with fixAddr -1 is used where it lies, so it must be aligned and carry no offsets.
    // Clearing the offsets in the alignment and fixed-address cases removes the other reason for
    // refusal. Offset 60 would reach byte 67 of a 64-byte block, and a count of 1000 claims 4000
    // bytes of offsets where 8 are present.
    const Case cases[] = {
        {"misaligned invariant", [](ImageSpec& s) { s.fixAddr = -1; s.offsets.clear(); }, 4, -303,
         "invariant BIN file is not properly 8-byte aligned"},
        {"invariant with offsets", [](ImageSpec& s) { s.fixAddr = -1; }, 0, -303,
         "fixed-address or invariant BIN file contains relocation information"},
        {"fixed address elsewhere", [](ImageSpec& s) { s.fixAddr = 4096; s.offsets.clear(); }, 0, -303,
         "fixed-address BIN file is not positioned at predefined address 4096"},
        {"data block off its boundary", [](ImageSpec& s) { s.misalign = 4; }, 0, -303,
         "relocateable BIN file is not properly aligned"},
        {"bad offset", [](ImageSpec& s) { s.offsets.push_back(60); }, 0, -302,
         "corrupted memory-located BIN file (illegal relocation offset value)"},
        {"first check", [](ImageSpec& s) { s.firstCheck = 1; }, 0, -302,
         "corrupted memory-located BIN file (initial check val error)"},
        {"count past the end", [](ImageSpec& s) { s.relocCount = 1000; }, 0, -302,
         "error in memory-located BIN file length calculation or final check value"},
        {"other layout", [](ImageSpec& s) { s.fileType = "BIN-ILP32-1"; }, 0, -303,
         "memory-located BIN file holds records of another layout (BIN-ILP32-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSpec spec = SmallImage();
        c.change(spec);
        const std::string bytes = ImageBytes(ctx, spec);
        const uint8_t* at = Place(bytes, c.shift);
        uintptr_t r = 0;
        void* copy = nullptr;
        int32_t copySize = 0;
        fields = lingwrite::ExpectedPilHeader(ctx);
        EXPECT_EQ(MI::UseBinImageInMemory(ctx, at, bytes.size(), r, fields, copy, copySize), c.status);
        // A refusal must hand out no copy, so the caller has nothing to free.
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(std::memcmp(at, bytes.data(), bytes.size()), 0);
        Close();
        Fresh();
    }
}

TEST_F(MemImages, InvariantImageIsUsedInPlace) {
    ImageSpec spec;
    spec.data.assign(32, '\1');
    spec.fixAddr = -1;
    spec.root = spec.oldBase + 8;
    const std::string bytes = ImageBytes(ctx, spec);
    const uint8_t* at = Place(bytes);
    uintptr_t r = 0;
    void* copy = nullptr;
    int32_t copySize = 0;
    fields = lingwrite::ExpectedPilHeader(ctx);
    ASSERT_EQ(MI::UseBinImageInMemory(ctx, at, bytes.size(), r, fields, copy, copySize), 0) << Message();
    EXPECT_EQ(copy, nullptr);
    // Counted back from the end of the image: 4 bytes of final check value, 4 bytes for the count
    // of no offsets, then the 32 data bytes. The root was 8 past oldBase and must now be 8 past
    // the data in the host's memory.
    const auto data = reinterpret_cast<uintptr_t>(at) + bytes.size() - 4 - 4 - 32;
    EXPECT_EQ(r, data + 8);
    // A length that cuts the image is caught before anything is read past it.
    EXPECT_EQ(MI::UseBinImageInMemory(ctx, at, bytes.size() - 1, r, fields, copy, copySize), -302);
}

TEST_F(MemImages, HeaderOfAnotherVersionIsRefused) {
    const std::string bytes = ImageBytes(ctx, SmallImage());
    std::ofstream(dir.File("voice.bin"), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fields = lingwrite::ExpectedPilHeader(ctx);
    // Only the expected major version is changed; the image itself is intact, so the refusal comes
    // from this one field.
    BF::SetHeaderField(ctx, fields, MIRTKnowl::kFieldMajVers, "MAJVERS", "9", BF::kCheckEqual);
    void* base = nullptr;
    int32_t size = 0;
    char found[512];
    EXPECT_EQ(MI::LoadBinImageFromFile(ctx, "voice.bin", dir.Entry(), ModFiles::NameOrigin::Engine, base, size, root,
                                       found, sizeof found, fields),
              -303);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message.
    EXPECT_EQ(Message().rfind("error in BIN file '" + dir.File("voice.bin") + "': ", 0), 0u) << Message();
    EXPECT_NE(Message().find("MAJVERS"), std::string::npos);
    EXPECT_EQ(base, nullptr);
    char type[BF::kFieldLen];
    BF::GetHeaderField(ctx, fields, BF::kFieldFileType, type, sizeof type);
    EXPECT_EQ(std::string(View(type, sizeof type)), MI::kImageFileType);  // the file's own header comes back
}

}  // namespace
}  // namespace mirt
