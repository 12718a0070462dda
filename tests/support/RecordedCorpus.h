// A recorded corpus for unit-selection tests: each recording is a phone string
// whose phones become consecutive elements (with their recorded neighbours phL
// and phR, context words, F0 and energy) and acoustic units of stored periods
// (coding type 0), so a phrase that matches a recording can be selected and
// synthesised from it. The corpus is written as element records held in memory
// (chains of the context-pair table) or held in the corpus file (records in
// number order, then the runs of every pair), with the same elements either way:
// the last phone of a recording serves only as a left half, since the in-memory
// chains find a right half through the element after it.
//
// Values only; the CorpusWriter it fills owns the description. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTFastLib.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/CorpusWriter.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

class RecordedCorpus {
public:
    // noPhone: the neighbour of a recording's first and last phone.
    explicit RecordedCorpus(int16_t noPhone) : noPhone_(noPhone) {}

    struct Element {
        int32_t number;
        int16_t phone, phL, phR;
        MIRTFastLib::FeatWord context;
        uint8_t f0;     // F0 at the middle and end (units of 2 Hz), present when above 0
        uint8_t rms;    // energy at the middle and end
        uint8_t flag;   // element flag
        int16_t left, right;              // period counts of the unit's parts
        std::vector<int16_t> periods;     // signed period values
        std::vector<int16_t> samples;     // the stored signal of the periods
        bool first, last;                 // at an end of its recording
    };

    // Appends a recording (contexts: one context word per phone, or empty for 0); its elements
    // follow one unused number after the previous recording's. Returns its first element number.
    int32_t Record(const std::vector<int16_t>& phones, const std::vector<MIRTFastLib::FeatWord>& contexts = {});
    // The element numbered n (nullptr when there is none).
    const Element* Find(int32_t n) const;
    // The recorded signal of elements first .. last: their periods in order.
    std::vector<int16_t> Signal(int32_t first, int32_t last) const;
    // The unpacked element n as the search sees it (consecutive neighbours, lengths, flags).
    MIRTFastLib::Ele Unpacked(int32_t n) const;

    // Writes the elements, their pair tables and units into w (coding type 0): held in memory,
    // or as records of the corpus file.
    void Fill(CorpusWriter& w, bool inMemory) const;

    std::vector<Element> elements;
    uint8_t f0 = 80;  // 160 Hz
    bool withSignal = true;  // FALSE: elements only, no acoustic units
    int32_t periodsPerHalf = 3;
    int16_t periodLength = 100;

private:
    int16_t noPhone_;
    int32_t nextNumber_ = 0;
};

// A corpus over a recorded corpus: the writer, the description and an open corpus record
// (the signal in memory, or a corpus file in dir when the records are file-held).
struct RecordedCorpusRec {
    RecordedCorpusRec(InstanceContext* ctx, const RecordedCorpus& recorded, bool inMemory, int32_t corpusNr,
                      const std::string& dir, const MIRTSymTab::SymTable* phones);
    ~RecordedCorpusRec();
    RecordedCorpusRec(const RecordedCorpusRec&) = delete;
    RecordedCorpusRec& operator=(const RecordedCorpusRec&) = delete;

    InstanceContext* ctx;
    CorpusWriter writer{0, 16000};
    const MIRTKnowlDef::CorpusDescr* descr = nullptr;
    MIRTCorp::CorpusRec* corpus = nullptr;
    bool ok = false;
};

}  // namespace mirt::testsupport
