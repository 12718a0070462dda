/*
 * Passes each arriving item through a buffered input list and hands on whatever the preprocessing
 * search has decided so far. A step appends the item, then runs passes over the list: commands at
 * its head are dealt with one by one, and once a simple token is in front the search is asked for
 * a decision. The lists, the token entries, the search state and the spent-token count live in the
 * channel's stage record and last from step to step. The passes find that record through the
 * module variables, so a step sets these first. Token entries are indexed from the head of the
 * list, so a pass that takes tokens off must have them rebuilt.
 */
#include "linguistic/MIRTPreprocStage.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVoice.h"
#include "linguistic/MIRTPreproc.h"
#include "linguistic/MIRTPreprocOutput.h"
#include "linguistic/MIRTPreprocSearch.h"
#include "linguistic/MIRTPreprocVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTPreproc {
namespace {

using detail::ModVars;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::SimpleTokenType;

bool Tracing(InstanceContext* ctx) { return MIRTData::Switches(ctx).traceLevel > 0; }

// The list must not be empty, as the head is read without a test. The tail is cleared along with
// the last item so that the next append starts a fresh list, and the link is cut so that the item
// can be emitted or disposed of alone.
Item* PopInput(PreprocChannel& pc) {
    Item* item = pc.inHead;
    pc.inHead = item->next;
    if (pc.inHead == nullptr) pc.inTail = nullptr;
    item->next = nullptr;
    return item;
}

// The token entries of the simple tokens in the input list, in order (at most 130).
void BuildEntries(InstanceContext* ctx, PreprocChannel& pc) {
    pc.tokenCount = 0;
    // The table may fill up before the list ends. Tokens beyond it get their entries when the
    // table is rebuilt after a decision.
    for (Item* item = pc.inHead; item != nullptr && pc.tokenCount < kMaxTokens; item = item->next) {
        AddTokenEntry(ctx, pc, item);
    }
}

// The number of tokens the best path reads (they are the first ones buffered).
int32_t BestReadsTokens(const PreprocChannel& pc) {
    int32_t count = 0;
    // Elements count from 1 and tokens from 0, so the highest index plus one is the number read:
    // tokens 0, 1, 1, 2 give 3. An element with token -1 adds nothing, and a path made of such
    // elements gives 0.
    for (int32_t i = 1; i <= pc.best->length; ++i) count = std::max(count, pc.best->elements[i].token + 1);
    return count;
}

// count tokens have left the input list.
void TokensLeft(PreprocChannel& pc, int32_t count) { pc.spentTokens = std::max(pc.spentTokens - count, 0); }

std::string_view Str(const char* s, int32_t cap) { return View(s, cap); }

// The parts joined.
std::string Join(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s += p;
    return s;
}

// The text of one command in the traces.
std::string CommandText(const CommandRec& c) {
    const std::string v1 = std::to_string(c.val1);
    const std::string v2 = std::to_string(c.val2);
    const std::string v3 = std::to_string(c.val3);
    const std::string str = Join({"'", Str(c.str, MIRTData::kCmdStrLen), "'"});
    const std::string str2 = Join({"'", Str(c.str2, MIRTData::kCmdStr2Len), "'"});
    const std::string str3 = Join({"'", Str(c.str3, MIRTData::kCmdStr3Len), "'"});
    // A negative level is a relative factor in per mille, written in percent.
    const std::string level = c.val1 >= 0 ? v1 : Join({std::to_string(-static_cast<int64_t>(c.val1) / 10), "%"});
    switch (c.kind) {
        case CommandKind::MARKER: return Join({"Marker: ", str});
        case CommandKind::COMMENT: return Join({"Comment: ", str});
        case CommandKind::VOICE: return Join({"Voice: ", str});
        case CommandKind::PREPROCCONTEXT: return Join({"Preproc Context: ", str});
        case CommandKind::PHONEMESTART: return Join({"PhonemeStart: ", str});
        case CommandKind::PHONEMEXSAMPA: return Join({"XSampa: ", str});
        // A level of 120 prints as 120, one of -1500 as 150%, and -1505 also as 150% because the
        // integer division drops the rest. Widening before the negation keeps the smallest 32-bit
        // value in range.
        case CommandKind::SPEED: return Join({"Speed: ", level});
        case CommandKind::PITCH: return Join({"Pitch: ", level});
        case CommandKind::VOLUME: return Join({"Volume: ", level});
        case CommandKind::SIGSPEED: return Join({"SigSpeed: ", v1});
        case CommandKind::SIL: return Join({"Sil: ", v1});
        case CommandKind::SYMBOLICSIL: return Join({"SymbolicSil: ", v1});
        case CommandKind::PUNCT: return Join({"Punct: ", v1});
        case CommandKind::SPELLSTART: return Join({"SpellStart: ", v1});
        case CommandKind::INPUTLANGUAGE: return Join({"InputLanguage: ", v1});
        case CommandKind::SIGPITCH: return Join({"SigPitch: ", v1, " ", v2});
        case CommandKind::RESAMPLING: return Join({"Resampling: ", v1, " ", v2});
        case CommandKind::ECHO: return Join({"Echo: ", v1, " ", v2, " ", v3});
        case CommandKind::SIGF0JITTER: return Join({"SigF0Jitter: ", v1});  // the reals follow
        case CommandKind::PROSODYCONTEXT: return Join({"Prosody Context: ", v1, " ", str, " ", str2, " ", str3});
        case CommandKind::PROSDOMAIN: return Join({"ProsDomain: ", v1, " ", str});
        case CommandKind::OUTFILESTART: return Join({"OutFileStart: ", v1, " ", str});
        case CommandKind::MARKUPMODE: return "MarkupMode: '";
        case CommandKind::PHON: return Join({"Phon: ", str, " ", v1});
        case CommandKind::PLAY: return Join({"Play: ", v1, " ", v2, " ", v3, " ", str, " ", str2, " ", str3});
        case CommandKind::PHONEMEEND: return "PhonemeEnd: ";
        case CommandKind::IGNSIGSTART: return "IgnSigStart: ";
        case CommandKind::IGNSIGEND: return "IgnsigEnd: ";
        case CommandKind::OUTFILEEND: return "OutFileEnd";
        case CommandKind::IGNORESTART: return "IgnoreStart";
        case CommandKind::IGNOREEND: return "IgnoreEnd";
        case CommandKind::SPELLEND: return "SpellEnd";
        case CommandKind::AUDIO_EDIT: return "AudioEdit";
        default: return "???;";
    }
}

// A command item at the head of the input list, taken off it.
void HandleHeadItem(InstanceContext* ctx, PreprocChannel& pc, Item* item) {
    // The flag is updated before ignoreDepth is looked at, so it follows the phoneme commands even
    // inside an ignored stretch. The command itself still goes through the tests below.
    if (IsFirstCommand(item, CommandKind::PHONEMESTART)) pc.phonemeFlag = true;
    if (IsFirstCommand(item, CommandKind::PHONEMEEND)) pc.phonemeFlag = false;
    // Returns before the ignoreDepth test, so a reset is emitted even when it arrives inside an
    // ignored stretch, and it closes that stretch.
    if (item->kind == ItemKind::RESETMARKUP) {
        pc.ignoreDepth = 0;
        pc.spellMode = 0;
        pc.phonemeFlag = false;
        EmitOutputItem(ctx, item);
        return;
    }
    // Also ahead of the ignoreDepth test: the end of the input must reach the output even if an
    // ignored stretch was left open.
    if (item->kind == ItemKind::FINISH) {
        EmitOutputItem(ctx, item);
        return;
    }
    const bool signal = IsFirstCommand(item, CommandKind::PLAY) || IsFirstCommand(item, CommandKind::IGNSIGSTART) ||
                        IsFirstCommand(item, CommandKind::IGNSIGEND);
    if (pc.phonemeFlag && signal) {
        MIRTData::DisposeItem(ctx, item);
        return;
    }
    if (IsFirstCommand(item, CommandKind::PREPROCCONTEXT)) {
        // Inside an ignored stretch it is ignored text like any other.
        if (pc.ignoreDepth < 1) {
            // Must come before the disposal below, because the name is read from the item's own
            // command. The item is consumed here either way and does not reach the output.
            MIRTData::SetPreprocContext(ctx, ModVars(ctx).channel, Str(item->data.commands->str, MIRTData::kCmdStrLen));
        }
        MIRTData::DisposeItem(ctx, item);
        return;
    }
    if (pc.ignoreDepth > 0) {
        MIRTData::DisposeItem(ctx, item);
    } else {
        EmitOutputItem(ctx, item);
    }
}

// Reads the whole input list as at the end of the input.
void FlushInput(InstanceContext* ctx, PreprocChannel& pc) {
    while (pc.inHead != nullptr) ProcessInput(ctx, true);
}

}  // namespace

