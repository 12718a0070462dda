/*
 * Turns text, commands and item data into items and pushes them into a channel's input slot. The
 * public input procedures share one frame: CheckEngineAndChannel, the work behind ReadyForInput or
 * a similar start, and Status as the result. Text narrows down to PushBytes: UTF-16 units join
 * into code points, code points become UTF-8, and each byte becomes one CHAR item. Strings and
 * text files run unit by unit through LoopUnit, which stops when the channel's abort epoch has
 * moved. Access to the input slot and the pending half goes through a layer that SetChannelLayer
 * must install first.
 */
#include "engine/MIRTSynthInput.h"

#include <algorithm>
#include <cstring>

#include "engine/MIRTAbort.h"
#include "engine/MIRTCallState.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTSynthVars.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTApplic {

using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTMem::MemKind;

namespace {

synth::Vars& ModVars(InstanceContext* ctx) {
    return m2_defs::VarBlock<synth::Vars>(ctx, ModuleId::MIRTSynthInput);
}

Item* NewItemOfKind(InstanceContext* ctx, ItemKind kind) {
    Item* item = nullptr;
    MIRTData::NewItem(ctx, MemKind::dynamic, item);
    item->kind = kind;
    return item;
}

// Pushes the bytes as a list of CHAR items, in one forwarding call.
void PushBytes(InstanceContext* ctx, ChannelRecord* channel, const char* bytes, int32_t count) {
    Item* head = nullptr;
    Item* tail = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Item* item = NewItemOfKind(ctx, ItemKind::CHAR);
        item->data.ch = static_cast<uint8_t>(bytes[i]);
        MIRTData::AppendItem(ctx, head, tail, item);
    }
    synth::Push(ctx, channel, head);
}

// The work of SynthesizeChar after the prologue.
void CharWork(InstanceContext* ctx, ChannelRecord* channel, uint8_t ch, bool isUTF8) {
    if (ch == 0) {
        PushItemOfKind(ctx, channel, ItemKind::FINISH);
        return;
    }
    if (isUTF8) {
        const char byte = static_cast<char>(ch);
        PushBytes(ctx, channel, &byte, 1);
        return;
    }
    char buf[4];
    bool ok = false;
    // One 8-bit character can give several items: 0xE9 becomes the bytes 0xC3 0xA9 and so two CHAR
    // items in one list. A character that does not convert pushes nothing, and no error is raised
    // here.
    const int32_t n = ModUnicode::CharToUTF8(ctx, static_cast<char>(ch), buf, 4, ok);
    if (ok) PushBytes(ctx, channel, buf, n);
}

void CodePointWork(InstanceContext* ctx, ChannelRecord* channel, uint32_t c) {
    if (c == 0) {
        PushItemOfKind(ctx, channel, ItemKind::FINISH);
        return;
    }
    char buf[4];
    bool ok = false;
    // Four bytes are enough for the longest UTF-8 form; 0x20AC gives 0xE2 0x82 0xAC, three CHAR
    // items pushed together.
    const int32_t n = ModUnicode::UTF32ToUTF8(ctx, c, buf, 4, ok);
    if (ok) PushBytes(ctx, channel, buf, n);
}

void Utf16Work(InstanceContext* ctx, ChannelRecord* channel, uint16_t unit) {
    // A reference into the channel's own state, so a half stored by one call is still there for
    // the next; a pair may be split across two SynthesizeUTF16Char or SynthesizeUTF16Str calls.
    uint16_t& pending = *Layer(ctx).pendingUnit(ctx, channel);
    if (unit == 0) {
        // The end of input: a half pair still waiting is dropped, never joined with the terminator.
        pending = 0;
        PushItemOfKind(ctx, channel, ItemKind::FINISH);
        return;
    }
    if (pending == 0 && unit >= 0xD800 && unit <= 0xDFFF) {
        pending = unit;
        return;
    }
    uint32_t c = unit;
    // Each half carries 10 bits, the first one the upper bits. With 0xD83D waiting and 0xDE00
    // arriving, 0x3D << 10 is 0xF400; adding 0x200 and 0x10000 makes 0x1F600.
    if (pending != 0) c = 0x10000u + ((pending & 0x3FFu) << 10) + (unit & 0x3FFu);
    pending = 0;
    CodePointWork(ctx, channel, c);
}

// Runs one unit of a string or file: FALSE once the channel is aborted or an
// abort happened since the loop began (epoch), so that a reset completed by a
// later unit does not speak the rest of the aborted text.
template <class Work>
bool LoopUnit(InstanceContext* ctx, ChannelRecord* channel, uint32_t epoch, Work&& work) {
    // The epoch test comes before ReadyForInput, because that call may complete the reset and
    // clear the aborted state, after which only the changed epoch still shows that this text was
    // cut off.
    if (AbortEpoch(channel) != epoch) return false;
    if (!synth::ReadyForInput(ctx, channel)) return false;
    work();
    return true;
}

