/*
 * Lists the characters of English text with their properties and turns the list into a symbol
 * table and a property table for a voice. The order of the list is what ties the two together: a
 * grapheme's symbol is its position counted from 1, so moving or inserting an entry renumbers
 * those after it. GiveGraphemes then hands both tables to the voice and records which property ids
 * they use.
 */
#include "tools/voicebuild/english/EnglishGraphemes.h"

#include "tools/lingwrite/SymTabBuilder.h"

namespace mirt::lingwrite {

std::vector<GraphemeSpec> EnglishGraphemes() {
    std::vector<GraphemeSpec> specs;
    // With this order a is symbol 1, A is 27 and the digit 0 is 56.
    for (char c = 'a'; c <= 'z'; ++c) specs.push_back({std::string(1, c), 2});
    for (char c = 'A'; c <= 'Z'; ++c) specs.push_back({std::string(1, c), 2});
    for (const char* s : {"\xC3\xA4", "\xC3\xA9", "\xC3\x9F"}) specs.push_back({s, 2});
    for (int32_t d = 0; d <= 9; ++d) specs.push_back({std::string(1, static_cast<char>('0' + d)), 3, -1, d});
    for (int32_t d = 0; d <= 9; ++d) {
        // U+FF10 + d: EF BC 90 + d.
        const std::string text = {'\xEF', '\xBC', static_cast<char>(0x90 + d)};
        specs.push_back({text, 3, 1, d});
    }
    for (int c = 33; c < 127; ++c) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) specs.push_back({std::string(1, static_cast<char>(c)), 5});
    }
    return specs;
}

GraphemeTables BuildGraphemeTables(InstanceContext* ctx, const std::vector<GraphemeSpec>& specs,
                                   MIRTMem::MemKind memKind) {
    std::vector<std::string> texts;
    std::vector<PropSpec> props;
    for (size_t i = 0; i < specs.size(); ++i) {
        const GraphemeSpec& g = specs[i];
        const int32_t sym = static_cast<int32_t>(i) + 1;
        texts.push_back(g.text);
        props.push_back({sym, kTypeProp, g.type});
        // A negative value means the property is absent; 0 is a real value, as for the digit 0.
        if (g.subType >= 0) props.push_back({sym, kSubTypeProp, g.subType});
        if (g.digit >= 0) props.push_back({sym, kDigitProp, g.digit});
    }
    return {BuildSymTable(ctx, texts, memKind), BuildPropTable(ctx, props, false, memKind)};
}

void GiveGraphemes(const GraphemeTables& tables, MIRTKnowlDef::VoiceKnowledge& voice,
                   MIRTKnowlDef::ImplIds& implIds) {
    // The voice must already have its tables record, as it is written through here.
    voice.tables->symTab1 = tables.symbols;
    voice.graphProp = tables.properties;
    implIds.slots[kTypePropSlot] = kTypeProp;
    implIds.slots[kSubTypePropSlot] = kSubTypeProp;
    implIds.slots[kDigitPropSlot] = kDigitProp;
}

}  // namespace mirt::lingwrite
