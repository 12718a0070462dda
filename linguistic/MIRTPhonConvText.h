// Text helpers shared by the parts of MIRTPhonConv: bounded writing into a
// caller's array, the voice's language and alphabet names with a language.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/BoundedText.h"

namespace mirt::MIRTPhonConv::detail {

// Writes texts one after the other into data (capacity cap); a text that does not
// fit is not written and makes Put FALSE. Terminate adds a zero when there is room.
struct TextOut {
    char* data;
    int32_t cap;
    int32_t pos = 0;

    bool Put(std::string_view s) {
        if (data == nullptr || s.size() > static_cast<std::size_t>(cap - pos)) return false;
        if (!s.empty()) std::memcpy(data + pos, s.data(), s.size());
        pos += static_cast<int32_t>(s.size());
        return true;
    }
    bool Put(char c) { return Put(std::string_view(&c, 1)); }
    void Terminate() const {
        if (data != nullptr && pos < cap) data[pos] = '\0';
    }
    std::string_view Text() const { return std::string_view(data, static_cast<std::size_t>(pos)); }
};

// The voice's language code (empty without a voice).
inline std::string_view LanguageOf(const MIRTKnowlDef::VoiceKnowledge* voice) {
    return voice != nullptr ? View(voice->language, MIRTKnowlDef::kLanguageLen) : std::string_view{};
}

// Slot of the voice's ImplIds (0 without them).
inline int32_t Slot(const MIRTKnowlDef::VoiceKnowledge* voice, int32_t slot) {
    if (voice == nullptr || voice->tables == nullptr || voice->tables->implIds == nullptr) return 0;
    return voice->tables->implIds->slots[slot];
}

// alphabet + "_" + language, cut to capacity bytes.
inline std::string WithLanguage(std::string_view alphabet, std::string_view language, int32_t capacity) {
    std::string s(alphabet);
    s += '_';
    s += language;
    if (s.size() > static_cast<std::size_t>(capacity)) s.resize(static_cast<std::size_t>(capacity));
    return s;
}

// The length of the UTF-8 character whose first byte is lead (1 for a byte that
// cannot start one).
inline int32_t Utf8Len(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The first bytes of s that fit in n, cut at a character boundary.
inline std::string_view CutAtChar(std::string_view s, std::size_t n) {
    if (s.size() <= n) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

}  // namespace mirt::MIRTPhonConv::detail