// Bytes up to the first 0 or the end; FALSE when stopped by an abort.
bool StrLoop(InstanceContext* ctx, ChannelRecord* channel, std::string_view text, bool isUTF8, uint32_t epoch) {
    // ReadyForInput runs for each byte, inside LoopUnit, so an empty text neither starts the
    // channel nor completes a reset.
    for (const char c : text) {
        if (c == '\0') break;
        const uint8_t b = static_cast<uint8_t>(c);
        if (!LoopUnit(ctx, channel, epoch, [&] { CharWork(ctx, channel, b, isUTF8); })) return false;
    }
    return true;
}

bool Utf16Loop(InstanceContext* ctx, ChannelRecord* channel, std::u16string_view units, uint32_t epoch) {
    for (const char16_t u : units) {
        if (u == 0) break;
        const uint16_t unit = static_cast<uint16_t>(u);
        if (!LoopUnit(ctx, channel, epoch, [&] { Utf16Work(ctx, channel, unit); })) return false;
    }
    return true;
}

// The end of a string: FINISH (for UTF-16 also dropping a waiting half),
// unless an abort stopped the loop.
void FinishLoop(InstanceContext* ctx, ChannelRecord* channel, bool completed, uint32_t epoch, bool utf16) {
    // Tested again although the loop completed: the last unit ran the chain inside its push, and
    // an abort may have come since. For an empty string this is also where the channel gets
    // started.
    if (!completed || AbortEpoch(channel) != epoch || !synth::ReadyForInput(ctx, channel)) return;
    if (utf16) {
        Utf16Work(ctx, channel, 0);
    } else {
        CharWork(ctx, channel, 0, true);
    }
}

}  // namespace

// --- module and layer -------------------------------------------------------------

void InitSynthInput(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<synth::Vars>(ctx, ModuleId::MIRTSynthInput)) return;
    MIRTOS::Init(ctx);
    MIRTData::Init(ctx);
    MIRTItemIO::Init(ctx);
    m2_defs::PrepTermination(ctx, ModuleName(ModuleId::MIRTSynthInput), &m2_defs::EmptyTermination);
}

// Keeps a copy, so the caller's record need not outlive the call. No lock is taken, so install
// before other threads read the layer.
void SetChannelLayer(InstanceContext* ctx, const ChannelLayer& layer) {
    synth::Vars& v = ModVars(ctx);
    v.layer = layer;
    v.installed = true;
}

std::mutex& ChannelLock(InstanceContext* ctx) { return ModVars(ctx).channelLock; }

const ChannelLayer& Layer(InstanceContext* ctx) {
    synth::Vars& v = ModVars(ctx);
    if (!v.installed) [[unlikely]] {
        MIRTOS::Halt(ctx, MIRTErr::kInternal, "no channel layer installed");
    }
    return v.layer;
}

namespace synth {

// The engine is tested first, so the handle lookup runs only on a started engine. On false the
// error is already raised, and the caller only has to return Status without touching the channel.
bool CheckEngineAndChannel(InstanceContext* ctx, ChannelRecord* channel, std::string_view procName) {
    const ChannelLayer& layer = Layer(ctx);
    if (!layer.engineStarted(ctx)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kEngineState, "MIRT engine not started");
        return false;
    }
    if (!layer.isChannel(ctx, channel)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kChannelHandle, "invalid channel handle in procedure '%s'", procName);
        return false;
    }
    return true;
}

// The order matters: the channel is started, then a pending reset is completed, and only then is
// the aborted state read, so input that arrives after a completed reset goes through. If the
// channel is still aborted, a waiting UTF-16 half is dropped, so that it cannot join a unit sent
// later.
bool ReadyForInput(InstanceContext* ctx, ChannelRecord* channel) {
    const ChannelLayer& layer = Layer(ctx);
    layer.startChannel(ctx, channel);
    CompleteAbortReset(ctx, channel);
    if (!IsAborted(channel)) return true;
    *layer.pendingUnit(ctx, channel) = 0;
    return false;
}

int32_t Status(InstanceContext* ctx) { return MIRTCallState::PublishStatus(ctx, MIRTOS::GetErrorCode(ctx)); }

// Makes no engine or handle test and does not start the channel, so the caller must pass a live
// one; an aborted channel gets no FINISH.
void Flush(InstanceContext* ctx, ChannelRecord* channel) {
    CompleteAbortReset(ctx, channel);
    if (!IsAborted(channel)) PushItemOfKind(ctx, channel, ItemKind::FINISH);
}

