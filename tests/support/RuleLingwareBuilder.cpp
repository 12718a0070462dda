/*
 * Flattens character classes into one list of characters, numbers them in order, and builds a
 * symbol table and a property table that agree on those numbers.
 */
#include "tests/support/RuleLingwareBuilder.h"

#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;
namespace {

// Takes the byte length from the lead byte (0xC3 gives 2), so it has to be called at the start of
// a character.
std::size_t CharLen(unsigned char b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

}  // namespace

std::vector<GraphemeClass> StandardGraphemes() {
    return {
        {"abcdefghijklmnopqrstuvwxzABCDEFGHIJKLMNOPQRSTUVWXZ\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C", 2, 0},
        {"yY", 1, 0},
        {"\xCE\xB1\xCE\xB2\xCE\xB3", 2, 1},
        {"0123456789", 3, 0},
        {".,;:!?()-'", 5, 0},
        {"$%&*+/", 4, 0},
        {"@", -1, 0},
    };
}

MIRTUserKnowl::RuleLingware BuildRuleLingware(InstanceContext* ctx, const std::vector<GraphemeClass>& classes,
                                              MIRTMem::MemKind memKind) {
    std::vector<std::string> texts;
    std::vector<PropSpec> props;
    for (const GraphemeClass& c : classes) {
        for (std::size_t i = 0; i < c.chars.size();) {
            const std::size_t n = CharLen(static_cast<unsigned char>(c.chars[i]));
            texts.push_back(c.chars.substr(i, n));
            // Numbers run from 1 across all classes, as the symbol table has to number texts: for
            // classes "ab" and "1", the digit is 3.
            const auto sym = static_cast<int32_t>(texts.size());
            // Skipping the entry leaves "@" with a sub-type but no type.
            if (c.type >= 0) props.push_back({sym, kStokenTypeProp, c.type});
            props.push_back({sym, kStokenSubTypeProp, c.subType});
            i += n;
        }
    }
    MIRTUserKnowl::RuleLingware l;
    l.stoken.graphemes = BuildSymTable(ctx, texts, memKind);
    l.stoken.properties = BuildPropTable(ctx, props, false, memKind);
    l.stoken.typeProp = kStokenTypeProp;
    l.stoken.subTypeProp = kStokenSubTypeProp;
    return l;
}

}  // namespace mirt::testsupport
