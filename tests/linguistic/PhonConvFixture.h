// An instance with the phonetic-alphabet module and the English fixture voice,
// with helpers that run the conversions and collect the console.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MIRTDataRecords.h"
#include "linguistic/MIRTPhonConv.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

// The conversion helpers return plain values, so a test can compare text and success flag
// directly. What the module prints stays in the capture until Console is called.
class PhonConvTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTPhonConv::Init(ctx);
        voice = BuildEnglishVoice(ctx);
    }
    void TearDown() override { m2_defs::DisposeInstance(ctx); }

    std::string Console() {
        // Flushing first brings buffered text into the capture; taking it empties the capture, so
        // each call returns only what is new.
        ModPAL::FlushConsole(ctx);
        return console.Take();
    }

    // Phone-table symbols of names.
    static std::vector<uint16_t> Phones(const std::vector<std::string>& names) {
        std::vector<uint16_t> ids;
        for (const std::string& n : names) ids.push_back(static_cast<uint16_t>(EnglishPhoneSym(n)));
        return ids;
    }

    // Text and flag are kept together, so a test can also look at what was written when a
    // conversion fails.
    struct Text {
        std::string text;
        bool ok;
    };
    Text Convert(std::string_view source, std::string_view text, std::string_view target, char phoneSep = '\0',
                 char wordSep = '\0') {
        // The size passed to the conversion and to View must equal this array's length; change all
        // three together.
        char out[1000] = {};
        bool ok = false;
        MIRTPhonConv::ConvertViaIPA(ctx, voice, nullptr, source, text, target, phoneSep, wordSep, out, 1000, ok);
        return {std::string(View(out, 1000)), ok};
    }
    Text PhonText(std::string_view alphabet, std::string_view text) {
        char out[1000] = {};
        bool ok = false;
        MIRTPhonConv::MapPhonText(ctx, voice, alphabet, text, out, 1000, ok);
        return {std::string(View(out, 1000)), ok};
    }
    // The IPA-table names of the IPA list of text (working memory).
    std::vector<std::string> IPANames(std::string_view alphabet, std::string_view text, bool& ok,
                                      const MIRTPhonConv::ExceptionLexica* lexica = nullptr) {
        // Both ends start as null, so a conversion that produces no list yields an empty vector.
        MIRTData::PhoneEle* head = nullptr;
        MIRTData::PhoneEle* tail = nullptr;
        MIRTPhonConv::MapPhonString(ctx, voice, lexica, alphabet, text, MIRTMem::MemKind::working, head, tail, ok);
        std::vector<std::string> names;
        for (const MIRTData::PhoneEle* e = head; e != nullptr; e = e->next) {
            // Symbols count from 1, so symbol 3 is the name at index 2. Symbol 0 would wrap to a
            // huge index, and at() then throws instead of reading outside the table.
            names.push_back(EnglishIPANames().at(static_cast<std::size_t>(e->symbol) - 1));
        }
        return names;
    }

    InstanceContext* ctx = nullptr;
    MIRTKnowlDef::VoiceKnowledge* voice = nullptr;
    platform::ConsoleCapture console;
};

}  // namespace mirt::testsupport