void Push(InstanceContext* ctx, ChannelRecord* channel, Item* list) {
    if (list == nullptr) return;
    MIRTData::StepProc step = nullptr;
    StageId stage = 0;
    Layer(ctx).inputSlot(ctx, channel, step, stage);
    MIRTData::ForwardItems(ctx, channel, list, step, stage);
}

}  // namespace synth

void PushItemOfKind(InstanceContext* ctx, ChannelRecord* channel, ItemKind kind) {
    synth::Push(ctx, channel, NewItemOfKind(ctx, kind));
}

// --- characters and strings ----------------------------------------------------------

int32_t SynthesizeChar(InstanceContext* ctx, ChannelRecord* channel, uint8_t ch, bool isUTF8) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeChar");
    // ReadyForInput uses the channel, so it has to stand behind the handle test. An aborted
    // channel raises no error here: the character is dropped and the status returned.
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeChar") &&
        synth::ReadyForInput(ctx, channel)) {
        CharWork(ctx, channel, ch, isUTF8);
    }
    return synth::Status(ctx);
}

int32_t SynthesizeStr(InstanceContext* ctx, ChannelRecord* channel, std::string_view text, bool isUTF8) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeStr");
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeStr")) {
        // The epoch is read after the channel test, since it belongs to the channel, and before
        // the first unit. No FINISH follows, so a caller can send one text in several pieces.
        StrLoop(ctx, channel, text, isUTF8, AbortEpoch(channel));
    }
    return synth::Status(ctx);
}

int32_t SynthesizeString(InstanceContext* ctx, ChannelRecord* channel, std::string_view text, bool isUTF8) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeString");
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeString")) {
        const uint32_t epoch = AbortEpoch(channel);
        FinishLoop(ctx, channel, StrLoop(ctx, channel, text, isUTF8, epoch), epoch, false);
    }
    return synth::Status(ctx);
}

int32_t SynthesizeUTF16Char(InstanceContext* ctx, ChannelRecord* channel, uint16_t unit) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeUTF16Char");
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeUTF16Char") &&
        synth::ReadyForInput(ctx, channel)) {
        Utf16Work(ctx, channel, unit);
    }
    return synth::Status(ctx);
}

int32_t SynthesizeUTF16Str(InstanceContext* ctx, ChannelRecord* channel, std::u16string_view units) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeUTF16Str");
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeUTF16Str")) {
        Utf16Loop(ctx, channel, units, AbortEpoch(channel));
    }
    return synth::Status(ctx);
}

int32_t SynthesizeUTF16String(InstanceContext* ctx, ChannelRecord* channel, std::u16string_view units) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeUTF16String");
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeUTF16String")) {
        const uint32_t epoch = AbortEpoch(channel);
        // A first half left at the end of units is dropped by the terminator instead of waiting
        // for the next string.
        FinishLoop(ctx, channel, Utf16Loop(ctx, channel, units, epoch), epoch, true);
    }
    return synth::Status(ctx);
}

int32_t SynthesizeUTF32Char(InstanceContext* ctx, ChannelRecord* channel, uint32_t codePoint) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeUTF32Char");
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeUTF32Char") &&
        synth::ReadyForInput(ctx, channel)) {
        CodePointWork(ctx, channel, codePoint);
    }
    return synth::Status(ctx);
}

// --- text files --------------------------------------------------------------------------

int32_t SynthesizeText(InstanceContext* ctx, ChannelRecord* channel, std::string_view fileName) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeText");
    if (!synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeText") ||
        !synth::ReadyForInput(ctx, channel)) {
        return synth::Status(ctx);
    }
    std::string_view paths;
    ModUnicode::TextFile* file = nullptr;
    if (Layer(ctx).voiceDataPaths(ctx, channel, paths)) {
        ModUnicode::TextEncoding encoding{};
        MIRTOS::OpenTextReadInPath(ctx, file, paths, fileName, encoding, ModFiles::NameOrigin::Host);
        // Success of the open is read from TextFileDone, not from the pointer, so file is reset
        // here to make null the one sign of failure, the same as when there is no voice.
        if (!MIRTOS::TextFileDone(ctx)) file = nullptr;
    }
    if (file == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kTextFileNotFound, "input text file '%s' not found", fileName);
        return synth::Status(ctx);
    }
    struct Closer {
        InstanceContext* ctx;
        ModUnicode::TextFile*& file;
        ~Closer() {
            if (file != nullptr) MIRTOS::CloseTextFile(ctx, file);
        }
    } closer{ctx, file};
    const uint32_t epoch = AbortEpoch(channel);
    bool completed = true;
    for (;;) {
        char ch[4];
        int32_t len = 0;
        MIRTOS::ReadUTF8Char(ctx, file, ch, len);
        // A failed read and a length of 0 both count as the normal end of the file, so FINISH
        // still follows.
        if (!MIRTOS::TextFileDone(ctx) || len <= 0) break;
        // A 0 character in the file ends only this short StrLoop call, and reading goes on with
        // the next character. An abort is noticed between bytes, so a character can be left half
        // sent.
        if (!StrLoop(ctx, channel, std::string_view(ch, static_cast<size_t>(std::min(len, 4))), true, epoch)) {
            completed = false;
            break;
        }
    }
    // Closed before FinishLoop, so the file is not held open while the push of FINISH runs the
    // chain.
    MIRTOS::CloseTextFile(ctx, file);
    FinishLoop(ctx, channel, completed, epoch, false);
    return synth::Status(ctx);
}

