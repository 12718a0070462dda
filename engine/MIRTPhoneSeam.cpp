/*
 * Passes phone-string requests on to function pointers that another module keeps in its second
 * variable block, one set per instance. Each public call copies the set through GetPhoneCalls,
 * tests the one pointer it needs and forwards its arguments unchanged. When that pointer is null,
 * Fail or FailText reports it in ok and empties the result.
 */
#include "engine/MIRTPhoneSeam.h"

namespace mirt::MIRTPhoneSeam {
namespace {

// The calls live in the second block of the phonetic-alphabet module, which
// registers it with this type; nothing is installed while it is not registered.
PhoneCalls* Installed(InstanceContext* ctx) {
    if (!m2_defs::IsRegistered(ctx, ModuleId::MIRTPhonConv)) return nullptr;
    return &m2_defs::SharedBlock<PhoneCalls>(ctx, ModuleId::MIRTPhonConv);
}

// Ends the list at its first element, so a caller that reads ids without testing ok finds no
// phones; a null buffer or a capacity of 0 is left untouched.
void Fail(uint16_t* ids, int32_t idsCap, bool& ok) {
    ok = false;
    if (ids != nullptr && idsCap > 0) ids[0] = 0;
}

void FailText(char* text, int32_t textCap, bool& ok) {
    ok = false;
    if (text != nullptr && textCap > 0) text[0] = '\0';
}

}  // namespace

// Does nothing when the module is not registered, and reports nothing either, so registration must
// come first.
void SetPhoneCalls(InstanceContext* ctx, const PhoneCalls& calls) {
    if (PhoneCalls* p = Installed(ctx)) *p = calls;
}

// Returns a copy; the default-made set has null in each pointer, so callers need no separate test
// for a missing module.
PhoneCalls GetPhoneCalls(InstanceContext* ctx) {
    const PhoneCalls* p = Installed(ctx);
    return p != nullptr ? *p : PhoneCalls{};
}

void PhoneStringToIds(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view text,
                      int32_t kind, uint16_t* ids, int32_t idsCap, bool& ok, bool allowSpace) {
    const PhoneCalls c = GetPhoneCalls(ctx);
    // Also covers an installed set that leaves this one call null.
    if (c.phoneStringToIds == nullptr) return Fail(ids, idsCap, ok);
    c.phoneStringToIds(ctx, voice, text, kind, ids, idsCap, ok, allowSpace);
}

void PhonesToString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const uint16_t* ids,
                    int32_t count, std::string_view alphabet, char phoneSep, char wordSep, char* text,
                    int32_t textCap, bool& ok) {
    const PhoneCalls c = GetPhoneCalls(ctx);
    if (c.phonesToString == nullptr) return FailText(text, textCap, ok);
    c.phonesToString(ctx, voice, ids, count, alphabet, phoneSep, wordSep, text, textCap, ok);
}

void ConvertPhonString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const ExceptionLexica* lexica,
                       std::string_view source, std::string_view text, std::string_view target, char* out,
                       int32_t outCap, bool& ok) {
    const PhoneCalls c = GetPhoneCalls(ctx);
    if (c.convertPhonString == nullptr) return FailText(out, outCap, ok);
    c.convertPhonString(ctx, voice, lexica, source, text, target, out, outCap, ok);
}

void GetPAName(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, int32_t kind, char* name,
               int32_t nameCap, bool& ok) {
    const PhoneCalls c = GetPhoneCalls(ctx);
    if (c.getPAName == nullptr) return FailText(name, nameCap, ok);
    c.getPAName(ctx, voice, kind, name, nameCap, ok);
}

}  // namespace mirt::MIRTPhoneSeam
