/*
 * Turns text into synthesis items in up to two passes and can speak them on a channel of the host.
 * Each pass runs on a temporary channel whose samples are dropped, while AppendItemText gathers
 * the item text after a chosen stage into a Collector. The first pass yields the items after
 * kPhoToPhoStage, the second feeds these into kUSelStage and collects what comes out. SpeechCreate
 * returns both texts and lets SpeakOn send the second one to the host's channel from
 * kSigSynthStage on. A Collector may be read only once its temporary channel is closed.
 */
#include "engine/MIRTApplicSpeech.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>

#include "engine/MIRTChannelOutput.h"
#include "engine/MIRTChannels.h"
#include "engine/MIRTStageSlots.h"
#include "engine/MIRTSynthInput.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModStrings.h"
#include "runtime/TraceSwitches.h"

namespace mirt::MIRTData {

// The position in the table is the stage number, so entries must not be reordered. Only the
// argument is lowered, which means that the table has to stay in lower case: "MirtUSel" gives 11.
// An unknown or empty name gives 0.
StageId TraceModuleFromName(std::string_view name) {
    static constexpr std::array<std::string_view, 15> kNames = {
        "",          "other",       "mirtsimpletoken", "mirtpreproc", "mirttoken",
        "mirtwordana", "mirtsentana", "mirtmophon",     "mirtaccphr",  "mirtsentphono",
        "mirtphotopho", "mirtusel",   "mirtsigsynth",   "mirtpostproc", "mirtsigoutput",
    };
    for (StageId s = 1; s < static_cast<StageId>(kNames.size()); ++s) {
        const std::string_view n = kNames[static_cast<size_t>(s)];
        // Equal sizes are required first, because std::equal reads as many characters from name as
        // n has.
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                // The cast matters for bytes above 127, since tolower is undefined for negative
                // values other than EOF.
                return a == std::tolower(static_cast<unsigned char>(b));
            })) {
            return s;
        }
    }
    return 0;
}

}  // namespace mirt::MIRTData

