/*
 * Writes small corpora, opens them through the corpus interface and checks what comes back:
 * decoded words, positions, status numbers, messages and the closed state after a failure. In many
 * tests Writer builds the content and keeps the expected signal, Open puts it on disk or in memory
 * and opens a new record over it, and Words and Int32 then read on from the current position. The
 * record, ok and message are shared by the fixture, so each Open replaces what the one before
 * left. Where a status matters, the library call runs inside Call, which returns it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTDecomprSig.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDInOut.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/acoustic/CorpusFixture.h"
#include "tools/lingwrite/ArchiveWriter.h"
#include "tools/lingwrite/CorpusSections.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tests/support/FakeAudioDevice.h"
#include "tools/lingwrite/MemName.h"
#include "tests/support/TempDir.h"

namespace mirt {
namespace {

namespace MC = MIRTCorp;
namespace DS = MIRTDecomprSig;
using lingwrite::CorpusWriter;
using lingwrite::UnitSpec;
using Samples = std::vector<int16_t>;

constexpr int32_t kRate = 16000;
constexpr int32_t kMaxWords = MIRTCorp::kMaxReadWords + 1;  // one guard word past the limit
// Carries the bare file name, while some other refusals below name the full path in the temporary
// directory. Messages are compared whole, so the two forms must not be mixed up.
const std::string kWrongParams = "wrong or corrupted corpus signal file 'corpus.sig' (wrong parameters/signatures)";

// Keeps the signal and codec data that Writer put into the corpus, to compare with what is read
// back.
class Corp : public testsupport::CorpusTest {
protected:
    // The sample corpus of coding type, with its sampled-data files written.
    CorpusWriter Writer(int32_t codingType) {
        lingwrite::SampleCorpus sample(codingType);
        signal = sample.signal;
        codec = sample.codec;
        // This coding type takes its samples from files of their own, which must exist before the
        // corpus is opened. The second holds the signal reversed, so a read from the wrong stream
        // gives other samples.
        if (codingType == MC::kSeparateFiles) {
            EXPECT_TRUE(lingwrite::WriteSampleFile(ctx, dir.File("a.wav"), signal, kRate));
            EXPECT_TRUE(lingwrite::WriteSampleFile(ctx, dir.File("b.wav"), Samples(signal.rbegin(), signal.rend()),
                                                     kRate));
        }
        return std::move(sample.writer);
    }

    // A record over w's description and its signal file (bytes, when given, in place of w's).
    int32_t Open(CorpusWriter& w, bool signalInMemory = false, const std::string* bytes = nullptr,
                 bool trace = false) {
        // The record keeps the address of this description, so w has to outlive the work done with
        // corpus.
        const auto& d = w.Description(ctx, signalInMemory);
        const std::string path = dir.File("corpus.sig");
        // Given bytes are written even when they are empty. With the signal in memory and no bytes
        // nothing is written, and an older corpus.sig may still lie in the directory.
        if (bytes != nullptr) {
            EXPECT_TRUE(lingwrite::WriteBytesToFile(path, *bytes));
        } else if (!signalInMemory) {
            EXPECT_TRUE(w.WriteSignalFile(ctx, path));
        }
        MC::DisposeCorpus(ctx, corpus);
        MC::NewCorpus(ctx, 0, &d, path, ModFiles::NameOrigin::Engine, {0, 0, 0}, paths, nullptr, corpus);
        return Call([&] { MC::OpenCorpus(ctx, corpus, trace, ok); });
    }

    // Reads n words and moves the position on by 2n bytes. The count goes in as the wish and comes
    // out as the number delivered, so an n above the 445-word limit fails the check here.
    Samples Words(int32_t n) {
        Samples out(static_cast<std::size_t>(n));
        int32_t count = n;
        MC::ReadAndShorts(ctx, corpus, count, out.data(), n);
        EXPECT_EQ(count, n);
        return out;
    }
    // A failed read also gives 0, so only the status of the surrounding Call tells it from a
    // stored 0.
    int32_t Int32() {
        int32_t v = 0;
        MC::ReadInt32(ctx, corpus, v);
        return v;
    }

    // Needs a record that still exists: closing leaves it in place with its handles null, whereas
    // DisposeCorpus sets corpus itself to null, which the field accesses here could not take.
    void ExpectAllClosed() {
        EXPECT_FALSE(MC::IsCorpusOpen(corpus));
        EXPECT_EQ(corpus->file, nullptr);
        EXPECT_EQ(corpus->decompressor, nullptr);
        for (auto* s : corpus->sdStreams) EXPECT_EQ(s, nullptr);
    }

    bool ok = false;
    Samples signal;
    lingwrite::CodecSection codec;
};

// Every coding type, from a file and from memory: the units' words and their
// signal read back exactly.
TEST_F(Corp, EveryCodingTypeReadsBack) {
    // Three kinds of unit data are told apart below: -1 refers to sampled-data files, 10 and 11 to
    // sections for the decompressor, and the others store words within the unit.
    for (int32_t type : {-1, 0, 1, 2, 3, 6, 10, 11}) {
        for (bool inMemory : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "coding type " << type << (inMemory ? " in memory" : " in a file"));
            CorpusWriter w = Writer(type);
            ASSERT_EQ(Open(w, inMemory), 0) << message;
            ASSERT_TRUE(ok);
            ASSERT_TRUE(MC::IsCorpusOpen(corpus));
            EXPECT_EQ(MC::HasComprSignal(corpus), type >= 10);
            EXPECT_EQ(inMemory, corpus->file == nullptr);
            const Samples decoded = type == 11 ? lingwrite::DecodeDirectly(codec, false) : Samples{};
            const int32_t status = Call([&] {
                for (std::size_t k = 0; k < w.SortedUnits().size(); ++k) {
                    const UnitSpec& u = w.SortedUnits()[k];
                    MC::SetDataPos(ctx, corpus, corpus->unitDataBase + w.UnitPositions()[k]);
                    // Each read goes on where the last one ended, so the order of the reads is the
                    // unit's layout: four words, the periods, then the part that depends on the
                    // coding type.
                    EXPECT_EQ(Words(4), (Samples{static_cast<int16_t>(452 + u.flags), u.left, u.right, u.phone}));
                    EXPECT_EQ(Words(static_cast<int32_t>(u.periods.size())), u.periods);
                    if (type == -1) {
                        // Both reads move the position, so they are done in separate statements:
                        // as arguments of one call their order would not be fixed.
                        const int16_t index = Words(1)[0];
                        const int32_t start = Int32();
                        EXPECT_EQ(index, u.fileIndex);
                        EXPECT_EQ(start, u.startSample);
                        Samples got(300);
                        int32_t count = 300;
                        bool read = false;
                        SDInOut::GetSamples16(ctx, corpus->sdStreams[index], start, count, got.data(), 300, read);
                        ASSERT_EQ(count, 300);
                        const Samples& file = index == 0 ? signal : Samples(signal.rbegin(), signal.rend());
                        EXPECT_EQ(got, Samples(file.begin() + start, file.begin() + start + 300));
                    } else if (type >= 10) {
                        const int32_t section = Int32();
                        const int32_t first = Int32();
                        EXPECT_EQ(section, w.SectionPositions()[u.section]);
                        EXPECT_EQ(first, u.firstSample);
                        Samples got(445);
                        // The stored section position is relative to the unit data base, so the
                        // base is added before the decompressor gets it.
                        DS::DecompressData(ctx, corpus->decompressor, corpus->unitDataBase + section, first, 445,
                                           got.data(), 445);
                        // For type 10 a section other than 0 is expected to hold 800 samples of
                        // value 9, so first can be at most 800 - 445 = 355 there.
                        const Samples& ref = type == 11 ? decoded : (u.section == 0 ? signal : Samples(800, 9));
                        EXPECT_EQ(got, Samples(ref.begin() + first, ref.begin() + first + 445));
                    } else {
                        const Samples stored = w.StoredWords(ctx, u);
                        ASSERT_FALSE(stored.empty());
                        EXPECT_EQ(Words(static_cast<int32_t>(stored.size())), stored);
                    }
                }
            });
            EXPECT_EQ(status, 0) << message;
            EXPECT_TRUE(MC::IsCorpusOpen(corpus));
            MC::CloseCorpus(ctx, corpus);
            ExpectAllClosed();
        }
    }
}

// Header entries, signature words and trailer as the opener finds them.
TEST_F(Corp, SignalFileInfo) {
    CorpusWriter w = Writer(10);
    w.elementsInMemory = false;
    w.fileElements.resize(3);
    ASSERT_TRUE(w.WriteSignalFile(ctx, dir.File("corpus.sig")));
    MIRTBinFiles::BinFile* file = nullptr;
    MC::SigFileInfo info;
    ASSERT_EQ(Call([&] {
                  MC::OpenComprSigFile(ctx, dir.Entry(), "corpus.sig", ModFiles::NameOrigin::Engine, false, true,
                                       file, info, ok);
              }),
              0)
        << message;
    ASSERT_TRUE(ok);
    MIRTBinFiles::Close(ctx, file);
    EXPECT_EQ(info.version, 4);
    EXPECT_EQ(info.sampleRate, kRate);
    EXPECT_EQ(info.codingType, 10);
    EXPECT_EQ(info.params, (DS::CodingParams{3, 1, 4, 1, 5}));
    EXPECT_EQ(info.signature, (std::array<int32_t, 4>{80, 0, 0, 0}));
    EXPECT_EQ(info.elementFlag, 1);
    EXPECT_EQ(info.trailer.UnitDataBase(), w.UnitDataBase());
    EXPECT_EQ(info.trailer.UnitTableStart(), w.UnitTableStart());
    EXPECT_EQ(info.trailer.EleRecordBase(), w.EleRecordBase());
    EXPECT_EQ(info.trailer.CheckValue1(), w.checkValue1);
    EXPECT_EQ(info.trailer.CheckValue2(), w.checkValue2);
    // The four signature words of 4 bytes each lie between the start of the data and the unit data
    // base: 4 * 4 = 16.
    EXPECT_EQ(info.dataStart + 16, w.UnitDataBase());
    // A file too short for a trailer has this one.
    EXPECT_EQ(MC::Trailer{}.words, (std::array<int32_t, 9>{-1, 0, -1, 0, -1, 0, 0, -1, -1}));

    // The unit position table: at its start + 4 + 4k, unit k relative to the unit data base.
    ASSERT_EQ(Open(w), 0) << message;
    Call([&] {
        MC::SetDataPos(ctx, corpus, corpus->unitTableStart + 4 + 4 * 2);
        EXPECT_EQ(Int32(), w.UnitPositions()[2]);
    });
}

// One way to spoil a corpus and the answer expected. A null function is skipped, so a case sets
// change for faults the writer can express and damage for those made in the finished bytes.
struct Refusal {
    const char* what;
    std::function<void(CorpusWriter&)> change;      // of the writer
    std::function<void(std::string&, const CorpusWriter&)> damage;  // of the file's bytes
    int32_t codingType;
    std::string message;
};

// What the opener refuses: -305 with its message, and nothing stays open.
TEST_F(Corp, RefusedOnOpening) {
    const std::string header = "wrong header in corpus signal data file '" + dir.File("corpus.sig") + "'";
    const std::vector<Refusal> cases = {
        {"version 3", [](CorpusWriter& w) { w.version = 3; }, nullptr, 0,
         "wrong signal compression version in file 'corpus.sig'"},
        {"version 3 of a codec file", [](CorpusWriter& w) { w.version = 3; }, nullptr, 11,
         "wrong signal compression version in file 'corpus.sig'"},
        {"DESC 1, elements in memory", [](CorpusWriter& w) { w.headerEntries = {{16, "DESC", "1"}}; }, nullptr, 0,
         kWrongParams},
        {"DESC 0, elements in the file",
         [](CorpusWriter& w) {
             // The DESC entry has to agree with where the description has the elements; the case
             // before this is the same clash the other way round.
             w.elementsInMemory = false;
             w.headerEntries = {{16, "DESC", "0"}};
         },
         nullptr, 0, kWrongParams},
        {"missing entry", [](CorpusWriter& w) { w.headerEntries = {{12, "PX", "1"}}; }, nullptr, 0, header},
        {"non-integer entry", [](CorpusWriter& w) { w.headerEntries = {{9, "SF", "16k"}}; }, nullptr, 0, header},
        {"codec file of another platform", [](CorpusWriter& w) { w.headerEntries = {{1, "PLANG", "2"}}; }, nullptr,
         11, "wrong platform (progLang) of compressed signal data '" + dir.File("corpus.sig") + "'"},
        {"sample rate", [](CorpusWriter& w) { w.headerEntries = {{9, "SF", "22050"}}; }, nullptr, 0, kWrongParams},
        {"coding parameter", [](CorpusWriter& w) { w.headerEntries = {{15, "P4", "6"}}; }, nullptr, 2, kWrongParams},
        {"coding type of the file", [](CorpusWriter& w) { w.headerEntries = {{10, "COMPRTYPE", "1"}}; }, nullptr,
         0, kWrongParams},
        {"unknown coding type", [](CorpusWriter& w) { w.codingType = 5; }, nullptr, 0, kWrongParams},
        {"sample rate 0", [](CorpusWriter& w) { w.sampleRate = 0; }, nullptr, 0, kWrongParams},
        {"signature word", nullptr, [](std::string& b, const CorpusWriter& w) { b[w.UnitDataBase() - 5] ^= 1; }, 0,
         kWrongParams},
        {"check value 2", nullptr, [](std::string& b, const CorpusWriter&) { b[b.size() - 4] ^= 1; }, 0, kWrongParams},
        {"check value 1", nullptr, [](std::string& b, const CorpusWriter&) { b[b.size() - 8] ^= 1; }, 0, kWrongParams},
        {"trailer position past the end",
         [](CorpusWriter& w) {
             // The check values are kept from w so that they do not cause the refusal; the
             // position 1 << 24, or 16777216, does, as it lies beyond the file.
             w.overrideTrailer = true;
             w.trailerOverride = {1 << 24, 0, -1, 0, -1, 0, 0, w.checkValue1, w.checkValue2};
         },
         nullptr, 0, kWrongParams},
        {"trailer position below -1",
         [](CorpusWriter& w) {
             // -1 is an allowed position, also found in the default trailer, so -2 is the first
             // value below the range.
             w.overrideTrailer = true;
             w.trailerOverride = {0, 0, -2, 0, -1, 0, 0, w.checkValue1, w.checkValue2};
         },
         nullptr, 0, kWrongParams},
        {"LZW container", [](CorpusWriter& w) { w.lzw = true; }, nullptr, 0,
         "wrong or corrupted corpus signal file '" + dir.File("corpus.sig") + "' (wrong parameters/signatures)"},
        {"element number too large", [](CorpusWriter& w) { w.units[0].number = 10000000; }, nullptr, 0,
         kWrongParams},
        {"empty sampled-data name", [](CorpusWriter& w) { w.sampleFiles[1] = ""; }, nullptr, -1, kWrongParams},
        {"missing sampled-data file", [](CorpusWriter& w) { w.sampleFiles[1] = "c.wav"; }, nullptr, -1,
         "original signal file 'c.wav' not opened"},
        {"not a data file", nullptr, [](std::string& b, const CorpusWriter&) { b.clear(); }, 0,
         "corpus signal data file '" + dir.File("corpus.sig") + "' not opened"},
        {"file cut inside the signature",
         nullptr, [](std::string& b, const CorpusWriter& w) { lingwrite::Truncate(b, w.UnitDataBase() - 8); }, 0,
         header},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        CorpusWriter w = Writer(c.codingType);
        if (c.change) c.change(w);
        std::string bytes;
        if (c.damage) {
            bytes = w.SignalFile(ctx);
            c.damage(bytes, w);
        }
        // The choice goes by c.damage rather than by bytes being empty, since one case clears the
        // file on purpose and the empty file has to be written.
        const int32_t status = Open(w, false, c.damage ? &bytes : nullptr);
        EXPECT_EQ(status, -305);
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(ok);
        // With c.wav missing, the signal file and a.wav are already open when the second name
        // fails, so this also checks that files opened before the fault are closed again.
        ExpectAllClosed();
    }
}

// Reads at the current position: word decoding, the 445-word limit, and failed
// reads and positions, each of which closes the corpus.
TEST_F(Corp, Reads) {
    CorpusWriter w = Writer(0);
    w.units.resize(1);
    // The periods follow four leading words, hence byte 8 below. A word is stored low byte first
    // with 32768 added: 0 becomes 0x8000, -1 becomes 0x7FFF, and 32767 and -32768 become 0xFFFF
    // and 0.
    w.units[0].periods = {0, -1, 32767, -32768};
    w.units[0].left = 4;
    w.units[0].right = 0;
    // With 500 words after the periods, the request for 446 is cut by the 445-word limit and not
    // by the end of the data.
    w.units[0].storedWords.assign(500, 3);
    const std::string& data = w.UnitData(ctx);
    // The words 0 and -1 are stored as 00 80 and FF 7F.
    EXPECT_EQ(data.substr(8, 4), std::string("\x00\x80\xFF\x7F", 4));
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "in a file");
        ASSERT_EQ(Open(w, inMemory), 0) << message;
        const int32_t base = corpus->unitDataBase;
        const auto dataSize = static_cast<int32_t>(corpus->dataSize);
        // The reads below deliver 3 or 0, so a remaining 77 shows a word that was left alone; the
        // last of the 446 is the guard.
        Samples words(kMaxWords, 77);
        int32_t n = 0;
        Call([&] {
            MC::SetDataPos(ctx, corpus, base + 8);
            EXPECT_EQ(Words(4), (Samples{0, -1, 32767, -32768}));
            EXPECT_EQ(MC::GetDataPos(corpus), base + 16);
        });

        // One word over the limit: n comes back as 445, the words up to it are delivered, and the
        // corpus stays open, unlike after a failed read.
        n = 446;
        EXPECT_EQ(Call([&] { MC::ReadAndShorts(ctx, corpus, n, words.data(), kMaxWords); }), -9999);
        EXPECT_EQ(message, "ReadAndShorts: data vector to small");
        EXPECT_EQ(n, 445);
        EXPECT_EQ(words[0], 3);
        EXPECT_EQ(words[445], 77);
        EXPECT_TRUE(MC::IsCorpusOpen(corpus));

        // Two words remain at the end of the data: asking for three fails, closes the corpus and gives zeros.
        n = 3;
        EXPECT_EQ(Call([&] {
                      MC::SetDataPos(ctx, corpus, dataSize - 4);
                      MC::ReadAndShorts(ctx, corpus, n, words.data(), kMaxWords);
                  }),
                  -302);
        EXPECT_EQ(message, "error reading corpus data");
        // The two words that were left are not delivered either: all three are zero.
        EXPECT_EQ(Samples(words.begin(), words.begin() + 3), Samples(3, 0));
        ExpectAllClosed();
        // A closed corpus reads zeros without a further error.
        words.assign(kMaxWords, 77);
        n = 2;
        EXPECT_EQ(Call([&] { MC::ReadAndShorts(ctx, corpus, n, words.data(), kMaxWords); }), 0);
        EXPECT_EQ(Samples(words.begin(), words.begin() + 3), (Samples{0, 0, 77}));

        ASSERT_EQ(Open(w, inMemory), 0) << message;
        int32_t v = 5;
        EXPECT_EQ(Call([&] {
                      // Three bytes are left, one too few for an integer; v starts at 5 to show
                      // that the failure sets it to 0.
                      MC::SetDataPos(ctx, corpus, dataSize - 3);
                      MC::ReadInt32(ctx, corpus, v);
                  }),
                  -302);
        EXPECT_EQ(message, "error reading integer from external signal data file");
        EXPECT_EQ(v, 0);
        ExpectAllClosed();

        for (int32_t pos : {-1, dataSize + 1}) {
            ASSERT_EQ(Open(w, inMemory), 0) << message;
            EXPECT_EQ(Call([&] { MC::SetDataPos(ctx, corpus, pos); }), -302);
            EXPECT_EQ(message, "error setting position for external signal data file");
            ExpectAllClosed();
        }
    }
}

// A capacity below 445 limits a read in the same way.
TEST_F(Corp, ReadLimitedByCapacity) {
    CorpusWriter w = Writer(0);
    ASSERT_EQ(Open(w, true), 0) << message;
    // The buffer has 11 words while the capacity given is 10, so an overrun by one would land in
    // words[10] and not outside the vector.
    Samples words(11, 77);
    int32_t n = 11;
    EXPECT_EQ(Call([&] { MC::ReadAndShorts(ctx, corpus, n, words.data(), 10); }), -9999);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(words[10], 77);
}

// Takes a record through its states: null, made but not opened, open, and disposed. The accessors
// asked here answer in the first two as well, so a caller need not check for null before using
// them.
TEST_F(Corp, RecordsAndAccessors) {
    EXPECT_EQ(MC::GetCorpusDef(nullptr), nullptr);
    EXPECT_EQ(MC::GetCorpusNr(nullptr), -1);
    EXPECT_FALSE(MC::IsCorpusOpen(nullptr));
    EXPECT_FALSE(MC::HasComprSignal(nullptr));
    ok = true;
    MC::OpenCorpus(ctx, nullptr, false, ok);
    EXPECT_FALSE(ok);

    CorpusWriter w = Writer(11);
    const auto& d = w.Description(ctx);
    MC::NewCorpus(ctx, 7, &d, "nowhere.sig", ModFiles::NameOrigin::Engine, {1, 0, 0}, paths, nullptr, corpus);
    EXPECT_EQ(MC::GetCorpusDef(corpus), &d);
    EXPECT_EQ(MC::GetCorpusNr(corpus), 7);
    EXPECT_FALSE(MC::IsCorpusOpen(corpus));
    // Already true of a closed record, so the answer rests on the description and not on an open
    // decompressor.
    EXPECT_TRUE(MC::HasComprSignal(corpus));
    EXPECT_EQ(corpus->nextRecord, -1);
    EXPECT_EQ(corpus->recordsLeft, 0);
    for (const auto& slot : corpus->units) EXPECT_EQ(slot.position, -1);

    // Opening an open corpus succeeds at once, without looking at its files.
    ASSERT_EQ(Open(w), 0) << message;
    // With the name gone a second opening of the file would fail, so success shows that none was
    // tried. On POSIX systems an open file can be removed and its handle stays usable.
    std::remove(dir.File("corpus.sig").c_str());
    ok = false;
    EXPECT_EQ(Call([&] { MC::OpenCorpus(ctx, corpus, false, ok); }), 0);
    EXPECT_TRUE(ok);
    MC::DisposeCorpus(ctx, corpus);
    EXPECT_EQ(corpus, nullptr);
}

// What opening prints when traced.
TEST_F(Corp, Traces) {
    CorpusWriter w = Writer(-1);
    console.Take();
    ASSERT_EQ(Open(w, false, nullptr, true), 0) << message;
    // The lines come in the order of opening: the signal file first, then the sampled-data files.
    EXPECT_EQ(console.Take(), "opened compressed corpus signal file '" + dir.File("corpus.sig") +
                                  "'\nopened original signal file 'a.wav'\nopened original signal file 'b.wav'\n");
    MC::CloseCorpus(ctx, corpus);
    ASSERT_EQ(Open(w), 0) << message;
    EXPECT_EQ(console.Take(), "");
}

// In-memory file names are opened only when they come from the host.
TEST_F(Corp, InMemoryFileNamesOnlyFromTheHost) {
    CorpusWriter w = Writer(10);
    const auto& d = w.Description(ctx);
    std::string bytes = w.SignalFile(ctx);
    // MemName gets the addresses of bytes and length, so both are kept in place and unchanged
    // while name is in use.
    uint32_t length = static_cast<uint32_t>(bytes.size());
    const std::string name = lingwrite::MemName(bytes.data(), &length, bytes.size());
    for (auto origin : {ModFiles::NameOrigin::Engine, ModFiles::NameOrigin::Host}) {
        MC::DisposeCorpus(ctx, corpus);
        MC::NewCorpus(ctx, 0, &d, name, origin, {0, 0, 0}, paths, nullptr, corpus);
        const int32_t status = Call([&] { MC::OpenCorpus(ctx, corpus, false, ok); });
        EXPECT_EQ(ok, origin == ModFiles::NameOrigin::Host);
        EXPECT_EQ(status, ok ? 0 : -305);
    }
}

// Checking an optional corpus's files leaves nothing open.
TEST_F(Corp, CheckCorpusFiles) {
    const int descriptors = testsupport::OpenDescriptorCount();
    CorpusWriter w = Writer(-1);
    ASSERT_TRUE(w.WriteSignalFile(ctx, dir.File("corpus.sig")));
    auto check = [&](const MIRTKnowlDef::CorpusDescr& d, std::string_view file) {
        // Starts each check from the opposite of the last result, so two equal results in a row
        // prove that the flag was written.
        ok = !ok;
        const int32_t status = Call([&] {
            MC::CheckCorpusFiles(ctx, &d, file, paths, ModFiles::NameOrigin::Engine, ok);
        });
        EXPECT_EQ(testsupport::OpenDescriptorCount(), descriptors);
        return status;
    };
    EXPECT_EQ(check(w.Description(ctx), "corpus.sig"), 0) << message;
    EXPECT_TRUE(ok);
    // A signal in memory needs no file at all.
    EXPECT_EQ(check(w.Description(ctx, true), "nowhere.sig"), 0) << message;
    EXPECT_TRUE(ok);

    EXPECT_EQ(check(w.Description(ctx), "nowhere.sig"), -305);
    EXPECT_EQ(message, "corpus signal data file 'nowhere.sig' not opened");
    EXPECT_FALSE(ok);
    // Only the description changes; the file on disk is not rewritten, so the sampled-data names
    // are taken from the description.
    w.sampleFiles[0] = "c.wav";
    EXPECT_EQ(check(w.Description(ctx), "corpus.sig"), -305);
    EXPECT_EQ(message, "original signal file 'c.wav' not opened");
    EXPECT_FALSE(ok);
    // Put back so that the version is the only fault left. The version is read from the file,
    // which therefore has to be written again.
    w.sampleFiles[0] = "a.wav";
    w.version = 5;
    ASSERT_TRUE(w.WriteSignalFile(ctx, dir.File("corpus.sig")));
    EXPECT_EQ(check(w.Description(ctx), "corpus.sig"), -305);
    EXPECT_EQ(message, "wrong signal compression version in file 'corpus.sig'");
    EXPECT_FALSE(ok);
}

// An empty sampled-data name would mean the recording device: it is refused.
TEST_F(Corp, EmptySampledDataNameNeverRecords) {
    testing::FakeAudioBackend device;
    // Input is ready, so an attempt to record would be served and show up in ReadRequests.
    device.SupplyInput(Samples(1000, 5));
    SDInOut::SDStream* stream = nullptr;
    ok = true;
    MC::OpenCorpusSDFile(ctx, paths, "", ModFiles::NameOrigin::Engine, kRate, stream, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(device.ReadRequests(), std::vector<int32_t>{});
    EXPECT_EQ(device.LastRate(), 0);
}

}  // namespace
}  // namespace mirt
