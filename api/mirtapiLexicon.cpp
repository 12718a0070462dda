// The low-level exports of user-lexicon entries of an engine's voices and of
// transcription on a channel: its alphabet and separators, transcribing a text
// and reading the transcription.
#include <cstdint>
#include <string_view>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTApplicTranscr.h"
#include "engine/MIRTApplicUserLex.h"
#include "engine/MIRTDataUserLex.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace {

using namespace mirt;
namespace Api = MIRTApiCommon;
namespace A = MIRTApplic;
using MIRTApiHandles::OnEngine;

// Each export calls this inside its OnEngine body, so the channel handle is looked up when that
// body runs and not while the arguments are being gathered.
ChannelRecord* Rec(MIRT_Channel chan) { return MIRTApiHandles::ChannelOf(chan); }

// The graph as UTF-8 (bytes as they are, UTF-16 converted into buffer); FALSE and
// -901 for another encoding.
bool GraphText(InstanceContext* ctx, const void* graph, int32_t encoding, char (&buffer)[Api::kWordBufferSize],
               std::string_view exportName, std::string_view& text) {
    switch (encoding) {
        case MIRT_STRING_BYTES: text = Api::InText(static_cast<const char*>(graph)); return true;
        case MIRT_STRING_UTF16: {
            // A NULL UTF-16 graph is replaced by the address of a single zero unit, so the
            // conversion below still gets a zero-terminated string and treats it as an empty word.
            const char16_t empty = 0;
            const auto* units = graph != nullptr ? static_cast<const char16_t*>(graph) : &empty;
            // The view points into the caller's buffer, so that buffer has to live as long as text
            // is used. In the bytes case the view points at the host's own string instead and
            // buffer stays unused.
            text = std::string_view(buffer, static_cast<size_t>(Api::Utf16ToUtf8(ctx, units, buffer,
                                                                                 Api::kWordBufferSize)));
            return true;
        }
        // text is left as it was here, so callers have to stop on false before using it.
        default: Api::ReportInvalidValue(ctx, encoding, "string encoding", exportName); return false;
    }
}

}  // namespace

// Checks the alphabet and the encoding of phon first, then brings the graph to UTF-8, and only
// then passes the entry on. No failed check gets as far as the lexicon.
MIRT_Status MIRT_AddUserLexEntry(MIRT_Engine engine, const char* voiceName, const char* category, const void* graph,
                                 int32_t graphEncoding, const char* phon, int32_t phonEncoding,
                                 const char* alphabet) noexcept {
    constexpr std::string_view kName = "MIRT_AddUserLexEntry";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        const std::string_view name = Api::InText(alphabet);
        // Every name but "sampa" gives kAlphabetOwn here, even an unknown one; the test below
        // rejects those before kind is used. The comparison is exact: "mirtpa" gives kAlphabetOwn
        // and passes, while "SAMPA" also gives kAlphabetOwn but raises the error.
        const int32_t kind = name == "sampa" ? MIRTData::kAlphabetSampa : MIRTData::kAlphabetOwn;
        if (name != "sampa" && name != "mirtpa") {
            MIRTOS::RaiseError(c, MIRTErr::kArgument, "invalid phonetic alphabet %s in function '%s'", name, kName);
        }
        // phon is taken only with encoding 0 and is passed on without conversion, unlike the
        // graph, which may also be UTF-16.
        if (phonEncoding != 0) Api::ReportInvalidValue(c, phonEncoding, "string encoding", kName);
        // Neither check above returns by itself, so a call with both a bad alphabet and a bad
        // encoding gets both reported. This one test then ends the call for either of them.
        if (MIRTOS::GetErrorCode(c) != 0) return;
        // The buffer belongs to the body and not to the export around it, so a converted graph
        // stays valid through the AddUserLexEntry call below.
        char buffer[Api::kWordBufferSize] = {};
        std::string_view text;
        if (!GraphText(c, graph, graphEncoding, buffer, kName, text)) return;
        A::AddUserLexEntry(c, Api::InText(voiceName), Api::InText(category), text, Api::InText(phon), true, kind);
    });
}

