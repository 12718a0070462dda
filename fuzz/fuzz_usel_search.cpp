// Unit selection of the fixture voice over an arbitrary corpus 0: element records,
// context-pair tables (links and heads damaged at will), length tables (with a
// cycle at will), unit-selection properties, parameter words of any size and tone
// costs all come from the input, with the element records held in memory or in a
// corpus file, the selection mode, a second parameter record and a static unit
// table (element indices in and out of the corpus) at will, and then arbitrary
// phone lists (or explicit units with scope marks and scope records) run through
// the stage. Every item the stage emits is freed, and nothing the stage made may
// be left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "acoustic/MIRTCorp.h"
#include "acoustic/MIRTUSel.h"
#include "engine/MIRTData.h"
#include "fuzz/ByteReader.h"
#include "fuzz/USelParamBytes.h"
#include "tests/support/DynamicReserve.h"
#include "runtime/MIRTMem.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FixtureUSel.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/SymTabBuilder.h"

using namespace mirt;
namespace KD = MIRTKnowlDef;
using fuzzing::ByteReader;

namespace {

constexpr int32_t kPhones = 8;  // symbols of the fixture's phone table

void Check(bool condition) {
    if (!condition) std::abort();
}

int16_t Phone(ByteReader& r) { return static_cast<int16_t>(static_cast<int32_t>(r.Byte() % (kPhones + 3)) - 1); }

// The elements of the corpus, in memory and as file records.
void ReadElements(ByteReader& r, lingwrite::CorpusWriter& w) {
    const int32_t n = r.Byte() % 48;
    int32_t number = 0;
    for (int32_t i = 0; i < n; ++i) {
        number += r.Byte() % 3;  // gaps and repeated numbers
        KD::Element e{};
        e.d0 = number;
        e.d1 = static_cast<uint32_t>(r.Int());
        e.d2 = static_cast<uint32_t>(r.Int()) & 0x7FFFFFFFu;
        e.d3 = Phone(r);
        e.d4 = Phone(r);
        e.d5 = Phone(r);
        e.d6 = static_cast<int16_t>(r.Int());
        e.d7 = r.Byte();
        e.d8 = r.Byte();
        e.d9 = r.Byte();
        e.d10 = r.Byte();
        w.memElements.push_back(e);
        MIRTFastLib::FileEleRecord f{};
        for (uint8_t& b : f) b = r.Byte();
        f[18] = 0;
        f[19] = static_cast<uint8_t>(e.d3);  // phones that the phrases use
        f[20] = 0;
        f[21] = static_cast<uint8_t>(e.d4);
        f[22] = 0;
        f[23] = static_cast<uint8_t>(e.d5);
        w.fileElements.push_back(f);
    }
}

void ReadPairs(ByteReader& r, std::vector<lingwrite::PairSpec>& pairs) {
    const int32_t n = r.Byte() % 24;
    for (int32_t i = 0; i < n; ++i) {
        lingwrite::PairSpec p;
        p.a = Phone(r);
        p.b = Phone(r);
        p.leftStart = static_cast<int8_t>(r.Byte());
        p.rightStart = static_cast<int8_t>(r.Byte());
        p.leftCount = static_cast<int8_t>(r.Byte());
        p.rightCount = static_cast<int8_t>(r.Byte());
        pairs.push_back(p);
    }
}

// Damages the links of a built pair table.
void DamagePairs(ByteReader& r, KD::PairHeads* heads, KD::PairEntry* entries, int32_t count) {
    const int32_t n = r.Byte() % 4;
    for (int32_t i = 0; i < n && count > 0; ++i) {
        const int32_t k = r.Byte() % count;
        entries[k].c0 = static_cast<int16_t>(static_cast<int8_t>(r.Byte()));
        heads->heads[KD::PairBucket(entries[k].c1, entries[k].c2)] = static_cast<int16_t>(static_cast<int8_t>(r.Byte()));
    }
}

// Entries of a static unit table in the phones' rows, their lists and indices at will.
void ReadStaticTable(ByteReader& r, KD::CorpusIndex& index, std::vector<KD::IndexEntry>& entries) {
    entries.resize(r.Byte() % 16);
    for (KD::IndexEntry& e : entries) {
        const int32_t row = r.Byte() % (kPhones + 1);
        const int32_t list = r.Byte() % KD::kIndexLists;
        e.e0 = Phone(r);
        e.e1 = Phone(r);
        for (int32_t& i : e.e2) i = static_cast<int8_t>(r.Byte()) % 64;
        KD::IndexList& l = index.rows[row][list];
        (l.tail != nullptr ? l.tail->next : l.head) = &e;
        l.tail = &e;
    }
}

MIRTData::PhoneEle* ReadPhones(InstanceContext* ctx, ByteReader& r) {
    MIRTData::PhoneEle* head = nullptr;
    MIRTData::PhoneEle* tail = nullptr;
    const int32_t n = r.Byte() % 16;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t b = r.Byte();
        if (b < 24) {
            MIRTData::NewBoundaryEle(ctx, MIRTMem::MemKind::dynamic, head, tail, true,
                                     static_cast<MIRTData::BoundaryType>(b % 4), static_cast<int16_t>(b % 5),
                                     static_cast<MIRTData::PhraseType>(b % 7), static_cast<int16_t>(b % 5));
        } else {
            MIRTData::NewPhoneEle(ctx, MIRTMem::MemKind::dynamic, head, tail, true,
                                  static_cast<uint16_t>(1 + b % kPhones));
        }
        if (b % 7 == 0) {
            MIRTData::CommandRec* last = nullptr;
            MIRTData::AppendNewCommandRec(ctx, MIRTMem::MemKind::dynamic, tail->commands, last);
            last->kind = b % 2 == 0 ? MIRTData::CommandKind::MARKER : MIRTData::CommandKind::SIL;
            last->val1 = b;
        }
    }
    return head;
}