// --- commands and markers --------------------------------------------------------------

CommandRec* NewCommand(InstanceContext* ctx, CommandKind kind) {
    CommandRec* cmd = nullptr;
    MIRTData::NewCommandRec(ctx, MemKind::dynamic, cmd);
    cmd->kind = kind;
    return cmd;
}

void SendCommand(InstanceContext* ctx, CommandRec* cmd, ChannelRecord* channel) {
    Item* item = NewItemOfKind(ctx, ItemKind::CMD);
    item->data.commands = cmd;
    synth::Push(ctx, channel, item);
}


namespace {

// Makes the command of kind with str := text (up to its first 0); truncated := it did not fit.
CommandRec* StrCommand(InstanceContext* ctx, CommandKind kind, std::string_view text, bool& truncated) {
    // Cut before the length is measured: "ab", a 0 and "cd" count as 2 characters, and the dropped
    // rest is not reported as truncated.
    const size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    truncated = text.size() > static_cast<size_t>(MIRTData::kCmdStrLen);
    CommandRec* cmd = NewCommand(ctx, kind);
    // An empty text may have no data at all.
    if (!text.empty()) std::memcpy(cmd->str, text.data(), std::min(text.size(), sizeof cmd->str));
    return cmd;
}

}  // namespace

int32_t PutStrParCommand(InstanceContext* ctx, ChannelRecord* channel, CommandKind kind, std::string_view text,
                         bool& truncated) {
    synth::Context c(ctx, "MIRTApplic.PutStrParCommand");
    truncated = false;
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.PutStrParCommand") &&
        synth::ReadyForInput(ctx, channel)) {
        SendCommand(ctx, StrCommand(ctx, kind, text, truncated), channel);
    }
    return synth::Status(ctx);
}

int32_t PutPosMarker(InstanceContext* ctx, ChannelRecord* channel, std::string_view text) {
    synth::Context c(ctx, "MIRTApplic.PutPosMarker");
    bool truncated = false;
    // The returned status is ignored, because Status below is taken again after the possible
    // warning. When the channel test fails or the channel is aborted, truncated stays false and no
    // warning follows.
    PutStrParCommand(ctx, channel, CommandKind::MARKER, text, truncated);
    if (truncated) {
        MIRTOS::Warning(ctx, MIRTErr::kTruncated, "marker identification string '%s' too long; truncated", text);
    }
    return synth::Status(ctx);
}

// --- item inputs ---------------------------------------------------------------------------

int32_t SynthesizeItemStr(InstanceContext* ctx, ChannelRecord* channel, std::string_view itemText) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeItemStr");
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeItemStr")) {
        // No reset and no abort test here: forwarding drops the items of an aborted channel.
        Layer(ctx).startChannel(ctx, channel);
        MIRTItemIO::FeedItemText(ctx, Layer(ctx).itemChannel(ctx, channel), itemText);
    }
    return synth::Status(ctx);
}

int32_t SynthesizeItemFile(InstanceContext* ctx, ChannelRecord* channel, std::string_view fileName) {
    synth::Context c(ctx, "MIRTApplic.SynthesizeItemFile");
    if (synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SynthesizeItemFile") &&
        synth::ReadyForInput(ctx, channel)) {
        const ChannelLayer& layer = Layer(ctx);
        MIRTData::StepProc step = nullptr;
        StageId stage = 0;
        // Read only after ReadyForInput has started the channel. Unlike text, the items are handed
        // to the reader's target step directly rather than through Push.
        layer.inputSlot(ctx, channel, step, stage);
        bool ok = false;
        MIRTItemIO::SynthesizeItemFileItems(ctx, layer.itemChannel(ctx, channel), fileName, step, stage, ok,
                                            ModFiles::NameOrigin::Host);
        // Any failure reported through ok becomes this one error. No FINISH is added here, so
        // ending the input is left to the file or the caller.
        if (!ok) MIRTOS::RaiseError(ctx, MIRTErr::kItemFileNotFound, "input item file '%s' not found", fileName);
    }
    return synth::Status(ctx);
}

}  // namespace mirt::MIRTApplic
