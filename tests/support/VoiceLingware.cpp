#include "tests/support/VoiceLingware.h"

#include <fstream>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTPIL.h"
#include "tests/support/CorpusWriter.h"
#include "tests/support/KbListBuilder.h"
#include "tests/support/KbListPil.h"
#include "tests/support/MinimalLingware.h"
#include "tests/support/PilWriterTables.h"
#include "tests/support/PilWriterVoice.h"

namespace mirt::testsupport {

namespace {

namespace KD = MIRTKnowlDef;
using KD::KBType;

// The pause phone's slot among the implementation slots.
constexpr int32_t kPauseSlot = 20;

// The corpus records of the description in the writer's forms.
struct CorpusKbs {
    CorpusSpec descr;
    SymUnitsSpec elements;
    AcUnitsSpec units;
};

template <class T>
std::vector<T> Copy(const T* data, int32_t count) {
    return data == nullptr || count <= 0 ? std::vector<T>{} : std::vector<T>(data, data + count);
}

std::vector<int16_t> Heads(const KD::PairHeads* heads) {
    return heads == nullptr ? std::vector<int16_t>{} : std::vector<int16_t>(heads->heads, heads->heads + KD::kPairBuckets);
}

CorpusKbs FromDescription(const KD::CorpusDescr& d) {
    CorpusKbs k;
    k.descr.sampleFileCount = d.sampleFileCount;
    k.descr.text1 = View(d.signalFileName, KD::kCorpusNameLen);
    const KD::SymUnits& s = d.elements;
    k.elements.scalars = s;
    k.elements.eles = Copy(s.eles, s.eleCount);
    k.elements.memPairHeads = Heads(s.memPairHeads);
    k.elements.memPairs = Copy(s.memPairs, s.memPairCount);
    k.elements.filePairHeads = Heads(s.filePairHeads);
    k.elements.filePairs = Copy(s.filePairs, s.filePairCount);
    const KD::AcUnits& a = d.units;
    k.units.scalars = a;
    k.units.unitNumbers = Copy(a.unitNumbers, a.unitNumberCount);
    k.units.hasPositions = a.unitPositions != nullptr;
    k.units.unitPositions = Copy(a.unitPositions, a.unitPositionCount);
    k.units.hasHalfLengths = a.halfLengths != nullptr;
    k.units.halfLengths = Copy(a.halfLengths, a.halfLengthCount);
    return k;
}

}  // namespace

bool WriteVoiceLingware(InstanceContext* ctx, const std::string& dir) {
    SampleCorpus sample(0);
    if (!sample.writer.WriteSignalFile(ctx, dir + sample.writer.signalFileName)) return false;
    const CorpusKbs corpus = FromDescription(sample.writer.Description(ctx));

    VoiceListSpec spec;
    spec.voiceName = kDiskVoiceName;
    spec.language = kDiskVoiceLanguage;
    spec.sampleRates = {kDiskVoiceRate, kDiskVoiceRate};
    spec.corpora = 1;
    KbListBuilder builder(ctx);
    builder.VoicePackage(spec);
    KD::KbListNode* list = builder.Take();

    PilLingTables tables;
    tables.tables[1] = {"_", "{V:x-MIRT-x-sampa}", std::string("{L:") + kDiskVoiceLanguage + "}", "a:", "xyz", "t_S"};
    tables.implIds[kPauseSlot] = 1;
    bool voiceTables = true;  // the first tables are the voice's, the later ones its parts'
    const bool ok = WriteKbListAsPil(ctx, list, dir + "mirt.pil", [&](PilWriter& w, const KD::KbListNode* n) {
        switch (n->type) {
            case KBType::KBTypeTables:
                if (!voiceTables) return false;
                voiceTables = false;
                WriteLingTables(w, tables);
                return true;
            case KBType::KBTypeCorpus:
                if (n->words[0] == 0) return false;
                WriteCorpusDescr(w, corpus.descr);
                return true;
            case KBType::KBTypeSymUnits: WriteSymUnits(w, corpus.elements); return true;
            case KBType::KBTypeAcUnits: WriteAcUnits(w, corpus.units); return true;
            default: return false;
        }
    });
    MIRTPIL::DisposeKbList(ctx, list);
    if (!ok) return false;
    std::ofstream config(dir + "mirtconfig.txt", std::ios::binary);
    config << "cfg '" << kDiskVoiceConfig << "' (\n MIRTMAINFILE = 'mirt.pil'\n)\n";
    return static_cast<bool>(config.flush());
}

bool WriteVoiceLingware(const std::string& dir) {
    return WriteInOwnInstance("WriteVoiceLingware", [&](InstanceContext* c) { return WriteVoiceLingware(c, dir); });
}

}  // namespace mirt::testsupport