// A pass makes at most one decision about the tokens, so callers repeat it while there is work.
// When the search waits, the tokens and their entries stay as they are and a later pass goes on
// from there.
void ProcessInput(InstanceContext* ctx, bool flush) {
    PreprocChannel& pc = *ModVars(ctx).rec;
    if (pc.inHead == nullptr) return;
    // The search begins at the head token, so anything in front of it that is not a simple token
    // has to leave the list first.
    while (pc.inHead != nullptr && pc.inHead->kind != ItemKind::STOK) {
        Item* item = PopInput(pc);
        // Traced before HandleHeadItem, which gives the item away or disposes of it. The out line
        // therefore appears for a dropped item too.
        if (Tracing(ctx)) {
            TraceItem(ctx, "pp in  (0) : ", item);
            TraceItem(ctx, "pp out (0) : ", item);
        }
        HandleHeadItem(ctx, pc, item);
        pc.searchState = kSearchIdle;
    }
    if (pc.inHead == nullptr) return;
    SearchStep(ctx, pc, flush);
    // A reading of no token would read nothing again at every token.
    const int32_t read = pc.searchState == kSearchFound ? BestReadsTokens(pc) : 0;
    // Treated as no reading, the head token is passed on or dropped below. Each decision thus
    // shortens the input list, which the callers' loops need in order to end.
    if (pc.searchState == kSearchFound && read == 0) pc.searchState = kSearchNoReading;
    if (pc.searchState == kSearchNoReading) {
        // The head is known to be a simple token, since the loop above stopped at it.
        Item* token = PopInput(pc);
        if (Tracing(ctx)) {
            TraceItem(ctx, "pp in  (2) : ", token);
            // The out line is written just for a token that will be emitted; an ignored one shows
            // its in line alone.
            if (pc.ignoreDepth < 1) TraceItem(ctx, "pp out (2) : ", token);
        }
        if (pc.ignoreDepth > 0) {
            MIRTData::DisposeItem(ctx, token);
        } else {
            EmitOutputItem(ctx, token);
        }
        TokensLeft(pc, 1);
        pc.searchState = kSearchIdle;
        // Marks the entries as stale, because their indexes were counted from the token that has
        // just left. The last line of the pass then builds them anew.
        pc.tokenCount = 0;
    } else if (pc.searchState == kSearchFound) {
        OutputBestPath(ctx);
        // With 3 tokens read, spentTokens falls by 3 but not below 0, so the step budget follows
        // the tokens still buffered.
        TokensLeft(pc, read);
        pc.searchState = kSearchIdle;
        pc.tokenCount = 0;
    }
    // After a waiting search tokenCount is not 0 and the entries are kept, since the stopped path
    // refers to them by index.
    if (pc.inHead != nullptr && pc.tokenCount == 0) BuildEntries(ctx, pc);
}

