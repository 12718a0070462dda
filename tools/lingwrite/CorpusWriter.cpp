/*
 * Turns a list of units, sections and tables into the bytes of a corpus signal file, and into an
 * in-memory description of the same corpus. Both paths start in BuildUnitData, which sorts the
 * units, fixes their positions and then serialises them, so file and description agree as long as
 * the writer's fields stay unchanged between the calls. SignalFile wraps that unit data with
 * header, signature, position table, element records and trailer, and alone sets the absolute file
 * positions. Description hands out pointers into the writer's own storage. SampleCorpus fills a
 * writer with a small ready-made corpus.
 */
#include "tools/lingwrite/CorpusWriter.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "runtime/MIRTMath.h"
#include "runtime/SDInOut.h"
#include "tools/lingwrite/ArchiveWriter.h"
#include "tools/lingwrite/MemName.h"

namespace mirt::lingwrite {

namespace BF = MIRTBinFiles;
namespace KD = MIRTKnowlDef;

namespace {

constexpr int32_t kSeparateFiles = -1;
// Types from here on keep the signal in sections behind the units, and a unit stores only a
// reference into one.
constexpr int32_t kFirstSectioned = 10;

// Bytes of the signal after a unit's periods.
int32_t TailBytes(int32_t codingType, int32_t storedWords) {
    // The sizes here must equal what BuildUnitData writes after the periods, because positions are
    // summed from them before a byte is written. This case is a 16-bit file index and a 32-bit
    // start sample.
    if (codingType == kSeparateFiles) return 2 + 4;
    if (codingType >= kFirstSectioned) return 4 + 4;
    return 2 * storedWords;
}

// Cuts a long name to kCorpusNameLen - 1 bytes; clearing the whole field first leaves the
// terminating zero and no stray bytes behind it.
void CopyName(char (&dest)[KD::kCorpusNameLen], std::string_view name) {
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(KD::kCorpusNameLen - 1));
    std::memset(dest, 0, sizeof dest);
    std::memcpy(dest, name.data(), n);
}

// heads, entries := the hash of pairs (chains in table order).
void BuildPairs(const std::vector<PairSpec>& pairs, std::unique_ptr<KD::PairHeads>& heads,
                std::vector<KD::PairEntry>& entries) {
    heads = std::make_unique<KD::PairHeads>();
    std::fill(std::begin(heads->heads), std::end(heads->heads), int16_t{-1});
    entries.clear();
    // The last entry of each bucket's chain, so that a new entry is appended without walking the
    // chain. If pairs 0 and 3 share a bucket, the head is 0, entry 0 gets c0 = 3 and entry 3 keeps
    // c0 = -1 as the end. Indices are stored in 16 bits, which limits a table to 32768 pairs.
    std::vector<int32_t> tail(KD::kPairBuckets, -1);
    for (const PairSpec& p : pairs) {
        KD::PairEntry e{};
        e.c0 = -1;
        e.c1 = p.a;
        e.c2 = p.b;
        e.c3 = p.leftStart;
        e.c4 = p.rightStart;
        e.c5 = p.leftCount;
        e.c6 = p.rightCount;
        const int32_t k = static_cast<int32_t>(entries.size());
        const int32_t bucket = KD::PairBucket(p.a, p.b);
        if (tail[bucket] < 0) {
            heads->heads[bucket] = static_cast<int16_t>(k);
        } else {
            entries[tail[bucket]].c0 = static_cast<int16_t>(k);
        }
        tail[bucket] = k;
        entries.push_back(e);
    }
}

// Writes the low bytes of v with the highest first: 0x0102 in 2 bytes becomes 01 02. Element
// records use this order, unlike the low-byte-first words of the rest of the file.
void PutBe(uint8_t* b, uint32_t v, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

}  // namespace

MIRTFastLib::FileEleRecord FileElement(const MIRTFastLib::Ele& e) {
    MIRTFastLib::FileEleRecord r{};
    PutBe(&r[0], static_cast<uint32_t>(e.number), 4);
    r[4] = e.f0Beg;
    r[5] = e.f0Mid;
    r[6] = e.f0End;
    r[7] = e.rmsBeg;
    r[8] = e.rmsMid;
    r[9] = e.rmsEnd;
    PutBe(&r[10], e.length, 2);
    PutBe(&r[12], e.lLen, 2);
    PutBe(&r[14], e.rLen, 2);
    // Packs seven fields into one byte: the three pf0 flags in bits 0 to 2, glott in bit 3, qual
    // in bits 4 and 5, and the two consec flags in bits 6 and 7. Adding 2 maps qual -2..1 to 0..3;
    // a value outside that range wraps.
    r[16] = static_cast<uint8_t>((e.pf0Beg != 0 ? 1 : 0) | (e.pf0Mid != 0 ? 2 : 0) | (e.pf0End != 0 ? 4 : 0) |
                                 (e.glott & 1) << 3 | ((e.qual + 2) & 3) << 4 | (e.leftConsec & 1) << 6 |
                                 (e.rightConsec & 1) << 7);
    r[17] = static_cast<uint8_t>((e.eleFlag & 1) | (e.leftFlag & 1) << 1 | (e.rightFlag & 1) << 2);
    PutBe(&r[18], static_cast<uint16_t>(e.phone), 2);
    PutBe(&r[20], static_cast<uint16_t>(e.phL), 2);
    PutBe(&r[22], static_cast<uint16_t>(e.phR), 2);
    PutBe(&r[24], e.context, 4);
    return r;
}

void PutWord32(std::string& out, int32_t value) {
    // The unsigned addition wraps, so it just flips the top bit: 0 is stored as 00 00 00 80 and -1
    // as FF FF FF 7F.
    const uint32_t v = static_cast<uint32_t>(value) + 0x80000000u;
    for (int32_t k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void PutWord16(std::string& out, int16_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    out.push_back(static_cast<char>(v & 0xFF));
    // Adding 128 modulo 256 flips the sign bit, so 1 is stored as 01 80 and -1 as FF 7F.
    out.push_back(static_cast<char>(((v >> 8) + 128) & 0xFF));
}

CorpusWriter::CorpusWriter(int32_t codingType_, int32_t sampleRate_)
    : codingType(codingType_), sampleRate(sampleRate_) {}

std::vector<int16_t> CorpusWriter::StoredWords(InstanceContext* ctx, const UnitSpec& unit) const {
    if (codingType == kSeparateFiles || codingType >= kFirstSectioned) return {};
    if (!unit.storedWords.empty()) return unit.storedWords;
    int32_t count = 0;
    for (int16_t p : unit.periods) {
        // The sign of a period is passed on as a flag and its size as n. Widening before the
        // negation keeps -32768 representable.
        const int32_t n = p < 0 ? -int32_t{p} : p;
        // A negative length counts as no words, so it cannot shrink the total of the other
        // periods.
        count += std::max(0, MIRTMath::StoredPeriodLength(ctx, p >= 0, codingType, params[0], n));
    }
    std::vector<int16_t> words(static_cast<std::size_t>(count));
    // The unit number shifts the pattern, so units usually differ: unit 5 starts -945, -908 and
    // unit 42 starts -538, -501.
    for (int32_t i = 0; i < count; ++i) words[i] = static_cast<int16_t>((i * 37 + unit.number * 11) % 2000 - 1000);
    return words;
}

void CorpusWriter::BuildUnitData(InstanceContext* ctx) {
    sorted_ = units;
    // Works on a copy, so the caller's units keep their order and indices; units with equal
    // numbers stay in the order given.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const UnitSpec& a, const UnitSpec& b) { return a.number < b.number; });
    // The first pass only measures. A sectioned unit stores the position of its section, which
    // lies behind all units, so every position must be known before writing starts.
    std::vector<std::vector<int16_t>> stored;
    unitPositions_.clear();
    int32_t pos = 0;
    for (const UnitSpec& u : sorted_) {
        stored.push_back(StoredWords(ctx, u));
        unitPositions_.push_back(pos);
        // Four header words take 8 bytes, then come 2 per period and the tail. In the sample
        // corpus of type 10, units 5, 42 and 900 take 18, 22 and 28 bytes, so they start at 0, 18
        // and 40, and the first section starts at 68.
        pos += 8 + 2 * static_cast<int32_t>(u.periods.size()) +
               TailBytes(codingType, static_cast<int32_t>(stored.back().size()));
    }
    sectionPositions_.clear();
    for (const SectionBytes& s : sections) {
        sectionPositions_.push_back(pos);
        pos += static_cast<int32_t>(s.size());
    }
    unitData_.clear();
    for (std::size_t k = 0; k < sorted_.size(); ++k) {
        const UnitSpec& u = sorted_[k];
        // The flags fill the two low bits below the tag: tag 113 with flags 2 gives 454.
        PutWord16(unitData_, static_cast<int16_t>(u.headerTag * 4 + (u.flags & 3)));
        PutWord16(unitData_, u.left);
        PutWord16(unitData_, u.right);
        PutWord16(unitData_, u.phone);
        for (int16_t p : u.periods) PutWord16(unitData_, p);
        if (codingType == kSeparateFiles) {
            PutWord16(unitData_, u.fileIndex);
            PutWord32(unitData_, u.startSample);
        } else if (codingType >= kFirstSectioned) {
            // An index that names no section is written as it stands, which lets a corpus carry a
            // chosen position value such as -1.
            const bool known = u.section >= 0 && u.section < static_cast<int32_t>(sectionPositions_.size());
            PutWord32(unitData_, known ? sectionPositions_[u.section] : u.section);
            PutWord32(unitData_, u.firstSample);
        } else {
            for (int16_t w : stored[k]) PutWord16(unitData_, w);
        }
    }
    for (const SectionBytes& s : sections) unitData_.append(s.begin(), s.end());
}

const std::string& CorpusWriter::UnitData(InstanceContext* ctx) {
    BuildUnitData(ctx);
    return unitData_;
}

std::string CorpusWriter::SignalFile(InstanceContext* ctx) {
    BuildUnitData(ctx);
    BF::HeaderTable fields;
    BF::ClearHeaderFields(ctx, fields);
    BF::SetDefaultHeaderFields(ctx, "CORPSIG", fields, BF::kCheckNone);
    const int32_t values[9] = {version,   sampleRate, codingType, params[0],
                               params[1], params[2],  params[3],  params[4],
                               elementsInMemory ? 0 : 1};
    static constexpr const char* kNames[9] = {"COMPRVERS", "SF", "COMPRTYPE", "P0", "P1", "P2", "P3", "P4", "DESC"};
    // The regular entries take header indices 8 to 16. The caller's entries are set after them, so
    // an entry with the same index replaces the regular one.
    for (int32_t i = 0; i < 9; ++i) BF::SetHeaderFieldInt(ctx, fields, 8 + i, kNames[i], values[i], BF::kCheckNone);
    for (const HeaderEntry& e : headerEntries) BF::SetHeaderField(ctx, fields, e.index, e.name, e.value, BF::kCheckNone);

    // The container is written into this buffer, so it must be large enough from the start and
    // must not be resized before the file is closed. The extra 16384 bytes cover the header,
    // signature, count word and trailer.
    std::string data(unitData_.size() + 28 * fileElements.size() + 4 * unitPositions_.size() + 16384, '\0');
    uint32_t length = 0;
    BF::BinFile* f = nullptr;
    int32_t dataStart = 0;
    BF::CreateBinFile(ctx, f, MemName(data.data(), &length, data.size()), fields,
                      lzw ? BF::kLzwCompression : BF::kNoCompression, dataStart, ModFiles::NameOrigin::Host);
    if (f == nullptr) return {};

    std::string body;
    for (int32_t w : signature) PutWord32(body, w);
    // Each base is taken just before its part is appended, so it is the absolute position of that
    // part. The four signature words put the unit data at dataStart + 16.
    unitDataBase_ = dataStart + static_cast<int32_t>(body.size());
    body += unitData_;
    unitTableStart_ = dataStart + static_cast<int32_t>(body.size());
    PutWord32(body, static_cast<int32_t>(unitPositions_.size()));
    for (int32_t p : unitPositions_) PutWord32(body, p);
    eleRecordBase_ = fileElements.empty() ? -1 : dataStart + static_cast<int32_t>(body.size());
    for (const auto& r : fileElements) body.append(r.begin(), r.end());
    std::array<int32_t, 9> trailer{unitDataBase_, 0, unitTableStart_, 0, eleRecordBase_, 0, 0, checkValue1,
                                   checkValue2};
    // Replaces only the stored words; UnitDataBase and the other accessors still give the real
    // positions.
    if (overrideTrailer) trailer = trailerOverride;
    for (int32_t w : trailer) PutWord32(body, w);

    int32_t n = static_cast<int32_t>(body.size());
    BF::WriteBytes(ctx, f, body.data(), n);
    BF::CloseBinFile(ctx, false, f);
    data.resize(length);
    return data;
}

bool CorpusWriter::WriteSignalFile(InstanceContext* ctx, const std::string& path) {
    const std::string bytes = SignalFile(ctx);
    // An empty result means the container could not be created, and then path is not touched.
    return !bytes.empty() && WriteBytesToFile(path, bytes);
}

const KD::CorpusDescr& CorpusWriter::Description(InstanceContext* ctx, bool signalInMemory) {
    BuildUnitData(ctx);
    descr_ = std::make_unique<KD::CorpusDescr>();
    names_ = std::make_unique<KD::CorpusNames>();
    KD::CorpusDescr& d = *descr_;
    d.sampleFileCount = static_cast<int32_t>(sampleFiles.size());
    for (std::size_t i = 0; i < sampleFiles.size() && i < KD::kSampleFiles; ++i) {
        CopyName(names_->names[i], sampleFiles[i]);
    }
    d.sampleFileNames = names_.get();
    CopyName(d.signalFileName, signalFileName);

    d.elements.checkValue1 = checkValue1;
    d.elements.elementsInMemory = elementsInMemory ? 1 : 0;
    d.elements.eleCount = static_cast<int32_t>(memElements.size());
    // Points at memElements itself, not at a copy, so that vector must not change size while the
    // description is in use.
    d.elements.eles = memElements.empty() ? nullptr : memElements.data();
    BuildPairs(memPairs, memHeads_, memEntries_);
    BuildPairs(filePairs, fileHeads_, fileEntries_);
    d.elements.memPairHeads = memHeads_.get();
    d.elements.memPairCount = static_cast<int32_t>(memEntries_.size());
    d.elements.memPairs = memEntries_.empty() ? nullptr : memEntries_.data();
    d.elements.filePairHeads = fileHeads_.get();
    d.elements.filePairCount = static_cast<int32_t>(fileEntries_.size());
    d.elements.filePairs = fileEntries_.empty() ? nullptr : fileEntries_.data();
    index_.reset();
    // Sized in full before linking, because the lists hold pointers to these entries and a later
    // reallocation would break them.
    indexEntries_.assign(staticUnits.size(), KD::IndexEntry{});
    if (!staticUnits.empty()) {
        index_ = std::make_unique<KD::CorpusIndex>();
        for (std::size_t i = 0; i < staticUnits.size(); ++i) {
            const StaticUnitSpec& s = staticUnits[i];
            KD::IndexEntry& e = indexEntries_[i];
            e.e0 = s.a;
            e.e1 = s.b;
            std::copy(s.indices.begin(), s.indices.end(), e.e2);
            // The phone and list number are used directly as indices, so both must be in range.
            // Appending at the tail keeps each list in the order of staticUnits.
            KD::IndexList& list = index_->rows[s.a][s.list];
            if (list.tail == nullptr) {
                list.head = &e;
            } else {
                list.tail->next = &e;
            }
            list.tail = &e;
        }
    }
    d.staticUnits = index_.get();

    KD::AcUnits& a = d.units;
    a.checkValue2 = checkValue2;
    descrNumbers_.clear();
    // Taken from the sorted units, so entry i of the numbers and entry i of the positions belong
    // to the same unit.
    for (const UnitSpec& u : sorted_) descrNumbers_.push_back(u.number);
    a.unitCount = static_cast<int32_t>(descrNumbers_.size());
    a.unitNumbers = descrNumbers_.empty() ? nullptr : descrNumbers_.data();
    a.unitNumberCount = a.unitCount;
    descrPositions_ = unitPositions_;
    // A signal in memory needs the positions to find its units, so they are supplied then even
    // when unitPositionsInMemory is off.
    if ((unitPositionsInMemory || signalInMemory) && !descrPositions_.empty()) {
        a.unitPositions = descrPositions_.data();
        a.unitPositionCount = a.unitCount;
    }
    // Copied in the order given; this list is not rearranged by unit number.
    descrHalfLengths_ = halfLengths;
    if (!descrHalfLengths_.empty()) {
        a.halfLengths = descrHalfLengths_.data();
        a.halfLengthCount = static_cast<int32_t>(descrHalfLengths_.size());
    }
    a.sampleRate = sampleRate;
    a.codingType = codingType;
    std::copy(params.begin(), params.end(), a.codingParams);
    std::copy(signature.begin(), signature.end(), a.signature);
    if (signalInMemory) {
        descrSignal_.assign(unitData_.begin(), unitData_.end());
        a.signalInMemory = 1;
        a.signal = descrSignal_.empty() ? nullptr : descrSignal_.data();
        a.signalBytes = static_cast<int32_t>(descrSignal_.size());
    }
    return d;
}

SampleCorpus::SampleCorpus(int32_t codingType) : writer(codingType, 16000) {
    constexpr int32_t kCodecMode = 1;  // wideband, 320 samples per frame
    CorpusWriter& w = writer;
    // number, phone, flags, L, R, periods; L and R both above 0 share a period.
    const std::tuple<int32_t, int16_t, uint8_t, int16_t, int16_t, std::vector<int16_t>> rows[] = {
        {42, 7, 2, 2, 2, {80, 90, -70}},
        {5, 3, 1, 1, 0, {100}},
        {900, 12, 3, 3, 4, {60, -60, 70, 75, 66, 67}},
    };
    // The rows are deliberately usable in any order: units[0] is element 42 here, although element
    // 5 comes first in the built data.
    for (const auto& [number, phone, flags, left, right, periods] : rows) {
        UnitSpec u;
        u.number = number;
        u.phone = phone;
        u.flags = flags;
        u.left = left;
        u.right = right;
        u.periods = periods;
        w.units.push_back(u);
    }
    w.signature = {11, 22, 33, 44};
    w.params = {3, 1, 4, 1, 5};
    signal = SyntheticSignal(4000, w.sampleRate);
    if (codingType == kSeparateFiles) {
        w.sampleFiles = {"a.wav", "b.wav"};
        w.units[0].fileIndex = 1;
        w.units[0].startSample = 100;
        w.units[2].startSample = 3000;
    } else if (codingType == 10) {
        // The first signature word is the frame size, which must match the 80 given to RawSection.
        // The signal of 4000 samples fills 50 frames and the constant one of 800 fills 10.
        w.signature = {80, 0, 0, 0};
        w.sections = {RawSection(signal, 80), RawSection(std::vector<int16_t>(800, 9), 80)};
    } else if (codingType == 11) {
        codec = EncodeCodecSection(signal, kCodecMode, true);
        w.params = {kCodecMode, 0, 0, 0, 0};
        // Frame size, frame bytes and delay come from the encoder's result, so they always
        // describe the section stored below.
        w.signature = {codec.frameSamples, codec.frameBytes, codec.delay, 0};
        w.sections = {codec.bytes};
    }
    if (codingType >= kFirstSectioned) {
        w.units[0].section = 0;
        w.units[0].firstSample = 1000;
        // The last section: 1 for type 10 and 0 for type 11, which has a single section.
        w.units[1].section = static_cast<int32_t>(w.sections.size()) - 1;
        w.units[1].firstSample = 7;
    }
}

bool WriteSampleFile(InstanceContext* ctx, const std::string& path, const std::vector<int16_t>& samples,
                     int32_t rate) {
    SDInOut::SDStream* stream = nullptr;
    bool ok = false;
    SDInOut::OpenOutput(ctx, path, rate, SDInOut::SampleEncoding::Lin, stream, ok);
    if (!ok) return false;
    SDInOut::PutSamples(ctx, stream, static_cast<int32_t>(samples.size()), samples.data(), ok);
    // Closes the stream even when writing failed; ok still holds the result of PutSamples.
    SDInOut::CloseOutput(ctx, stream);
    return ok;
}

void PatchByte(std::string& bytes, std::size_t pos, uint8_t value) {
    // A position past the end leaves the bytes as they are.
    if (pos < bytes.size()) bytes[pos] = static_cast<char>(value);
}

void Truncate(std::string& bytes, std::size_t size) {
    // Only shortens; a larger size does not pad the data.
    if (size < bytes.size()) bytes.resize(size);
}

}  // namespace mirt::lingwrite
