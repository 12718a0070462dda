// Test corpora: a corpus description built in memory and the matching corpus
// signal file (header entries, signature words, acoustic units with their
// periods and signal, sections, the unit position table, element records and
// the trailer), separate sampled-data files, and helpers that damage bytes.
//
// Signal file layout: the data-file header; at its data start the four
// signature words; then the unit data (units in unit-number order, then the
// sections); the unit position table (a count word, then one position per
// unit relative to the unit data base); the element records; the trailer.
// A signal held in memory is the unit data alone (unit data base 0).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acoustic/MIRTFastLib.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/CorpusSections.h"

namespace mirt::lingwrite {

// 32-bit word: value + 2^31, low byte first.
void PutWord32(std::string& out, int32_t value);
// 16-bit word: low byte, then high byte + 128.
void PutWord16(std::string& out, int16_t value);

// One acoustic unit.
struct UnitSpec {
    int32_t number = 0;  // element number
    int16_t phone = 0;
    uint8_t flags = 0;  // bits 1 and 0 of the header word
    int16_t left = 0;   // left period count L
    int16_t right = 0;  // right period count R
    // The signed period values: L + R - 1 when both are above 0, else L + R.
    std::vector<int16_t> periods;
    // Coding types 0 to 9: the stored words after the periods; when empty, a pattern of the
    // length the coding type stores for these periods.
    std::vector<int16_t> storedWords;
    // Coding type -1: the sampled-data file and the unit's first sample in it.
    int16_t fileIndex = 0;
    int32_t startSample = 0;
    // Coding types 10 and 11: the section (index into CorpusWriter::sections) and the
    // unit's first sample in it.
    int32_t section = 0;
    int32_t firstSample = 0;
    // The header word's value div 4 (113 for a sound unit).
    int16_t headerTag = 113;
};

// One entry of a context-pair table: pair (a, b) with its two runs or chains.
struct PairSpec {
    int16_t a = 0;
    int16_t b = 0;
    int32_t leftStart = -1;
    int32_t rightStart = -1;
    int16_t leftCount = 0;
    int16_t rightCount = 0;
};

// One entry of the static unit table, in list 0 (one phone) or 1 (pairs) of phone a's row.
struct StaticUnitSpec {
    int32_t list = 0;
    int16_t a = 0;
    int16_t b = -1;
    std::array<int32_t, 4> indices{-1, -1, -1, -1};
};

// The stored form (big-endian) of a file element record holding e's fields.
MIRTFastLib::FileEleRecord FileElement(const MIRTFastLib::Ele& e);

// A header entry to write in place of the regular one (an empty name leaves the entry empty).
struct HeaderEntry {
    int32_t index = 0;
    std::string name;
    std::string value;
};

class CorpusWriter {
public:
    CorpusWriter(int32_t codingType, int32_t sampleRate);

    // --- what the description and the file share ----------------------------------
    int32_t codingType;
    int32_t sampleRate;
    std::array<int32_t, 5> params{};     // P0..P4
    std::array<int32_t, 4> signature{};  // signature words
    int32_t checkValue1 = 13579;
    int32_t checkValue2 = 24680;
    bool elementsInMemory = true;  // the file's DESC is its negation
    std::vector<UnitSpec> units;   // any order; written in unit-number order
    std::vector<SectionBytes> sections;
    std::vector<std::string> sampleFiles;  // names of the separate sampled-data files
    std::vector<std::array<uint8_t, 28>> fileElements;  // element records of the file, as stored
    std::vector<MIRTKnowlDef::Element> memElements;     // element records held in memory
    std::vector<PairSpec> memPairs;   // the in-memory context-pair table
    std::vector<PairSpec> filePairs;  // the context-pair table of file runs
    std::vector<StaticUnitSpec> staticUnits;  // empty: no static unit table
    bool unitPositionsInMemory = false;
    std::vector<int32_t> halfLengths;  // packed half lengths per unit (empty: none)
    std::string signalFileName = "corpus.sig";