// The order matters: input of a replaced voice is read first, then the search is reset, and then
// the new item is queued. Without a stage record the item goes on as it came.
void PreprocStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    PreprocChannel* pc = GetPreprocChannel(channel);
    if (pc == nullptr) {
        MIRTApplic::ForwardAfter(ctx, channel, kStage, item);
        return;
    }
    detail::Vars& v = ModVars(ctx);
    v.channel = channel;
    v.rec = pc;
    // The loop below stops at the first output, so leftovers from an earlier step would end it
    // after one pass.
    pc->outHead = pc->outTail = nullptr;
    MIRTData::WorkingMark mark(ctx);
    const bool voiceChanged = pc->voice != channel->voice;
    // What the old voice buffered is read with the old voice's networks.
    if (voiceChanged) FlushInput(ctx, *pc);
    // The item can go straight to the output without overtaking anything: the input list was
    // flushed when the voice changed, and under such a voice nothing is queued. Flushed output
    // stands in front of it.
    if (channel->voice == nullptr || channel->voice->networks == nullptr) {
        if (voiceChanged) ResetSearch(ctx, *pc, channel);
        MIRTData::AppendItem(ctx, pc->outHead, pc->outTail, item);
    } else {
        if (voiceChanged || channel->preprocContextChanged) ResetSearch(ctx, *pc, channel);
        // Tokens that came before the command are read under the old context, so they must be
        // decided before the command joins the list.
        if (IsFirstCommand(item, CommandKind::PREPROCCONTEXT)) FlushInput(ctx, *pc);
        const bool isToken = item->kind == ItemKind::STOK && item->data.stok != nullptr;
        const bool isFinish = item->kind == ItemKind::FINISH;
        MIRTData::AppendItem(ctx, pc->inHead, pc->inTail, item);
        // With no entries, the whole list is entered, the new item included. Otherwise just the
        // new token is added; doing both would enter it twice.
        if (pc->tokenCount == 0) {
            BuildEntries(ctx, *pc);
        } else if (isToken) {
            AddTokenEntry(ctx, *pc, item);
        }
        if (isFinish) {
            FlushInput(ctx, *pc);
        } else {
            // A waiting search can go on only with a new token, so a command arriving meanwhile is
            // queued and no pass runs. Otherwise passes repeat until the search waits, the list is
            // empty or something was output. If tokens a, b and c are buffered and a goes out, b
            // and c stay for the next step.
            do {
                // With every entry in use no further token can be read: the search must decide.
                if (pc->searchState != kSearchWaiting || isToken) ProcessInput(ctx, pc->tokenCount >= kMaxTokens);
            } while (pc->searchState != kSearchWaiting && pc->inHead != nullptr && pc->outHead == nullptr);
        }
    }
    // Detached from the record before forwarding, because the later stages own these items and may
    // dispose of them.
    Item* out = pc->outHead;
    pc->outHead = pc->outTail = nullptr;
    mark.Release(MIRTData::Switches(ctx).peak[kPeakPreproc]);
    MIRTApplic::ForwardAfter(ctx, channel, kStage, out);
}

