// Host text through the exports of both families on the on-disk test voice
// (with the language-detection package beside it): byte 0 chooses the export
// and the encoding, the rest is the text, taken as bytes, UTF-16 or UTF-32
// units as the encoding wants and ended by a zero unit. Feeding, in-band
// commands, language detection and configuration names must give a status
// and never crash; the channels stay usable from one input to the next.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/mirt.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/TempDir.h"
#include "tests/support/VoiceLingware.h"

namespace {

using namespace mirt;

struct Hosts {
    testsupport::TempDir voiceDir;
    testsupport::TempDir detDir;
    MIRT_System system = nullptr;
    MIRT_Engine engine = nullptr;
    MIRT_Channel channel = nullptr;
    MIRT_TTS_Api api = nullptr;
    MIRT_Channel ttsChannel = nullptr;

    Hosts() {
        platform::ConsoleCapture quiet;
        const std::string voice = voiceDir.Entry();
        const std::string det = detDir.Entry();
        MIRT_Lingware lingware = nullptr;
        MIRT_Lingware detection = nullptr;
        int32_t rate = 0;
        if (!testsupport::WriteVoiceLingware(voice) || !lingwrite::WriteMinimalLingware(det) ||
            MIRT_Initialize(voice.c_str(), &system) != MIRT_OK ||
            MIRT_LoadLingware(system, voice.c_str(), "", &lingware) != MIRT_OK ||
            MIRT_LoadLingware(system, det.c_str(), "", &detection) != MIRT_OK ||
            MIRT_NewEngine(system, nullptr, &engine) != MIRT_OK ||
            MIRT_NewChannel(engine, nullptr, &channel, &rate) != MIRT_OK ||
            MIRT_SetOutputCallbacks(engine, channel, nullptr, nullptr, nullptr, nullptr) != MIRT_OK ||
            MIRT_TTS_InitAPI(&api) != MIRT_OK || MIRT_TTS_StartupEngine(api, voice.c_str(), "") != MIRT_OK ||
            MIRT_TTS_NewGenChannel(api, nullptr, nullptr, nullptr, nullptr, 0, &ttsChannel, &rate) != MIRT_OK) {
            std::abort();
        }
    }
};

// The text as units of Unit, ended by a zero unit; a partial last unit is dropped.
template <typename Unit>
std::vector<Unit> Units(const uint8_t* data, std::size_t size) {
    std::vector<Unit> units(size / sizeof(Unit) + 1, 0);
    std::memcpy(units.data(), data, size / sizeof(Unit) * sizeof(Unit));
    return units;
}

// The text in a family's encoding: bytes for 0 and 1 (high-level: Windows-1252
// and UTF-8), UTF-16 and UTF-32 units for the others that have them.
std::vector<uint8_t> Encoded(const uint8_t* data, std::size_t size, int32_t unitSize) {
    std::vector<uint8_t> bytes;
    if (unitSize == 2) {
        const auto u = Units<char16_t>(data, size);
        bytes.resize(u.size() * 2);
        std::memcpy(bytes.data(), u.data(), bytes.size());
    } else if (unitSize == 4) {
        const auto u = Units<char32_t>(data, size);
        bytes.resize(u.size() * 4);
        std::memcpy(bytes.data(), u.data(), bytes.size());
    } else {
        bytes.assign(data, data + size);
        bytes.push_back(0);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A static object, so that the scratch directories go when the process ends.
    static Hosts hosts;
    Hosts* h = &hosts;
    if (size < 1) return 0;
    platform::ConsoleCapture quiet;
    const uint8_t op = data[0];
    const uint8_t* text = data + 1;
    const std::size_t n = size - 1;
    // Low-level encodings: 0 bytes, 1 UTF-16, 2 refused; high-level: 0 to 3, 4 refused.
    const int32_t lowEncoding = (op >> 3) % 3;
    const int32_t highEncoding = (op >> 3) % 5;
    const int32_t lowUnit = lowEncoding == 1 ? 2 : 1;
    const int32_t highUnit = highEncoding == 2 ? 2 : highEncoding == 3 ? 4 : 1;
    switch (op % 8) {
        case 0: MIRT_SynthStr(h->engine, h->channel, Encoded(text, n, lowUnit).data(), lowEncoding); break;
        case 1: MIRT_SynthString(h->engine, h->channel, Encoded(text, n, lowUnit).data(), lowEncoding); break;
        case 2: MIRT_TTS_SynthStr(h->api, h->ttsChannel, Encoded(text, n, highUnit).data(), highEncoding); break;
        case 3: MIRT_TTS_SynthString(h->api, h->ttsChannel, Encoded(text, n, highUnit).data(), highEncoding); break;
        case 4: {
            int32_t candidates = 0;
            MIRT_DetectLanguage(h->engine, Encoded(text, n, lowUnit).data(), lowEncoding, &candidates);
            char language[MIRT_TEXT_SIZE];
            int32_t probability = 0;
            for (int32_t i = 0; i <= candidates; ++i) MIRT_GetDetectedLanguage(h->engine, i, language, &probability);
            break;
        }
        case 5: {
            const std::vector<uint8_t> bytes = Encoded(text, n, 1);
            char voice[MIRT_TEXT_SIZE];
            MIRT_TTS_DetectLanguageByVoice(h->api, h->ttsChannel, reinterpret_cast<const char*>(bytes.data()), 0,
                                           static_cast<int32_t>(n), voice);
            break;
        }
        case 6: {
            const std::vector<uint8_t> name = Encoded(text, n, 1);
            MIRT_Lingware config = nullptr;
            if (MIRT_LoadConfiguration(h->system, reinterpret_cast<const char*>(name.data()), &config) == MIRT_OK) {
                MIRT_UnloadConfiguration(h->system, &config);
            }
            break;
        }
        default: MIRT_TTS_SynthesizeStr(h->api, h->ttsChannel, reinterpret_cast<const char*>(Encoded(text, n, 1).data())); break;
    }
    // What a call left pending ends here, so inputs do not pile up in the channels.
    MIRT_SynthFinish(h->engine, h->channel);
    MIRT_TTS_SynthFinish(h->api, h->ttsChannel);
    return 0;
}
