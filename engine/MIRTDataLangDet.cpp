/*
 * Detects the language of a text and picks a voice for it. SelectVoiceByLanguage drives the work:
 * ScoreLanguages builds a list of candidates with the best score first, the first one's language
 * is copied out, and ChooseVoice ranks the voices against it. The current voice counts twice,
 * since its language raises a matching candidate and its sample rate weighs most in the choice of
 * voice. LanguagePercents separately turns a row of scores into percentages.
 */
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>

#include "engine/MIRTDataVars.h"
#include "engine/MIRTDataVoice.h"
#include "lingware/MIRTKnowlQueries.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTData {

namespace KD = MIRTKnowlDef;

namespace {

std::string_view ModuleLanguage(const KD::LangDetMap* module) { return View(module->langName, KD::kLangNameLen); }

void TraceScore(InstanceContext* ctx, std::string_view language, float score) {
    char buf[80];
    char* p = buf;
    char* const end = buf + sizeof buf;
    auto put = [&](std::string_view s) {
        // Text beyond the buffer's end is cut off, so p never passes end.
        const size_t n = std::min(s.size(), static_cast<size_t>(end - p));
        std::memcpy(p, s.data(), n);
        p += n;
    };
    put("logprob for language ");
    const std::string_view head(buf, static_cast<size_t>(p - buf));
    // The head must be written out before p goes back to the start of buf, because the score text
    // overwrites the same bytes. The language goes out directly and needs no room in buf.
    MIRTOS::WriteStr(ctx, head);
    MIRTOS::WriteStr(ctx, language);
    p = buf;
    put(": ");
    p = std::to_chars(p, end, score).ptr;
    put(" (");
    p = std::to_chars(p, end, std::exp(score)).ptr;
    put(")");
    MIRTOS::WriteStrLn(ctx, std::string_view(buf, static_cast<size_t>(p - buf)));
}

}  // namespace

void ScoreLanguages(InstanceContext* ctx, const LangDetNode* modules, std::string_view text, int32_t start,
                    int32_t length, std::string_view preferred, Candidate*& candidates) {
    candidates = nullptr;
    // Only the bytes before the first 0 and inside the text are read.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    const int64_t size = static_cast<int64_t>(text.size());
    // Start is clamped first and length then to what remains: with 10 bytes, start 3 and length
    // 100 read bytes 3 to 9. A negative start counts as 0 and does not shorten the length.
    const int64_t from = std::clamp<int64_t>(start, 0, size);
    const int64_t count = std::clamp<int64_t>(length, 0, size - from);
    const std::string_view part = text.substr(static_cast<size_t>(from), static_cast<size_t>(count));
    preferred = preferred.substr(0, static_cast<size_t>(std::min<size_t>(preferred.size(), kLangLen)));
    const bool trace = Switches(ctx).traceLevel > 0;
    for (const LangDetNode* m = modules; m != nullptr; m = m->next) {
        Candidate* c = NewRec<Candidate>(ctx, MemKind::working);
        BoundedText(c->language).AssignTerminated(ModuleLanguage(m->module));
        c->score = MIRTKnowl::LangDetScore(ctx, m->module->ngrams, part, 0, static_cast<int32_t>(part.size()));
        // Scores are logarithms, so adding 2 multiplies the likelihood by about 7.4. The language
        // names must match in full, and the trace below shows the raised score.
        if (!preferred.empty() && ModuleLanguage(m->module) == preferred) c->score += 2.0f;
        if (trace) TraceScore(ctx, c->language, c->score);
        // After every candidate of an equal or better score.
        Candidate** at = &candidates;
        while (*at != nullptr && (*at)->score >= c->score) at = &(*at)->next;
        // Equal scores keep module order: a new -3 goes behind an existing -3 and ahead of -5.
        c->next = *at;
        *at = c;
    }
}