MIRT_Status MIRT_DeleteUserLexEntry(MIRT_Engine engine, const char* voiceName, const char* category,
                                    const void* graph, int32_t graphEncoding) noexcept {
    constexpr std::string_view kName = "MIRT_DeleteUserLexEntry";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        char buffer[Api::kWordBufferSize] = {};
        std::string_view text;
        if (!GraphText(c, graph, graphEncoding, buffer, kName, text)) return;
        // The host names no alphabet for a deletion, so a fixed one fills the parameter; the entry
        // is described by voice, category and graph.
        A::DeleteUserLexEntry(c, Api::InText(voiceName), Api::InText(category), text, true,
                              MIRTData::kAlphabetSampa);
    });
}

MIRT_Status MIRT_SetTranscriptionAlphabet(MIRT_Engine engine, MIRT_Channel channel, const char* alphabet) noexcept {
    // The alphabet name is not compared with a list here, as it is in MIRT_AddUserLexEntry;
    // judging it is left to SetTranscrAlphabet.
    return OnEngine(engine, "MIRT_SetTranscriptionAlphabet",
                    [=](InstanceContext* c) { A::SetTranscrAlphabet(c, Rec(channel), Api::InText(alphabet)); });
}

MIRT_Status MIRT_SetTranscriptionSeparators(MIRT_Engine engine, MIRT_Channel channel, char separator1,
                                            char separator2) noexcept {
    return OnEngine(engine, "MIRT_SetTranscriptionSeparators", [=](InstanceContext* c) {
        // Plain char may be signed, so the cast keeps separators above 127 positive: the byte 0xE9
        // arrives as 233 and not as -23.
        A::SetTranscrSeparators(c, Rec(channel), static_cast<uint8_t>(separator1), static_cast<uint8_t>(separator2));
    });
}

MIRT_Status MIRT_Transcribe(MIRT_Engine engine, MIRT_Channel channel, const void* text, int32_t encoding,
                            int32_t* outNrSolutions) noexcept {
    constexpr std::string_view kName = "MIRT_Transcribe";
    return OnEngine(engine, kName, [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outNrSolutions, "outNrSolutions")) return;
        *outNrSolutions = 0;
        // The count is collected in a local and copied to the host only after the switch, so an
        // unsupported encoding leaves the host with the 0 written above.
        int32_t nr = 0;
        switch (encoding) {
            case MIRT_STRING_BYTES:
                A::TranscrUTF8String(c, Rec(channel), Api::InText(static_cast<const char*>(text)), nr);
                break;
            case MIRT_STRING_UTF16: {
                // Building a string view from a null pointer is undefined, so NULL text becomes an
                // empty view explicitly.
                const std::u16string_view units =
                    text != nullptr ? std::u16string_view(static_cast<const char16_t*>(text)) : std::u16string_view{};
                A::TranscrUTF16String(c, Rec(channel), units, nr);
                break;
            }
            default:
                // The string arguments come before the integers in this call, whatever their order
                // in the format: kName fills %s, two empty strings follow, and encoding fills %d.
                MIRTOS::RaiseError(c, MIRTErr::kArgument, "unsupported string encoding %d in function '%s'", kName,
                                   {}, {}, encoding);
                return;
        }
        *outNrSolutions = nr;
    });
}

MIRT_Status MIRT_GetTranscription(MIRT_Engine engine, MIRT_Channel channel, int32_t solutionIndex,
                                  char outTranscription[MIRT_TRANSCRIPTION_SIZE]) noexcept {
    return OnEngine(engine, "MIRT_GetTranscription", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outTranscription, "outTranscription")) return;
        // Emptied before the lookup, so the host can read the buffer as a string even when no
        // transcription is delivered. The array bound in the parameter is not enforced by the
        // language: the host has to supply all MIRT_TRANSCRIPTION_SIZE bytes.
        outTranscription[0] = '\0';
        // The whole buffer: a result of 999 bytes fits with its terminator.
        A::GetTranscr(c, Rec(channel), solutionIndex, outTranscription, Api::kTranscriptionSize);
    });
}
