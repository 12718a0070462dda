/*
 * Writes a small voice to disk in three steps: the corpus signal file, the package file, then the
 * configuration text naming that package. One sample corpus supplies both the signal file and the
 * descriptions put in the package, so the two agree. The first step that fails ends the run with
 * false, and files already written stay in the directory.
 */
#include "tests/support/VoiceLingware.h"

#include <fstream>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTPIL.h"
#include "tools/lingwrite/CorpusKbs.h"
#include "tools/lingwrite/CorpusWriter.h"
#include "tools/lingwrite/KbListBuilder.h"
#include "tools/lingwrite/KbListPil.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tools/lingwrite/PilWriterVoice.h"
#include "tests/support/VoicePil.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

namespace {

namespace KD = MIRTKnowlDef;
using KD::KBType;

// The pause phone's slot among the implementation slots.
constexpr int32_t kPauseSlot = 20;

}  // namespace

bool WriteVoiceLingware(InstanceContext* ctx, const std::string& dir) {
    SampleCorpus sample(0);
    if (!sample.writer.WriteSignalFile(ctx, dir + sample.writer.signalFileName)) return false;
    const CorpusKbs corpus = CorpusKbsOf(sample.writer.Description(ctx));

    VoiceListSpec spec;
    spec.voiceName = kDiskVoiceName;
    spec.language = kDiskVoiceLanguage;
    spec.sampleRates = {kDiskVoiceRate, kDiskVoiceRate};
    spec.corpora = 1;
    KbListBuilder builder(ctx);
    builder.VoicePackage(spec);
    KD::KbListNode* list = builder.Take();

    PilLingTables tables;
    // Symbol ids count from 1 in list order, the two brace entries included, so "a:" is 4 and
    // "t_S" is 6; inserting an entry shifts those after it.
    tables.tables[1] = {"_", "{V:x-MIRT-x-sampa}", std::string("{L:") + kDiskVoiceLanguage + "}", "a:", "xyz", "t_S"};
    // The slot holds a symbol id, here 1 for "_", so it must change if "_" moves in the list
    // above.
    tables.implIds[kPauseSlot] = 1;
    const bool ok = WriteVoicePil(ctx, list, dir + "mirt.pil", tables, [&](PilWriter& w, const KD::KbListNode* n) {
        switch (n->type) {
            case KBType::KBTypeCorpus:
                // False leaves the node to the default content, as for the types not handled here.
                if (n->words[0] == 0) return false;
                WriteCorpusDescr(w, corpus.descr);
                return true;
            case KBType::KBTypeSymUnits: WriteSymUnits(w, corpus.elements); return true;
            case KBType::KBTypeAcUnits: WriteAcUnits(w, corpus.units); return true;
            // A voice with a corpus has unit-selection parameters.
            case KBType::KBTypeUSelParams: WriteUSelParams(w, KD::USelParams{}); return true;
            default: return false;
        }
    });
    // The list is released before the result is tested, so a failed write does not leak it.
    MIRTPIL::DisposeKbList(ctx, list);
    if (!ok) return false;
    std::ofstream config(dir + "mirtconfig.txt", std::ios::binary);
    config << "cfg '" << kDiskVoiceConfig << "' (\n MIRTMAINFILE = 'mirt.pil'\n)\n";
    // Flushing first makes a failed open or write show in the result.
    return static_cast<bool>(config.flush());
}

bool WriteVoiceLingware(const std::string& dir) {
    return WriteInOwnInstance("WriteVoiceLingware", [&](InstanceContext* c) { return WriteVoiceLingware(c, dir); });
}

}  // namespace mirt::testsupport