void TraceItem(InstanceContext* ctx, std::string_view prefix, const Item* item) {
    std::string line(prefix);
    switch (item->kind) {
        case ItemKind::CHAR:
            line += "item type char            : '";
            line += static_cast<char>(item->data.ch);
            line += "'";
            break;
        case ItemKind::STOK: {
            const MIRTData::SimpleTokenRec& t = *item->data.stok;
            line += "item type simple token    : ";
            if (t.type == SimpleTokenType::STBEGIN) {
                line += "BEGIN";
            } else if (t.type == SimpleTokenType::STEND) {
                line += "END";
            } else {
                line += Join({" ", std::to_string(t.subType), " '", View(t.text, MIRTData::kTokenTextLen), "'"});
            }
            break;
        }
        case ItemKind::CMD:
            // A command item gets a line per command, each with its own prefix, so the line begun
            // here is abandoned.
            TraceCommands(ctx, prefix, "item type commands        : ", item->data.commands);
            return;
        // Returns without writing anything, unlike the kinds below, which break to the common
        // write.
        case ItemKind::SCUNITS: return;
        case ItemKind::TOK: line += "item type token "; break;
        case ItemKind::READ: line += "item type readings "; break;
        case ItemKind::PUNCT: line += "item type punct "; break;
        case ItemKind::TREE: line += "item type synttree "; break;
        case ItemKind::PHON: line += "item type phonlist "; break;
        case ItemKind::SIGSYN: line += "item type sigsynth "; break;
        case ItemKind::DATA: line += "item type sampledData "; break;
        case ItemKind::SIL: line += "item type sil "; break;
        case ItemKind::RESETMARKUP: line += "item type resetMarkup "; break;
        case ItemKind::FINISH: line += "item type finish "; break;
    }
    MIRTOS::WriteLongStrLn(ctx, line);
}

void TraceCommands(InstanceContext* ctx, std::string_view prefix, std::string_view itemPrefix, const CommandRec* list) {
    for (const CommandRec* c = list; c != nullptr; c = c->next) {
        MIRTOS::WriteLongStr(ctx, prefix);
        MIRTOS::WriteLongStr(ctx, itemPrefix);
        MIRTOS::WriteLongStr(ctx, CommandText(*c));
        // The three reals are written one by one behind the text, each after a blank, because
        // CommandText gives only val1 for this kind.
        if (c->kind == CommandKind::SIGF0JITTER) {
            for (float r : {c->real1, c->real2, c->real3}) {
                MIRTOS::Write(ctx, ' ');
                MIRTOS::WriteReal(ctx, r, 0);
            }
        }
        MIRTOS::WriteLn(ctx);
    }
}

}  // namespace mirt::MIRTPreproc
