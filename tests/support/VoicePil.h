// Writes a voice package's KB list as a lingware file whose first language
// tables are the voice's own: they take the given tables, later ones (its
// parts') the default, and every other KB goes to the caller's writer.
#pragma once

#include <string>

#include "tests/support/KbListPil.h"
#include "tests/support/PilWriterTables.h"

namespace mirt::testsupport {

// TRUE when written.
bool WriteVoicePil(InstanceContext* ctx, const MIRTKnowlDef::KbListNode* list, const std::string& fileName,
                   const PilLingTables& tables, const KbContentWriter& others);

}  // namespace mirt::testsupport