// Expects scores in descending order, as ScoreLanguages sorts them, and writes at most six
// percentages, though the scale uses the last of all count scores.
void LanguagePercents(const float* scores, int32_t count, int32_t length, int32_t* percent) {
    if (count <= 0) return;
    const float best = scores[0];
    const float d = scores[count - 1] - best;
    // ln(1 / (L + 1)) is 0 for an empty text: the scale then stays 1.
    const float lnShare = -std::log(static_cast<float>(std::max(length, 0)) + 1.0f);
    // This scale gives the last score a share of 1 / (length + 1) of the best. With length 2 and
    // scores 0 and -4, the shares are 100 and 33, which become 75 and 24 percent; rounding down
    // can leave the total below 100.
    const float scale = d != 0.0f && lnShare != 0.0f && std::isfinite(d) ? d / lnShare : 1.0f;
    int64_t p[6] = {};
    int64_t sum = 0;
    const int32_t n = std::min(count, 6);
    for (int32_t i = 0; i < n; ++i) {
        const float share = std::exp((scores[i] - best) / scale) * 100.0f;
        p[i] = std::isfinite(share) && share > 0.0f ? static_cast<int64_t>(std::min(share, 100.0f)) : 0;
        sum += p[i];
    }
    // The sum is 0 only when the best score is not finite; each entry then gets 100 and the
    // division by zero is avoided.
    for (int32_t i = 0; i < n; ++i) percent[i] = sum > 0 ? static_cast<int32_t>(p[i] * 100 / sum) : 100;
}

// Adds 1000 for the current voice's sample rate, 100 for the exact language and 10 for the part
// before the hyphen. For "en-GB", an "en-US" voice at the same rate gets 1010 and beats an "en-GB"
// voice at another rate with 110. Without a current voice, the rate points go to each voice.
void ChooseVoice(InstanceContext*, VoiceInstance* voices, const VoiceInstance* current, std::string_view language,
                 VoiceInstance*& voice) {
    voice = nullptr;
    const KD::VoiceKnowledge* cur = VoiceOf(current);
    language = language.substr(0, std::min<size_t>(language.size(), KD::kLanguageLen));
    const std::string_view prefix = language.substr(0, std::min(language.find('-'), language.size()));
    int32_t bestScore = -1;
    for (VoiceInstance* v = voices; v != nullptr; v = v->next) {
        const KD::VoiceKnowledge* k = VoiceOf(v);
        int32_t score = 0;
        if (cur == nullptr || (k != nullptr && k->sampleRates[0] == cur->sampleRates[0])) score += 1000;
        if (k != nullptr) {
            const std::string_view lang = View(k->language, KD::kLanguageLen);
            if (lang == language) score += 100;
            if (lang.substr(0, std::min(lang.find('-'), lang.size())) == prefix) score += 10;
        }
        // Starting from -1 lets a voice with score 0 be chosen, so the result is nullptr only for
        // an empty list. The strict comparison keeps the earlier voice on a tie.
        if (score > bestScore) {
            bestScore = score;
            voice = v;
        }
    }
}

void SelectVoiceByLanguage(InstanceContext* ctx, const LangDetNode* modules, VoiceInstance* voices,
                           std::string_view text, int32_t start, int32_t length, const VoiceInstance* current,
                           char* language, int32_t languageCap, VoiceInstance*& voice) {
    const KD::VoiceKnowledge* cur = VoiceOf(current);
    const std::string_view preferred = cur != nullptr ? View(cur->language, KD::kLanguageLen) : "";
    char detected[kLangLen + 1] = {};
    {
        // The candidates live in working memory under this mark, so the winning language is copied
        // to detected before the block ends. Without candidates detected stays empty and a voice
        // is still chosen.
        WorkingMark mark(ctx);
        Candidate* candidates = nullptr;
        ScoreLanguages(ctx, modules, text, start, length, preferred, candidates);
        if (candidates != nullptr) BoundedText(detected).AssignTerminated(candidates->language);
    }
    BoundedText(language, languageCap).AssignTerminated(detected);
    ChooseVoice(ctx, voices, current, detected, voice);
    if (Switches(ctx).traceLevel > 0 && voice != nullptr) {
        MIRTOS::Write3StrLn(ctx, "selected voice: ", View(voice->knowledge->name, kVoiceNameLen), "");
    }
}

}  // namespace mirt::MIRTData
