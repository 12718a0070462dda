// The voice's text-preprocessing rules: the rule file (abbreviations,
// amounts, times, dates, years and decades, ordinals, grouped, decimal and
// negative numbers, ranges, telephone numbers, degrees, "St." and "No.",
// initialisms and capitals to spell, contractions, Roman numerals after the
// words that take them) and its compilation by the
// engine's rule compiler into the network the voice package holds. Numbers
// themselves are read by the word analysis (the number morphemes), so the
// rules only bring them into plain digit tokens.
#pragma once

#include <string>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "resources/MIRTUserKnowl.h"
#include "runtime/m2_defs.h"

namespace mirt::voicebuild {

// The network's name.
inline constexpr const char* kPreprocNetwork = "english";

// The text of the rule file.
std::string PreprocRuleText();

// Compiles the rule file fileName against lingware into a network in memKind;
// nullptr with the engine's message printed when it does not compile.
MIRTKnowlDef::PreprocKnowledge* CompilePreprocRules(InstanceContext* ctx, const std::string& fileName,
                                                    const MIRTUserKnowl::RuleLingware& lingware,
                                                    MIRTMem::MemKind memKind);

}  // namespace mirt::voicebuild
