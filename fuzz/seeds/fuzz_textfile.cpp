// Seeds of fuzz_textfile: one text of several lines in each encoding.
#include "fuzz/seeds/SeedWriter.h"
#include "runtime/ModUnicode.h"

MIRT_FUZZ_SEEDS(fuzz_textfile) {
    namespace U = mirt::ModUnicode;
    U::Init(ctx);
    // Indexed by the numeric value of TextEncoding, so the names must stay in the order of the
    // enum, with UTF32LE last.
    const char* names[] = {"ascii", "utf8nobom", "utf8bom", "utf16be", "utf16le", "utf32be", "utf32le"};
    for (int32_t e = 0; e <= static_cast<int32_t>(U::TextEncoding::UTF32LE); ++e) {
        U::TextFile* f = nullptr;
        U::OpenOutput(ctx, f, seeds.PathOf(names[e]), static_cast<U::TextEncoding>(e));
        if (f == nullptr) continue;
        const bool utf8 = e != static_cast<int32_t>(U::TextEncoding::ASCII_NATIVE);
        // The literals are split before "e" because a hex escape takes in every hex digit that
        // follows it. The flag tells whether the bytes are UTF-8 or one byte per character.
        U::WriteString(ctx, f, utf8 ? "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln" : "Gr\xFC\xDF" "e aus K\xF6ln", utf8);
        U::WriteLn(ctx, f);
        U::WriteString(ctx, f, "second line\twith a tab", false);
        U::WriteLn(ctx, f);
        // U+1F600 lies above 0xFFFF, so UTF-16 needs the surrogate pair D83D DE00 for it.
        if (utf8) U::WriteUTF32Char(ctx, 0x1F600, f);
        U::CloseFile(ctx, f);
    }
}
