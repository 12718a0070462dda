// Phone strings to phone lists through the engine's phone seam.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "engine/MIRTDataPhoneStr.h"
#include "engine/MIRTPhoneSeam.h"
#include "tests/linguistic/PhonConvFixture.h"

namespace mirt {
namespace {

namespace MD = MIRTData;
using lingwrite::EnglishPhoneSym;
using testsupport::PhonConvTest;

using PhoneStrTest = PhonConvTest;

// Pairs a phone with its language mark, so that one EXPECT_EQ checks the order, the number and the
// marking of a whole list. The defaulted comparison is what lets vectors of it be compared.
struct Phone {
    uint16_t symbol;
    int32_t inputLanguage;  // the INPUTLANGUAGE value, 0 when none
    bool operator==(const Phone&) const = default;
};

// Copies the list without changing it; the caller still has to dispose of it. A null list gives an
// empty vector.
std::vector<Phone> PhonesOf(InstanceContext* ctx, const MD::PhoneEle* list) {
    std::vector<Phone> out;
    for (const MD::PhoneEle* e = list; e != nullptr; e = e->next) {
        out.push_back({e->symbol, MD::GetInputLanguage(ctx, e->commands)});
    }
    return out;
}

// Builds the expected value for a list whose phones all carry the same mark; 0 stands for no
// INPUTLANGUAGE command.
std::vector<Phone> Plain(const std::vector<uint16_t>& ids, int32_t language = 0) {
    std::vector<Phone> out;
    for (uint16_t id : ids) out.push_back({id, language});
    return out;
}

TEST_F(PhoneStrTest, OneListOfOwnOrSampaPhones) {
    MD::PhoneEle* head = nullptr;
    MD::PhoneEle* tail = nullptr;
    // The six characters give five symbols, since SAMPA "@U" is the one phone "@_U" and the
    // syllable sign "-" is a symbol of its own.
    MD::PhoneStringToPhoneList(ctx, MIRTMem::MemKind::dynamic, voice, "h@-l@U", MIRTPhoneSeam::kKindSampa, head,
                               tail);
    EXPECT_EQ(PhonesOf(ctx, head), Plain(Phones({"h", "@", "-", "l", "@_U"})));
    // An own string that cannot be read keeps the phones before the failure.
    MD::PhoneStringToPhoneList(ctx, MIRTMem::MemKind::dynamic, voice, "k{t", MIRTPhoneSeam::kKindOwn, head, tail);
    EXPECT_EQ(PhonesOf(ctx, head), Plain(Phones({"h", "@", "-", "l", "@_U", "k"})));
    MD::DisposePhoneList(ctx, head);
}

TEST_F(PhoneStrTest, ListsAreCutAtWordBoundariesAndMarkForeignText) {
    struct Case {
        const char* language;
        int32_t inputLanguage;
    };
    // The same string is read under two language symbols: en-US leaves the phones unmarked, de-DE
    // gives each of them the value -1.
    for (const Case& c : {Case{"{L:en-US}", 0}, Case{"{L:de-DE}", -1}}) {
        MD::PhoneListNode* head = nullptr;
        MD::PhoneListNode* tail = nullptr;
        // The string holds two words. Neither the doubled "#" in the middle nor the one at the end
        // produces an empty list.
        MD::PhoneStringToPhoneLists(ctx, voice, "h@##l@_U#", MIRTPhoneSeam::kKindOwn, EnglishPhoneSym(c.language),
                                    head, tail);
        MD::PhoneEle* first = nullptr;
        // Takes the first word's phones out of the list of lists, so head now stands on the second
        // word.
        MD::TakeFirstPhoneList(ctx, MIRTMem::MemKind::working, head, first);
        EXPECT_EQ(PhonesOf(ctx, first), Plain(Phones({"h", "@"}), c.inputLanguage)) << c.language;
        ASSERT_NE(head, nullptr);
        // Head and tail being the same node proves that exactly one list is left.
        EXPECT_EQ(head, tail);
        EXPECT_EQ(PhonesOf(ctx, head->phones), Plain(Phones({"l", "@_U"}), c.inputLanguage)) << c.language;
        MD::DisposePhoneListList(ctx, head);
        EXPECT_EQ(head, nullptr);
        // Starts non-null on purpose: taking from an empty list must set the result to null, not
        // leave it as it was.
        MD::PhoneEle* none = first;
        MD::TakeFirstPhoneList(ctx, MIRTMem::MemKind::dynamic, head, none);
        EXPECT_EQ(none, nullptr);
    }
}

TEST_F(PhoneStrTest, AnExportVoiceCarriesTheEnglishKnowledge) {
    lingwrite::ExportBuilder builder(ctx);
    lingwrite::BareVoiceSpec spec;
    spec.name = "english";
    // The language is German although the knowledge is English; the phone string must still be
    // read with the English phones, "tS" becoming "t_S".
    spec.language = "de-DE";
    const MIRTResources::LwKnowledge& k = lingwrite::AddEnglishVoice(ctx, builder, spec);
    MD::PhoneEle* head = nullptr;
    MD::PhoneEle* tail = nullptr;
    MD::PhoneStringToPhoneList(ctx, MIRTMem::MemKind::dynamic, k.voice, "tSi:z", MIRTPhoneSeam::kKindSampa, head,
                               tail);
    EXPECT_EQ(PhonesOf(ctx, head), Plain(Phones({"t_S", "i:", "z"})));
    MD::DisposePhoneList(ctx, head);
}

// Only MIRTData is initialised here, not MIRTPhonConv. Each output starts with a value that a
// failing call has to overwrite: ok is true, the ids are 5 and the text is "abc". An unread phone
// string adds nothing to the list.
TEST(PhoneSeamTest, WithoutTheModuleEveryCallFails) {
    InstanceContext* ctx = m2_defs::NewInstance();
    MD::Init(ctx);
    uint16_t ids[2] = {5, 5};
    bool ok = true;
    MIRTPhoneSeam::PhoneStringToIds(ctx, nullptr, "p", 0, ids, 2, ok, false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ids[0], 0);
    char text[4] = "abc";
    ok = true;
    MIRTPhoneSeam::ConvertPhonString(ctx, nullptr, nullptr, "a", "p", "b", text, 4, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text[0], '\0');
    MD::PhoneEle* head = nullptr;
    MD::PhoneEle* tail = nullptr;
    MD::PhoneStringToPhoneList(ctx, MIRTMem::MemKind::dynamic, nullptr, "p", 0, head, tail);
    EXPECT_EQ(head, nullptr);
    m2_defs::DisposeInstance(ctx);
}

}  // namespace
}  // namespace mirt
