/*
 * Runs one sentence through the rule engine as a fixed chain of steps that share a single Sentence
 * record. The structure is built first, then rules are matched, scenarios chosen and their rules
 * applied, and the result is written out as phones. Later steps work on what earlier ones left in
 * the record, so their order matters.
 */
#include "linguistic/MIRTAccPhrRules.h"

#include "engine/MIRTData.h"
#include "engine/MIRTDataFst.h"
#include "linguistic/MIRTAccPhrRulesSentence.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTAccPhrRules {

void AccPhrByRules(InstanceContext* ctx, const KD::VoiceKnowledge* voice, const KD::NamedList* domain,
                   const TreeNode* tree, const CommandRec* sentenceCommands, PhoneEle*& head, PhoneEle*& tail,
                   CommandRec*& leftover) {
    head = nullptr;
    tail = nullptr;
    leftover = nullptr;
    Sentence s;
    s.ctx = ctx;
    s.voice = voice;
    s.tables = voice != nullptr ? voice->tables : nullptr;
    s.rules = voice != nullptr ? voice->accPhrRules : nullptr;
    s.domain = domain;
    s.traceLevel = MIRTData::Switches(ctx).traceLevel;
    BuildRuleStructure(s, tree, sentenceCommands);
    if (s.Last() == 0) {
        // Without word positions the commands sit at the first position; head and tail stay null.
        leftover = s.positions.front().punct;
        return;
    }
    MarkNoAccentWords(s);
    MatchAllRules(s);
    ChooseScenarios(s, FindScenarioStretches(s));
    ApplyRules(s);
    FinishRuleResult(s);
    TransferRuleResult(s, head, tail);
    if (s.traceLevel > 0) {
        MIRTOS::WriteStr(ctx, "[AccPhr] Result: ");
        MIRTData::WriteVoicePhoneList(ctx, voice, head);
        MIRTOS::WriteLn(ctx);
    }
}

}  // namespace mirt::MIRTAccPhrRules
