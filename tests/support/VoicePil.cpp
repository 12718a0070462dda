#include "tests/support/VoicePil.h"

namespace mirt::testsupport {

bool WriteVoicePil(InstanceContext* ctx, const MIRTKnowlDef::KbListNode* list, const std::string& fileName,
                   const PilLingTables& tables, const KbContentWriter& others) {
    bool voiceTables = true;  // the first tables are the voice's, the later ones its parts'
    return WriteKbListAsPil(ctx, list, fileName, [&](PilWriter& w, const MIRTKnowlDef::KbListNode* n) {
        if (n->type != MIRTKnowlDef::KBType::KBTypeTables) return others && others(w, n);
        if (!voiceTables) return false;
        voiceTables = false;
        WriteLingTables(w, tables);
        return true;
    });
}

}  // namespace mirt::testsupport