    // --- file only ------------------------------------------------------------
    std::vector<HeaderEntry> headerEntries;  // replace the regular entries
    int32_t version = 4;
    bool lzw = false;
    std::array<int32_t, 9> trailerOverride{};  // used when overrideTrailer
    bool overrideTrailer = false;

    // The bytes of the signal file.
    std::string SignalFile(InstanceContext* ctx);
    // The signal as held in memory: the unit data.
    const std::string& UnitData(InstanceContext* ctx);
    // Writes the signal file to path; FALSE when it cannot be written.
    bool WriteSignalFile(InstanceContext* ctx, const std::string& path);

    // The description (owned by the writer, valid until the next call): with signalInMemory
    // it holds the unit data and the unit positions.
    const MIRTKnowlDef::CorpusDescr& Description(InstanceContext* ctx, bool signalInMemory = false);

    // Positions relative to the unit data base, in unit-number order (after a build).
    const std::vector<int32_t>& UnitPositions() const { return unitPositions_; }
    // Where each section starts, relative to the unit data base (after a build).
    const std::vector<int32_t>& SectionPositions() const { return sectionPositions_; }
    // The units in unit-number order (after a build).
    const std::vector<UnitSpec>& SortedUnits() const { return sorted_; }
    // Absolute positions in the signal file (after SignalFile).
    int32_t UnitDataBase() const { return unitDataBase_; }
    int32_t UnitTableStart() const { return unitTableStart_; }
    int32_t EleRecordBase() const { return eleRecordBase_; }
    // The stored words of unit (given or made) for coding types 0 to 9.
    std::vector<int16_t> StoredWords(InstanceContext* ctx, const UnitSpec& unit) const;

private:
    void BuildUnitData(InstanceContext* ctx);

    std::string unitData_;
    std::vector<int32_t> unitPositions_;
    std::vector<int32_t> sectionPositions_;
    std::vector<UnitSpec> sorted_;
    int32_t unitDataBase_ = -1;
    int32_t unitTableStart_ = -1;
    int32_t eleRecordBase_ = -1;
    std::unique_ptr<MIRTKnowlDef::CorpusDescr> descr_;
    std::unique_ptr<MIRTKnowlDef::CorpusNames> names_;
    std::unique_ptr<MIRTKnowlDef::PairHeads> memHeads_;
    std::unique_ptr<MIRTKnowlDef::PairHeads> fileHeads_;
    std::vector<MIRTKnowlDef::PairEntry> memEntries_;
    std::vector<MIRTKnowlDef::PairEntry> fileEntries_;
    std::unique_ptr<MIRTKnowlDef::CorpusIndex> index_;
    std::vector<MIRTKnowlDef::IndexEntry> indexEntries_;
    std::vector<int32_t> descrNumbers_;
    std::vector<int32_t> descrPositions_;
    std::vector<int32_t> descrHalfLengths_;
    std::vector<uint8_t> descrSignal_;
};

// A small corpus of coding type: three units of elements 5, 42 and 900, with the signal
// data the type needs (for -1 the files "a.wav" and "b.wav", which it does not write).
struct SampleCorpus {
    explicit SampleCorpus(int32_t codingType);
    CorpusWriter writer;
    std::vector<int16_t> signal;  // "a.wav", or the signal of section 0
    CodecSection codec;           // section 0 of coding type 11
};

// Writes samples as a 16-bit linear WAV file at rate; FALSE when it cannot be written.
bool WriteSampleFile(InstanceContext* ctx, const std::string& path, const std::vector<int16_t>& samples,
                     int32_t rate);

// Damage: byte pos := value; the first size bytes.
void PatchByte(std::string& bytes, std::size_t pos, uint8_t value);
void Truncate(std::string& bytes, std::size_t size);

}  // namespace mirt::lingwrite