MIRTData::Item* ReadItem(InstanceContext* ctx, ByteReader& r) {
    MIRTData::Item* item = nullptr;
    MIRTData::NewItem(ctx, MIRTMem::MemKind::dynamic, item);
    if (r.Byte() % 4 != 0) {
        item->kind = MIRTData::ItemKind::PHON;
        item->data.phones = ReadPhones(ctx, r);
        return item;
    }
    item->kind = MIRTData::ItemKind::SCUNITS;
    MIRTData::NewScUnits(ctx, item->data.scUnits);
    MIRTData::ScUnits& u = *item->data.scUnits;
    u.phones = ReadPhones(ctx, r);
    int32_t phones = 0;
    for (const MIRTData::PhoneEle* p = u.phones; p != nullptr; p = p->next) phones += p->isBoundary == 0 ? 1 : 0;
    // Often two entries per phone, so that the scopes are reached.
    const uint8_t n = r.Byte();
    MIRTData::UnitEntry* last = nullptr;
    for (int32_t i = n % 2 == 0 ? 2 * phones : n % 12; i > 0; --i) {
        MIRTData::UnitEntry* e = nullptr;
        MIRTData::NewUnitEntry(ctx, e);
        const uint8_t b = r.Byte();
        e->elementId = b % 3 == 0 ? 0xFFFFFFFFu : b % 7 == 1 ? 0x80000000u + b : static_cast<uint32_t>(r.Byte() % 64);
        e->scopeMark = b % 4 == 0 ? 1 : 0;
        (last != nullptr ? last->next : u.units) = e;
        last = e;
    }
    u.scope.count = r.Byte() % 12 - 1;
    for (int32_t& a : u.scope.alternatives) a = r.Byte() % 5 - 1;
    return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    ByteReader r{data, size};
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTUSel::Init(c); });
    {
        testsupport::USelVoice voice(ctx);
        testsupport::USelChannel ch(ctx, &voice.voice);
        const int32_t trace = r.Byte() % 4;
        const bool inMemory = (r.Byte() & 1) != 0;
        KD::USelParams params{};
        fuzzing::ReadUSelParams(r, params);
        voice.knowledge.uselParams = &params;
        for (int32_t slot = 78; slot <= 89; ++slot) voice.ids.slots[slot] = static_cast<int16_t>(20 + slot - 78);
        std::vector<lingwrite::PropSpec> props;
        for (int32_t i = r.Byte() % 16; i > 0; --i) props.push_back({1 + r.Byte() % kPhones, 20 + r.Byte() % 12, r.Byte() % 10});
        voice.knowledge.uselProp = lingwrite::BuildPropTable(ctx, props);

        lingwrite::CorpusWriter w(0, 16000);
        w.elementsInMemory = inMemory;
        ReadElements(r, w);
        ReadPairs(r, w.memPairs);
        ReadPairs(r, w.filePairs);
        std::string file;
        uint32_t fileLength = 0;
        MIRTCorp::CorpusRec* corpus = nullptr;
        m2_defs::RunExport(ctx, "Corpus", [&](InstanceContext* c) {
            if (!inMemory) {
                file = w.SignalFile(c);
                fileLength = static_cast<uint32_t>(file.size());
            }
            const KD::CorpusDescr& d = w.Description(c, inMemory);
            DamagePairs(r, d.elements.memPairHeads, d.elements.memPairs, d.elements.memPairCount);
            DamagePairs(r, d.elements.filePairHeads, d.elements.filePairs, d.elements.filePairCount);
            for (int32_t k = 0; k < 4; ++k) const_cast<KD::CorpusDescr&>(d).elements.runLimit[k] = r.Byte() % 4;
            const std::string name = inMemory ? "" : lingwrite::MemName(file.data(), &fileLength, file.size());
            MIRTCorp::NewCorpus(c, 0, &d, name, ModFiles::NameOrigin::Host, {0, 0, 0}, "", voice.tables.symTab2, corpus);
            bool ok = false;
            MIRTCorp::OpenCorpus(c, corpus, false, ok);
            voice.knowledge.corpora[0] = const_cast<KD::CorpusDescr*>(&d);
            voice.voice.corpora[0] = corpus;
        });
        // A length table, its chain closed into a cycle at will.
        KD::LengthTable lengths{};
        std::vector<KD::LengthEntry> entries(r.Byte() % 4 + 1);
        for (KD::LengthEntry& e : entries) {
            e.k0 = static_cast<int16_t>(1 + r.Byte() % kPhones);
            e.k1 = static_cast<int16_t>(r.Byte() % 2);
            for (int32_t& v : e.v) v = static_cast<int32_t>(r.Byte()) * 10;
        }
        const int32_t bucket = KD::LengthBucket(entries[0].k0, entries[0].k1);
        lengths.heads[bucket] = &entries[0];
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) entries[i].next = &entries[i + 1];
        if (r.Byte() % 2 == 0) entries.back().next = &entries[0];
        voice.knowledge.corpLenDecTabs[0] = &lengths;
        // The selection mode, a second parameter record and the static unit table.
        KD::CorpusDescr* descr = voice.knowledge.corpora[0];
        descr->selectionMode = r.Byte() % 3;
        KD::USelParams second{};
        const uint8_t secondWords = r.Byte();
        voice.knowledge.acUselParams = nullptr;
        if (secondWords % 2 == 1) {
            second = params;
            fuzzing::ReadUSelWords(r, second, secondWords / 2 % 16);
            voice.knowledge.acUselParams = &second;
        }
        auto index = std::make_unique<KD::CorpusIndex>();
        std::vector<KD::IndexEntry> statics;
        ReadStaticTable(r, *index, statics);
        descr->staticUnits = statics.empty() ? nullptr : index.get();

        m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
            MIRTData::Switches(c).traceLevel = static_cast<int16_t>(trace);
            // The alternatives of scopes make long lists: room for them, so block growth is no leak.
            testsupport::ReserveDynamic(c);
            const int64_t before = MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic);
            for (int32_t round = 0; round < 3 && r.More(); ++round) {
                MIRTData::ForwardItems(c, &ch.channel, ReadItem(c, r), &MIRTUSel::USelStep, MIRTUSel::kStage);
                for (MIRTData::Item*& item : ch.out) MIRTData::DisposeItem(c, item);
                ch.out.clear();
            }
            Check(MIRTMem::BytesInUse(c, MIRTMem::MemKind::dynamic) == before);
        });
        m2_defs::RunExport(ctx, "Close", [&](InstanceContext* c) {
            voice.voice.corpora[0] = voice.corpus;
            voice.knowledge.corpora[0] = nullptr;
            MIRTCorp::DisposeCorpus(c, corpus);
        });
    }
    m2_defs::DisposeInstance(ctx);
    return 0;
}
