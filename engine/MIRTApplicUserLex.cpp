/*
 * Adds and deletes user-lexicon entries through one shared routine, which finds the voice, brings
 * the graph into UTF-8 if needed and hands the change to the lexicon layer. Both calls differ only
 * in a flag and in the phones, which a deletion leaves empty.
 */
#include "engine/MIRTApplicUserLex.h"

#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicVars.h"
#include "engine/MIRTDataUserLex.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTApplic {
namespace {

// Counts UTF-8 bytes, not characters, and bounds only converted graphs: 100 letters of two bytes
// each make 200 bytes and are refused.
constexpr int32_t kGraphLen = 128;
constexpr int32_t kMessageLen = 200;

void Change(InstanceContext* ctx, bool isDelete, std::string_view voiceName, std::string_view category,
            std::string_view graph, std::string_view phon, bool isUTF8, int32_t alphabet) {
    if (!CheckStarted(ctx)) return;
    MIRTData::VoiceInstance* voice = nullptr;
    FindVoice(ctx, voiceName, true, voice);
    if (voice == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "no voice available");
        return;
    }
    char utf8[kGraphLen + 1] = {};
    if (!isUTF8) {
        bool ok = false;
        const int32_t n = ModUnicode::StringToUTF8(ctx, graph, utf8, kGraphLen + 1, ok);
        if (!ok || n > kGraphLen) {
            MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "cannot convert graphemic string to UTF8: '%s'", graph);
            return;
        }
        // From here graph views utf8, which is therefore declared outside this block and lives
        // until the entry has been changed.
        graph = View(utf8, kGraphLen);
    }
    bool ok = false;
    char message[kMessageLen + 1] = {};
    MIRTData::ChangeUserLexEntry(ctx, isDelete, voice, category, graph, phon, 1, 0, alphabet, ok, message,
                                 kMessageLen + 1);
    // The message is passed as an argument and not as the format, so a percent sign in it is
    // printed as it stands.
    if (!ok) MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "%s", View(message, kMessageLen));
}

}  // namespace

int32_t AddUserLexEntry(InstanceContext* ctx, std::string_view voiceName, std::string_view category,
                        std::string_view graph, std::string_view phon, bool isUTF8, int32_t alphabet) {
    {
        ErrorContext c(ctx, "MIRTApplic.AddUserLexEntry");
        Change(ctx, false, voiceName, category, graph, phon, isUTF8, alphabet);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t DeleteUserLexEntry(InstanceContext* ctx, std::string_view voiceName, std::string_view category,
                           std::string_view graph, bool isUTF8, int32_t alphabet) {
    {
        ErrorContext c(ctx, "MIRTApplic.DeleteUserLexEntry");
        Change(ctx, true, voiceName, category, graph, {}, isUTF8, alphabet);
    }
    return MIRTOS::GetErrorCode(ctx);
}

}  // namespace mirt::MIRTApplic
