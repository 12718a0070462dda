// Seeds of fuzz_itemfile: item files of every item kind.
#include <string>

#include "fuzz/seeds/ItemTexts.h"
#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_itemfile) {
    int32_t n = 0;
    for (const std::string_view text : mirt::fuzzseeds::kItemTexts) seeds.Add("items" + std::to_string(n++), text);
}
