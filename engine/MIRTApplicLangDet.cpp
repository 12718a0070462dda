/*
 * Detects the language of a text and keeps the ranking in the engine record for later queries. The
 * UTF-16 entry converts its text and joins the UTF-8 entry in Detect, which overwrites the one
 * stored DetectionResult; GetDetectedLanguage then reads it by index, so a caller must fetch its
 * candidates before the next detection. DetectLanguageByVoice stands apart: it picks a voice
 * directly from the engine's lists and stores no ranking.
 */
#include <algorithm>
#include <array>

#include "engine/MIRTApplic.h"
#include "engine/MIRTApplicVars.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataVars.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTApplic {

namespace {

void Detect(InstanceContext* ctx, std::string_view text, int32_t& count) {
    EngineRecord& e = Engine(ctx);
    count = 0;
    // Allocated by the first detection and reused by later ones until DoShutdownEngine frees it.
    if (e.langDetResult == nullptr) {
        e.langDetResult = MIRTData::NewRec<DetectionResult>(ctx, MIRTMem::MemKind::dynamic);
    }
    DetectionResult& r = *e.langDetResult;
    // Clearing first keeps candidates of an earlier, longer ranking from showing up behind a
    // shorter one.
    r = DetectionResult{};
    // Without a zero, find gives npos and min falls back to the full size; "ab", 0, "cd" is cut to
    // 2 bytes.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    {
        // The candidates are copied into the result inside this scope, and no pointer to them
        // outlives the mark.
        MIRTData::WorkingMark mark(ctx);
        MIRTData::Candidate* c = nullptr;
        MIRTData::ScoreLanguages(ctx, e.langDet, text, 0, length, {}, c);
        // Takes the candidates in the order ScoreLanguages links them and drops those after the
        // sixth: 8 candidates leave r.count at 6. The count grows only after an entry has been
        // filled.
        for (; c != nullptr && r.count < kMaxCandidates; c = c->next, ++r.count) {
            BoundedText(r.candidates[r.count].language).AssignTerminated(c->language);
            r.candidates[r.count].score = c->score;
        }
    }
    // The result interleaves names and scores, while LanguagePercents takes a plain array of
    // scores, hence the copy.
    std::array<float, kMaxCandidates> scores{};
    for (int32_t i = 0; i < r.count; ++i) scores[static_cast<size_t>(i)] = r.candidates[i].score;
    MIRTData::LanguagePercents(scores.data(), r.count, length, r.percent);
    count = r.count;
}

}  // namespace

int32_t DetectLanguageUTF8(InstanceContext* ctx, std::string_view text, int32_t& count) {
    {
        ErrorContext c(ctx, "MIRTApplic.DetectLanguageUTF8");
        count = 0;
        if (CheckStarted(ctx)) Detect(ctx, text, count);
    }
    return MIRTOS::GetErrorCode(ctx);
}

// Converts character by character into a fixed buffer, so a long text is judged by its beginning.
// The cut falls between characters: with 8190 bytes used, a 3-byte character would need 8193 and
// ends the loop.
int32_t DetectLanguageUTF16(InstanceContext* ctx, std::u16string_view units, int32_t& count) {
    {
        ErrorContext c(ctx, "MIRTApplic.DetectLanguageUTF16");
        count = 0;
        if (CheckStarted(ctx)) {
            units = units.substr(0, std::min(units.find(u'\0'), units.size()));
            std::array<char, kUtf16TextBytes> buffer{};
            int32_t used = 0;
            int32_t pos = 0;
            while (pos < static_cast<int32_t>(units.size())) {
                char16_t ch[2] = {};
                // The loop depends on this call moving pos forward, as nothing else does.
                ModUnicode::GetUTF16Char(ctx, units, pos, ch);
                // A high surrogate with a second unit is converted as a pair: D83D DE00 gives n =
                // 2 and 4 bytes of UTF-8. Zero units were cut off above, so a zero ch[1] means
                // that there was no second unit.
                const int32_t n = ch[0] >= 0xD800 && ch[0] < 0xDC00 && ch[1] != 0 ? 2 : 1;
                char bytes[4] = {};
                bool ok = false;
                const int32_t len = ModUnicode::UTF16ToUTF8(ctx, std::u16string_view(ch, static_cast<size_t>(n)),
                                                            bytes, 4, ok);
                // A character that does not fit whole ends the text.
                if (len <= 0 || used + len > kUtf16TextBytes) break;
                std::copy_n(bytes, len, buffer.data() + used);
                used += len;
            }
            Detect(ctx, std::string_view(buffer.data(), static_cast<size_t>(used)), count);
        }
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetDetectedLanguage(InstanceContext* ctx, int32_t index, char* language, int32_t languageCap,
                            int32_t& percent) {
    {
        ErrorContext c(ctx, "MIRTApplic.GetDetectedLanguage");
        // Outputs are cleared before any test, so each failure leaves an empty name and 0 percent.
        BoundedText(language, languageCap).AssignTerminated("");
        percent = 0;
        if (CheckStarted(ctx)) {
            const DetectionResult* r = Engine(ctx).langDetResult;
            // The result is null until a first detection has run. Indices count from 0, so 3
            // candidates allow 0 to 2.
            if (r != nullptr && index >= 0 && index < r->count) {
                BoundedText(language, languageCap).AssignTerminated(r->candidates[index].language);
                percent = r->percent[index];
            } else {
                MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "illegal language candidate index %d", {}, {}, {}, index);
            }
        }
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t DetectLanguageByVoice(InstanceContext* ctx, ChannelRecord* channel, std::string_view text, int32_t start,
                              int32_t length, char* voiceName, int32_t voiceNameCap) {
    {
        ErrorContext c(ctx, "MIRTApplic.DetectLanguageByVoice");
        BoundedText(voiceName, voiceNameCap).AssignTerminated("");
        if (CheckStarted(ctx)) {
            const MIRTData::VoiceInstance* current = nullptr;
            // A null channel is tested first and is no error. For one that is not live the error
            // is recorded, yet the selection goes on without a current voice.
            if (channel != nullptr && CheckChannel(ctx, channel, "DetectLanguageByVoice")) current = channel->voice;
            EngineRecord& e = Engine(ctx);
            char language[MIRTData::kLangLen + 1] = {};
            MIRTData::VoiceInstance* voice = nullptr;
            MIRTData::SelectVoiceByLanguage(ctx, e.langDet, e.voices, text, start, length, current, language,
                                            sizeof language, voice);
            if (voice != nullptr) {
                // The read is bounded by kVoiceNameLen and the write by the caller's capacity, so
                // neither side depends on the other's size.
                BoundedText(voiceName, voiceNameCap)
                    .AssignTerminated(View(voice->knowledge->name, MIRTData::kVoiceNameLen));
            }
        }
    }
    return MIRTOS::GetErrorCode(ctx);
}

}  // namespace mirt::MIRTApplic
