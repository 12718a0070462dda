// Arbitrary bytes read as a text file: once as they stand and once behind
// each byte-order mark, through detection, the line, word and character
// readers, and written back through the writers of the detected encoding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/ModUnicode.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"

using namespace mirt;
namespace U = ModUnicode;

namespace {

// The data, inLength, out and outLength are handed over by address, so they must stay in place
// until both files are closed at the end. An input that can't be opened leaves in null, and no
// writer is opened for it.
void ReadAndWriteBack(InstanceContext* ctx, const std::string& bytes) {
    uint32_t inLength = static_cast<uint32_t>(bytes.size());
    U::TextEncoding enc{};
    U::TextFile* in = nullptr;
    U::OpenInput(ctx, in, "", lingwrite::MemName(bytes.data(), &inLength, bytes.size()), "", "", enc,
                 ModFiles::NameOrigin::Host);
    if (in == nullptr) return;

    std::string out(bytes.size() * 4 + 16, '\0');
    uint32_t outLength = 0;
    U::TextFile* wr = nullptr;
    U::OpenOutput(ctx, wr, lingwrite::MemName(out.data(), &outLength, out.size()), enc, ModFiles::NameOrigin::Host);

    char line[7];
    char word[5];
    char ch[4];
    int32_t n = 0;
    // The three readers take turns on one open file: rounds 0, 3 and 6 read a line, 1, 4 and 7 a
    // word, 2, 5 and 8 a character.
    for (int32_t round = 0;; ++round) {
        switch (round % 3) {
            case 0:
                U::ReadLine(ctx, in, line, sizeof line, n);
                if (U::Done(ctx)) U::WriteString(ctx, wr, View(line, sizeof line), true);
                break;
            case 1:
                U::ReadWord(ctx, in, word, sizeof word);
                if (U::Done(ctx)) U::WriteString(ctx, wr, View(word, sizeof word), false);
                break;
            default: {
                U::ReadUTF8Char(ctx, in, ch, n);
                bool ok = false;
                if (U::Done(ctx)) U::WriteUTF32Char(ctx, U::UTF8ToUTF32(ctx, std::string_view(ch, 4), ok), wr);
                break;
            }
        }
        // Just the line rounds can end the loop: after a failed word or character read in round 1
        // or 2, the line read of round 3 decides.
        if (!U::Done(ctx) && round % 3 == 0) break;
    }
    U::CloseFile(ctx, in);
    U::CloseFile(ctx, wr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    U::Init(ctx);
    const std::string raw(reinterpret_cast<const char*>(data), size);
    // The last two marks contain NUL bytes and need the explicit length 4. Taken as C strings, the
    // first would be empty and the second would shrink to FF FE, the mark before them.
    static const std::string_view marks[] = {
        "", "\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE", std::string_view("\x00\x00\xFE\xFF", 4),
        std::string_view("\xFF\xFE\x00\x00", 4)};
    for (std::string_view mark : marks) ReadAndWriteBack(ctx, std::string(mark) + raw);
    m2_defs::DisposeInstance(ctx);
    return 0;
}
