// Writes a KB list (as KbListBuilder makes it) as a lingware file: package
// heads, names and the small inline KBs from the list's own records, every
// other KB as NIL unless the caller's content writer writes it.
#pragma once

#include <functional>
#include <string>

#include "lingware/MIRTKnowlDef.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::lingwrite {

// Writes the content of node n (after its entry) and returns TRUE, or returns
// FALSE to leave the node to the default.
using KbContentWriter = std::function<bool(PilWriter& w, const MIRTKnowlDef::KbListNode* n)>;

// Writes list as the lingware file fileName; TRUE when written.
bool WriteKbListAsPil(InstanceContext* ctx, const MIRTKnowlDef::KbListNode* list, const std::string& fileName,
                      const KbContentWriter& content = {});

}  // namespace mirt::lingwrite
