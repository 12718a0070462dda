// Seeds of fuzz_itemtext: the item texts cut into chunks of a few sizes,
// each chunk behind its length byte.
#include <algorithm>
#include <string>

#include "fuzz/seeds/ItemTexts.h"
#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_itemtext) {
    int32_t n = 0;
    for (const std::string_view text : mirt::fuzzseeds::kItemTexts) {
        const std::size_t chunk = 5 + 40 * static_cast<std::size_t>(n % 3);
        std::string bytes;
        for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
            const std::size_t len = std::min(chunk, text.size() - pos);
            bytes += static_cast<char>(len);
            bytes += text.substr(pos, len);
        }
        seeds.Add("chunks" + std::to_string(n++), bytes);
    }
}
