// An in-memory item file, as its bytes stand and behind each byte-order
// mark, opened as an item input and read item by item to its end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/MIRTItemIO.h"
#include "runtime/platform/Platform.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/SymTabBuilder.h"

using namespace mirt;
namespace IO = MIRTItemIO;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
        IO::Init(c);
        IO::ItemChannel chan{};
        // The last grapheme is é as its two UTF-8 bytes, so the table also holds a symbol outside
        // ASCII.
        chan.graphemes = lingwrite::BuildSymTable(c, {"a", "b", "\xc3\xa9"});
        chan.phones = lingwrite::BuildSymTable(c, {"a", "e", "t"});
        chan.categories = lingwrite::BuildSymTable(c, {"S", "N"});
        chan.features = lingwrite::BuildSymTable(c, {"x", "y"});
        const std::string raw(reinterpret_cast<const char*>(data), size);
        // The last two marks contain zero bytes and need their length of 4 spelled out: taken as
        // plain C strings, the first would end up empty and the second would shrink to FF FE,
        // repeating the mark before them.
        static const std::string_view marks[] = {
            "", "\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE", std::string_view("\x00\x00\xFE\xFF", 4),
            std::string_view("\xFF\xFE\x00\x00", 4)};
        for (std::string_view mark : marks) {
            // The name made below is built from the addresses of bytes and length, so both are
            // locals that outlive CloseItemInput.
            const std::string bytes = std::string(mark) + raw;
            uint32_t length = static_cast<uint32_t>(bytes.size());
            IO::InitItemTextInput(c, &chan);
            IO::ItemInputDescr* input = nullptr;
            bool ok = false;
            IO::OpenItemInput(c, input, "", lingwrite::MemName(bytes.data(), &length, bytes.size()), ok);
            while (ok) {
                MIRTData::Item* item = nullptr;
                IO::ReadInputItem(c, input, &chan, item, ok);
                // One read may hand back a chain of items. It is freed before ok is tested again,
                // so items delivered along with a false ok are released too.
                while (item != nullptr) {
                    // The link is fetched first because the item is gone after DisposeItem.
                    MIRTData::Item* next = item->next;
                    MIRTData::DisposeItem(c, item);
                    item = next;
                }
            }
            IO::CloseItemInput(c, input);
        }
        IO::DisposeItemTextInput(c, &chan);
    });
    m2_defs::DisposeInstance(ctx);
    return 0;
}
