// Runs an arbitrary transducer over an arbitrary phone list: no crash, no access
// outside the data, every allocation in working memory, and every marker of the
// input in the result exactly once. The same lists also run the simple
// transduction into IPA.
//
// Input (little-endian, see FuzzBytes): mode word (i32); flags (u8: bit 0
// protect foreign phones, bit 1 own special-symbol slots); pair classes (i8);
// states (u8, mod 16); the transition table (i16 per cell); pair count (u8),
// each pair list (u8, mod 200), input, output and class (i16); with bit 1 the
// slots 3 to 18, 30 and 31 (i16 each); then elements: a kind byte (mod 4 = 0 a
// boundary: type (u8, mod 5), index and accent (i16); else a phone symbol
// (i16)) and a command byte (bit 0 a marker, bit 1 an INPUTLANGUAGE of an i16).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "linguistic/MIRTTrans.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/voicebuild/english/EnglishTransducer.h"
#include "tests/support/FuzzBytes.h"
#include "tools/lingwrite/KnowlBuilders.h"

using namespace mirt;

namespace {

namespace KD = MIRTKnowlDef;
using MIRTData::PhoneEle;
using MIRTMem::MemKind;

constexpr int32_t kMaxElements = 300;
constexpr int32_t kSlots[] = {3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 30, 31};

KD::FstRecord* ReadFst(InstanceContext* ctx, testsupport::FuzzBytes& in) {
    auto* fst = MIRTMem::NewRecord<KD::FstRecord>(ctx, MemKind::working);
    fst->modeDigits = in.I32();
    return fst;
}

void ReadTables(InstanceContext* ctx, testsupport::FuzzBytes& in, KD::FstRecord* fst) {
    fst->nrPairClasses = static_cast<int8_t>(in.U8());
    const int32_t states = in.U8() % 16;
    std::vector<int16_t> cells;
    for (int32_t i = 0; i < states * (fst->nrPairClasses > 0 ? fst->nrPairClasses : 0); ++i) {
        cells.push_back(static_cast<int16_t>(in.I16()));
    }
    fst->transitions = lingwrite::BuildShortArr(ctx, cells, MemKind::working);
    KD::FstPair* tails[KD::kFstPairLists] = {};
    const int32_t pairs = in.U8();
    for (int32_t i = 0; i < pairs; ++i) {
        const auto list = static_cast<std::size_t>(in.U8() % KD::kFstPairLists);
        auto* p = MIRTMem::NewRecord<KD::FstPair>(ctx, MemKind::working);
        p->input = static_cast<int16_t>(in.I16());
        p->output = static_cast<int16_t>(in.I16());
        p->pairClass = static_cast<int16_t>(in.I16());
        if (tails[list] == nullptr) {
            fst->pairLists[list] = p;
        } else {
            tails[list]->next = p;
        }
        tails[list] = p;
    }
}

PhoneEle* ReadPhones(InstanceContext* ctx, testsupport::FuzzBytes& in, int32_t& markers) {
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    for (int32_t n = 0; in.More() && n < kMaxElements; ++n) {
        if (in.U8() % 4 == 0) {
            const auto type = static_cast<MIRTData::BoundaryType>(in.U8() % 5);
            const auto index = static_cast<int16_t>(in.I16());
            const auto accent = static_cast<int16_t>(in.I16());
            MIRTData::NewBoundaryEle(ctx, MemKind::working, head, tail, true, type, index,
                                     MIRTData::PhraseType::PHRANIL, accent);
        } else {
            MIRTData::NewPhoneEle(ctx, MemKind::working, head, tail, true, static_cast<uint16_t>(in.I16()));
        }
        const uint8_t commands = in.U8();
        if ((commands & 1) != 0) {
            lingwrite::AddMarker(ctx, tail, "m");
            ++markers;
        }
        if ((commands & 2) != 0) lingwrite::AddInputLanguage(ctx, tail, in.I16());
    }
    return head;
}

int32_t CountMarkers(const PhoneEle* list) {
    int32_t n = 0;
    for (const std::string& texts : lingwrite::MarkersOf(list)) {
        for (std::size_t i = 0; i < texts.size(); ++i) n += texts[i] == 'm' ? 1 : 0;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) return 0;
    MIRTTrans::Init(ctx);
    KD::LingTables* tables = lingwrite::BuildFixtureTables(ctx);
    MIRTMem::MemState mark{};
    MIRTMem::GetMemState(ctx, MemKind::working, mark);
    testsupport::FuzzBytes in(data, size);
    KD::FstRecord* fst = ReadFst(ctx, in);
    const uint8_t flags = in.U8();
    ReadTables(ctx, in, fst);
    if ((flags & 2) != 0) {
        for (int32_t slot : kSlots) tables->implIds->slots[slot] = static_cast<int16_t>(in.I16());
    }
    int32_t markers = 0;
    const PhoneEle* list = ReadPhones(ctx, in, markers);
    // The markers were made in dynamic memory; nothing else may be.
    const int64_t dynamic = MIRTMem::BytesInUse(ctx, MemKind::dynamic);
    PhoneEle* head = nullptr;
    PhoneEle* tail = nullptr;
    MIRTTrans::Transduce(ctx, tables, fst, list, (flags & 1) != 0, head, tail);
    if (tail != MIRTData::LastListElement(ctx, head) || CountMarkers(head) != markers) std::abort();
    MIRTTrans::TransduceIPA(ctx, tables, fst, list, head, tail);
    if (tail != MIRTData::LastListElement(ctx, head)) std::abort();
    if (MIRTMem::BytesInUse(ctx, MemKind::dynamic) != dynamic) std::abort();
    int32_t peak = 0;
    MIRTMem::ResetMemState(ctx, MemKind::working, mark, peak);
    m2_defs::DisposeInstance(ctx);
    return 0;
}
