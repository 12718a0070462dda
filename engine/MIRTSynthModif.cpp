/*
 * Turns a record of modifiers into commands and settings for one channel, and reads the channel's
 * state back into such a record. SetSynthModifiers tests the mask bit by bit; numbers with a fixed
 * range are checked before their command is sent, and names go as text. Echo and resampling do not
 * travel as commands: the channel is flushed and the values are then written through the channel
 * layer. GetSynthModifiers reads through the same layer and falls back on DefaultSynthModifiers
 * when the engine or channel test fails. Reading and defaulting both preserve the caller's mask.
 */
#include "engine/MIRTSynthModif.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/MIRTAbort.h"
#include "engine/MIRTSynthInput.h"
#include "engine/MIRTSynthVars.h"
#include "runtime/MIRTErr.h"

namespace mirt::MIRTApplic {

using MIRTData::CommandKind;
using MIRTData::CommandRec;

namespace {

// The name up to its first 0 or the end of its array.
std::string_view Name(const char (&name)[kModifierNameLen]) {
    // Without a terminator the search ends at the array's end and the view covers all
    // kModifierNameLen characters.
    return {name, static_cast<size_t>(std::find(name, name + kModifierNameLen, '\0') - name)};
}

void SendStr(InstanceContext* ctx, ChannelRecord* channel, CommandKind kind, const char (&name)[kModifierNameLen]) {
    CommandRec* cmd = NewCommand(ctx, kind);
    const std::string_view text = Name(name);
    // Copies no terminator, so what follows the text is what NewCommand left there; str must hold
    // at least kModifierNameLen bytes.
    std::memcpy(cmd->str, text.data(), text.size());
    SendCommand(ctx, cmd, channel);
}

void SendValue(InstanceContext* ctx, ChannelRecord* channel, CommandKind kind, int32_t val1) {
    CommandRec* cmd = NewCommand(ctx, kind);
    cmd->val1 = val1;
    SendCommand(ctx, cmd, channel);
}

// A negative value is a relative factor: its magnitude (taken in 64 bits) is
// checked against 500 to 2000 and the value stays negative.
int32_t CheckProsodyValue(InstanceContext* ctx, int32_t value, int32_t min, int32_t max, std::string_view name,
                          std::string_view relativeName) {
    // Zero counts as absolute: a speed of 0 is raised to 20, and 600 is lowered to 500.
    if (value >= 0) {
        MIRTData::CheckIntRange(ctx, value, min, max, name);
        return value;
    }
    // For INT32_MIN the negation gives 2147483648, which does not fit in 32 bits; it is cut to
    // 2147483647, and the range check then brings it to 2000.
    int32_t magnitude = static_cast<int32_t>(std::min<int64_t>(-static_cast<int64_t>(value), INT32_MAX));
    MIRTData::CheckIntRange(ctx, magnitude, 500, 2000, relativeName);
    // The sign goes back on, as it alone marks the value as relative: -1500 stays -1500, while
    // -100 becomes -500.
    return -magnitude;
}

}  // namespace

void DefaultSynthModifiers(SynthModifiers& m) {
    const uint32_t mask = m.mask;
    // Resets the whole record, names and echo fields included, which is why the mask is saved
    // before and put back after.
    m = SynthModifiers{};
    m.mask = mask;
    m.speed = m.pitch = m.volume = m.sigSpeed = m.pitchMult = 100;
    m.pitchAdd = 0;
    m.jitterOn = 0;
    m.jitFrequ = 8.0f;
    m.jitVar = 0.03f;
    m.jitWeight = 0.06f;
    m.resampFactor = 100;
    m.resampQuality = 100;
    m.markupMode = kMarkupAll;
}

int32_t SetSynthModifiers(InstanceContext* ctx, ChannelRecord* channel, const SynthModifiers& modifiers) {
    synth::Context c(ctx, "MIRTApplic.SetSynthModifiers");
    // ReadyForInput starts the channel, so it may only run once the engine and channel tests have
    // passed. When any of them fails, no modifier is sent.
    if (!synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.SetSynthModifiers") ||
        !synth::ReadyForInput(ctx, channel)) {
        return synth::Status(ctx);
    }
    const ChannelLayer& layer = Layer(ctx);
    // The range checks change their argument, so they work on a copy and the caller's record keeps
    // its values.
    SynthModifiers m = modifiers;
    const uint32_t mask = m.mask;
    if ((mask & kModVoice) != 0) SendStr(ctx, channel, CommandKind::VOICE, m.voice);
    if ((mask & kModPreprocContext) != 0) SendStr(ctx, channel, CommandKind::PREPROCCONTEXT, m.preprocContext);
    if ((mask & kModProsodyContext) != 0) {
        CommandRec* cmd = NewCommand(ctx, CommandKind::PROSODYCONTEXT);
        cmd->val1 = 0;
        // The symbol ids come from the voice the channel has at this moment.
        layer.prosodySymbols(ctx, channel, cmd->val2, cmd->val3);
        const std::string_view text = Name(m.prosodyContext);
        std::memcpy(cmd->str, text.data(), text.size());
        SendCommand(ctx, cmd, channel);
    }
    if ((mask & kModSpeed) != 0) {
        SendValue(ctx, channel, CommandKind::SPEED,
                  CheckProsodyValue(ctx, m.speed, 20, 500, "speed", "relative speed"));
    }
    if ((mask & kModPitch) != 0) {
        SendValue(ctx, channel, CommandKind::PITCH,
                  CheckProsodyValue(ctx, m.pitch, 50, 200, "pitch", "relative pitch"));
    }
    if ((mask & kModVolume) != 0) {
        SendValue(ctx, channel, CommandKind::VOLUME,
                  CheckProsodyValue(ctx, m.volume, 0, 20000, "volume", "relative volume"));
    }
    if ((mask & kModSigSpeed) != 0) {
        // There is no relative form here: a negative value is simply out of range and becomes 20.
        MIRTData::CheckIntRange(ctx, m.sigSpeed, 20, 500, "speed");
        SendValue(ctx, channel, CommandKind::SIGSPEED, m.sigSpeed);
    }
    if ((mask & kModSigPitch) != 0) {
        MIRTData::CheckIntRange(ctx, m.pitchMult, 50, 200, "pitchMult");
        // A negative pitchAdd is an offset, not a relative factor: -150 becomes -100. Both pitch
        // values travel in one command.
        MIRTData::CheckIntRange(ctx, m.pitchAdd, -100, 100, "pitchAdd");
        CommandRec* cmd = NewCommand(ctx, CommandKind::SIGPITCH);
        cmd->val1 = m.pitchMult;
        cmd->val2 = m.pitchAdd;
        SendCommand(ctx, cmd, channel);
    }
    if ((mask & kModJitter) != 0) {
        // With jitter off the three reals are sent as given, unchecked.
        if (m.jitterOn != 0) {
            MIRTData::CheckRealRange(ctx, m.jitFrequ, 5.0f, 15.0f, "jitFrequ");
            MIRTData::CheckRealRange(ctx, m.jitVar, 0.0f, 0.1f, "jitVar");
            MIRTData::CheckRealRange(ctx, m.jitWeight, 0.0f, 0.2f, "jitWeight");
        }
        CommandRec* cmd = NewCommand(ctx, CommandKind::SIGF0JITTER);
        cmd->val1 = m.jitterOn;
        cmd->real1 = m.jitFrequ;
        cmd->real2 = m.jitVar;
        cmd->real3 = m.jitWeight;
        SendCommand(ctx, cmd, channel);
    }
    if ((mask & kModEcho) != 0) {
        // What was given so far is processed with the old setting.
        synth::Flush(ctx, channel);
        layer.setEcho(ctx, channel, m.echoDelay, m.echoDecay, m.echoPortion);
    }
    if ((mask & kModResampling) != 0) {
        // The setting bypasses the Input slot, so earlier input has to be finished first, as for
        // echo. With both bits set the channel is flushed twice.
        synth::Flush(ctx, channel);
        layer.setResampling(ctx, channel, m.resampFactor, m.resampQuality);
    }
    if ((mask & kModMarkupMode) != 0) {
        // An illegal mode, such as 3, sends no command. As this test comes last, the modifiers
        // sent before it stay in force.
        if (m.markupMode < kMarkupText || m.markupMode > kMarkupNoSignal) {
            MIRTOS::Warning(ctx, MIRTErr::kIllegalValue, "attempt to set illegal markup mode %d", {}, {}, {},
                            m.markupMode);
        } else {
            SendValue(ctx, channel, CommandKind::MARKUPMODE, m.markupMode);
        }
    }
    return synth::Status(ctx);
}

int32_t GetSynthModifiers(InstanceContext* ctx, ChannelRecord* channel, SynthModifiers& modifiers) {
    synth::Context c(ctx, "MIRTApplic.GetSynthModifiers");
    if (!synth::CheckEngineAndChannel(ctx, channel, "MIRTApplic.GetSynthModifiers")) {
        // Gives the caller a filled record even on an error.
        DefaultSynthModifiers(modifiers);
        return synth::Status(ctx);
    }
    const uint32_t mask = modifiers.mask;
    // Reading does not go through ReadyForInput, so it does not start the channel.
    Layer(ctx).readModifiers(ctx, channel, modifiers);
    modifiers.mask = mask;
    return synth::Status(ctx);
}

}  // namespace mirt::MIRTApplic
