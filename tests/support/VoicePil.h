// Writes a voice package's KB list as a lingware file whose first language
// tables are the voice's own: they take the given tables, later ones (its
// parts') the default, and every other KB goes to the caller's writer.
#pragma once

#include <string>

#include "tools/lingwrite/KbListPil.h"
#include "tools/lingwrite/PilWriterTables.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

// TRUE when written.
bool WriteVoicePil(InstanceContext* ctx, const MIRTKnowlDef::KbListNode* list, const std::string& fileName,
                   const PilLingTables& tables, const KbContentWriter& others);

}  // namespace mirt::testsupport