namespace mirt::MIRTApplic {
namespace {

// These numbers must agree with the positions of mirtphotopho, mirtusel and mirtsigsynth in the
// table of TraceModuleFromName.
constexpr StageId kPhoToPhoStage = 10;
constexpr StageId kUSelStage = 11;
constexpr StageId kSigSynthStage = 12;

// One collection buffer of item text; its last character stays zero.
class Collector {
public:
    Collector() : text_(new char[kSpeechBufferLen]()) {}
    // The closure words that make AppendItemText write here.
    void Words(uintptr_t (&words)[kClosureWords]) {
        // The words hold raw addresses of the buffer and of pos_, so the Collector must stay in
        // place and outlive the channel that carries them.
        std::fill(std::begin(words), std::end(words), 0);
        words[0] = reinterpret_cast<uintptr_t>(text_.get());
        words[1] = reinterpret_cast<uintptr_t>(&pos_);
    }
    // The host's text, cut to the buffer.
    void Assign(std::string_view s) {
        const size_t n = std::min(s.size(), static_cast<size_t>(kSpeechBufferLen - 1));
        std::memcpy(text_.get(), s.data(), n);
        text_[n] = '\0';
        // The position follows the text, so an append after Assign would continue behind it.
        pos_ = static_cast<int32_t>(n);
    }
    std::string_view Text() const { return View(text_.get(), kSpeechBufferLen); }

private:
    std::unique_ptr<char[]> text_;
    int32_t pos_ = 0;
};

// A temporary channel: closed with FINISH by Close, and closed without it on
// any other way out (a fatal unwind in the chain).
class TempChannel {
public:
    explicit TempChannel(InstanceContext* ctx) : ctx_(ctx) { NewChannel(ctx, channel_); }
    ~TempChannel() {
        if (channel_ == nullptr) return;
        // An exception leaving a destructor during unwinding would terminate the program, so it
        // ends here.
        try {
            DiscardChannel(ctx_, channel_);
        } catch (...) {  // a second fatal error while unwinding: its status is recorded already
        }
    }
    TempChannel(const TempChannel&) = delete;
    TempChannel& operator=(const TempChannel&) = delete;
    ChannelRecord* get() const { return channel_; }
    // A fatal error while FINISH runs leaves the channel to the destructor.
    void Close() {
        CloseChannel(ctx_, channel_);
        // Keeps the destructor from closing the channel a second time.
        channel_ = nullptr;
    }

private:
    InstanceContext* ctx_;
    ChannelRecord* channel_ = nullptr;
};

// Any code other than 0 counts as failure here, positive ones included.
bool Ok(InstanceContext* ctx) { return MIRTOS::GetErrorCode(ctx) == 0; }

// Properties of a temporary channel: item text after stage (none when it is no
// stage) collected into into, samples dropped (a generic output without a procedure).
ChannelProps CollectingProps(StageId stage, Collector& into) {
    ChannelProps p;
    p.mask = kPropGenericSamples;
    if (IsStage(stage)) {
        p.mask |= kPropTextItems;
        p.textItemStage = stage;
        p.textItems.proc = &AppendItemText;
        into.Words(p.textItems.words);
    }
    return p;
}

// Runs feed on a new temporary channel with props, then closes it with FINISH.
template <class Feed>
void RunTemporary(InstanceContext* ctx, const ChannelProps& props, Feed&& feed) {
    TempChannel temp(ctx);
    if (temp.get() == nullptr) return;
    // Refused properties skip the feed, but the channel is closed in the normal way all the same.
    if (SetChannelProperties(ctx, temp.get(), props) == 0) feed(temp.get());
    temp.Close();
}

void TraceLine(InstanceContext* ctx, std::string_view label, std::string_view text) {
    MIRTOS::WriteStr(ctx, label);
    MIRTOS::WriteStrLn(ctx, text);
}

bool Tracing(InstanceContext* ctx) {
    const TraceSwitches* t = FindTraceSwitches(ctx);
    return t != nullptr && t->traceLevel > 0;
}

// Speaks items on the host's channel from signal synthesis on.
void SpeakOn(InstanceContext* ctx, ChannelRecord* channel, std::string_view file, std::string_view items) {
    if (channel->started) {
        SetInputStage(ctx, channel, kSigSynthStage);
        if (!file.empty()) {
            MIRTOS::Warning(ctx, MIRTErr::kFileNotOpened,
                            "sampled data file output '%s' can not be set after channel has been started", file);
        }
    } else {
        ChannelProps p;
        p.mask = kPropInputStage;
        p.inputStage = kSigSynthStage;
        if (!file.empty()) {
            p.mask |= kPropEncoding | kPropSoundFile;
            p.encoding = 0;
            BoundedText(p.soundFile, kPropFileLen).AssignTerminated(file);
        }
        // If the properties are refused nothing is spoken, as the items would otherwise enter at
        // the wrong stage.
        if (SetChannelProperties(ctx, channel, p) != 0) return;
    }
    SynthesizeItemStr(ctx, channel, items);
}

}  // namespace

// Counterpart of Collector::Words: word 0 is the buffer, word 1 the address of the write position.
// The position lives in the Collector, so successive calls join their pieces.
void AppendItemText(InstanceContext* ctx, const char* text, int32_t capacity,
                    const uintptr_t (&words)[MIRTItemIO::kUserWords]) {
    char* buffer = reinterpret_cast<char*>(words[0]);
    auto* pos = reinterpret_cast<int32_t*>(words[1]);
    if (buffer == nullptr || pos == nullptr || text == nullptr) return;
    // Capacity 0 marks a NUL-terminated literal.
    const int32_t length = capacity > 0 ? capacity : static_cast<int32_t>(std::strlen(text));
    bool ok = false;
    // The limit is one below the buffer length, which preserves the closing zero that
    // Collector::Text counts on.
    ModStrings::AppendAt(ctx, buffer, kSpeechBufferLen - 1, *pos, text, length, ok);
}

// The arguments select the path. Text alone runs both passes. Text with a stage name collects
// after that stage only, so there is no second text and nothing to speak. Without text, stage
// itself holds the items for the second pass; if it is empty too, sigItems becomes the second text
// unchanged, so "X" gives a result of a newline and "X".
int32_t SpeechCreate(InstanceContext* ctx, std::string_view text, std::string_view stage,
                     std::string_view sigItems, ChannelRecord* channel, std::string_view file, char* result,
                     int32_t resultCap) {
    ApiCall call(ctx, "MIRTApplic.SpeechCreate");
    // Terminated before the first exit, so that a failed call leaves an empty string.
    if (result != nullptr && resultCap > 0) result[0] = '\0';
    const bool tracing = Tracing(ctx);
    if (tracing) {
        MIRTOS::WriteStrLn(ctx, "SpeechCreate");
        TraceLine(ctx, "text : ", text);
        TraceLine(ctx, "proso : ", stage);
        TraceLine(ctx, "sigItems : ", sigItems);
        TraceLine(ctx, "file : ", file);
    }
    if (!call.Engine()) return call.Status();
    // Declared ahead of the temporary channels, which write into them through raw addresses.
    Collector a;
    Collector b;
    const bool namedStage = !text.empty() && !stage.empty();
    if (!text.empty()) {
        const StageId tap = namedStage ? MIRTData::TraceModuleFromName(stage) : kPhoToPhoStage;
        RunTemporary(ctx, CollectingProps(tap, a), [&](ChannelRecord* ch) {
            for (const char c : text) {
                // Bytes go in as unsigned values, and the first zero or the first failure ends the
                // feed.
                if (c == '\0' || SynthesizeChar(ctx, ch, static_cast<uint8_t>(c), true) != 0) break;
            }
        });
    } else if (!stage.empty()) {
        a.Assign(stage);
    }
    if (Ok(ctx) && !namedStage) {
        if (!a.Text().empty()) {
            ChannelProps p = CollectingProps(kUSelStage, b);
            // The mask is extended, not assigned, to keep the collecting bits set by
            // CollectingProps. Input and tap are the same stage: items enter at kUSelStage and are
            // collected behind it.
            p.mask |= kPropInputStage;
            p.inputStage = kUSelStage;
            RunTemporary(ctx, p, [&](ChannelRecord* ch) { SynthesizeItemStr(ctx, ch, a.Text()); });
        } else if (!sigItems.empty()) {
            b.Assign(sigItems);
        }
    }
    if (!Ok(ctx)) return call.Status();
    const std::string_view textA = a.Text();
    const std::string_view textB = b.Text();
    // Sizes 5 and 4 need 11 bytes with newline and zero, and the test asks for a resultCap of at
    // least 12. The 64-bit sum cannot overflow for large texts.
    if (result != nullptr && static_cast<int64_t>(textA.size()) + static_cast<int64_t>(textB.size()) + 2 <=
                                 static_cast<int64_t>(resultCap) - 1) {
        std::memcpy(result, textA.data(), textA.size());
        result[textA.size()] = '\n';
        std::memcpy(result + textA.size() + 1, textB.data(), textB.size());
        result[textA.size() + 1 + textB.size()] = '\0';
    } else {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "MIRTApplic:SpeechCreate result string is too long");
    }
    // The channel is checked before textB, so one that is not live is noticed even when there is
    // nothing to speak.
    if (channel != nullptr && CheckChannel(ctx, channel, "SpeechCreate") && !textB.empty()) {
        SpeakOn(ctx, channel, file, textB);
    }
    if (tracing) {
        MIRTOS::WriteStrLn(ctx, "SpeechCreate");
        TraceLine(ctx, "result : ", result != nullptr ? View(result, resultCap) : std::string_view{});
    }
    return call.Status();
}

}  // namespace mirt::MIRTApplic
