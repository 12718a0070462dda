// The high-level exports of user-lexicon entries and of the transcription of a
// word. A graph or word comes in one of the family's four encodings; UTF-16
// and UTF-32 are converted into a UTF-8 buffer cut at a character boundary,
// any other encoding does nothing and gives 0.
#include <cstdint>
#include <string_view>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "engine/MIRTApplicTranscr.h"
#include "engine/MIRTApplicUserLex.h"
#include "engine/MIRTDataUserLex.h"

namespace {

using namespace mirt;
namespace Api = MIRTApiCommon;
namespace A = MIRTApplic;
using MIRTApiHandles::OnApi;

ChannelRecord* Rec(MIRT_Channel chan) { return MIRTApiHandles::ChannelOf(chan); }

// A text in one of the family's encodings as the engine takes it.
struct WordText {
    // Filled only for UTF-16 and UTF-32 input. text then points into this array, so a copied or
    // moved WordText would still view the original's buffer; keep it a local that outlives the
    // engine call.
    char buffer[Api::kWordBufferSize] = {};
    std::string_view text;
    bool isUTF8 = false;
    // FALSE for an encoding the family ignores.
    bool Read(InstanceContext* ctx, const void* word, int32_t encoding) {
        switch (encoding) {
            case MIRT_TTS_STRING_NATIVE:
            case MIRT_TTS_STRING_UTF8:
                // Both byte encodings are viewed without conversion, and only the flag tells the
                // engine how to read them. The host's string must stay valid until the engine call
                // returns.
                text = Api::InText(static_cast<const char*>(word));
                isUTF8 = encoding == MIRT_TTS_STRING_UTF8;
                return true;
            case MIRT_TTS_STRING_UTF16: {
                // A null word is read as an empty one: the pointer is aimed at this lone
                // terminator. It may be a local because only the converted bytes in buffer are
                // kept.
                const char16_t empty = 0;
                const auto* units = word != nullptr ? static_cast<const char16_t*>(word) : &empty;
                // The returned length counts UTF-8 bytes, not input units: the single unit U+00E9
                // becomes C3 A9, so text is 2 bytes long.
                return Converted(Api::Utf16ToUtf8(ctx, units, buffer, Api::kWordBufferSize));
            }
            case MIRT_TTS_STRING_UTF32: {
                const char32_t empty = 0;
                const auto* units = word != nullptr ? static_cast<const char32_t*>(word) : &empty;
                return Converted(Api::Utf32ToUtf8(ctx, units, buffer, Api::kWordBufferSize));
            }
            // The callers return at once on false, before the engine is reached.
            default: return false;
        }
    }

private:
    // length must lie between 0 and the buffer size, since the cast would turn a negative value
    // into a huge one. The constant true lets Read return this call directly.
    bool Converted(int32_t length) {
        text = std::string_view(buffer, static_cast<size_t>(length));
        isUTF8 = true;
        return true;
    }
};

// Any nonzero value selects Sampa, so -1 counts the same as 1.
int32_t Alphabet(int32_t isSampa) { return isSampa != 0 ? MIRTData::kAlphabetSampa : MIRTData::kAlphabetOwn; }

}  // namespace

MIRT_Status MIRT_TTS_AddUserLexEntry(MIRT_TTS_Api api, const char* voiceName, const char* category,
                                     const void* graph, int32_t encoding, const char* phon,
                                     int32_t isSampa) noexcept {
    return OnApi(api, "MIRT_TTS_AddUserLexEntry", [=](InstanceContext* c) {
        WordText w;
        if (!w.Read(c, graph, encoding)) return;
        // Only the graph is converted; phon is passed on as bytes whatever the encoding says.
        A::AddUserLexEntry(c, Api::InText(voiceName), Api::InText(category), w.text, Api::InText(phon), w.isUTF8,
                           Alphabet(isSampa));
    });
}

MIRT_Status MIRT_TTS_DeleteUserLexEntry(MIRT_TTS_Api api, const char* voiceName, const char* category,
                                        const void* graph, int32_t encoding, const char* /*phon*/,
                                        int32_t isSampa) noexcept {
    return OnApi(api, "MIRT_TTS_DeleteUserLexEntry", [=](InstanceContext* c) {
        WordText w;
        if (!w.Read(c, graph, encoding)) return;
        // An entry is picked out by voice, category, graph and alphabet. The transcription the
        // host passes plays no part.
        A::DeleteUserLexEntry(c, Api::InText(voiceName), Api::InText(category), w.text, w.isUTF8, Alphabet(isSampa));
    });
}

MIRT_Status MIRT_TTS_TranscribeWord(MIRT_TTS_Api api, MIRT_Channel chan, const void* word, int32_t encoding,
                                    const char* /*unused*/, char outsampaTrans[MIRT_TRANSCRIPTION_SIZE]) noexcept {
    return OnApi(api, "MIRT_TTS_TranscribeWord", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outsampaTrans, "outsampaTrans")) return;
        // Cleared before the word is read, so an ignored encoding yields an empty transcription.
        outsampaTrans[0] = '\0';
        WordText w;
        if (!w.Read(c, word, encoding)) return;
        // The engine is told of one byte less than the buffer holds. The last byte is then set to
        // zero below, which bounds even a full-length result.
        A::TextToLexRep(c, Rec(chan), w.text, w.isUTF8, MIRTData::kAlphabetSampa, ' ', outsampaTrans,
                        Api::kTranscriptionSize - 1);
        outsampaTrans[Api::kTranscriptionSize - 1] = '\0';
    });
}
