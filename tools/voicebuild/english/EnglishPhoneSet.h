// The English voice ("en-US") for text and phones: its phone table,
// its IPA table (names in X-SAMPA form) with the IPA properties computed from
// one feature table, the similarity function, and the input and output maps of
// the own alphabet, SAMPA, X-SAMPA and IPA ("#" the word separator in each).
//
// BuildEnglishVoice makes the voice knowledge in the instance's permanent
// memory; the voice builder and the test fixtures fill further fields of the voice it returns (their
// lexicons, grammars, transducers, corpora) in files of their own.
// WriteEnglishVoiceLingware writes the same voice as a lingware file. The tables
// below are constant and may be read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/m2_defs.h"
#include "tools/lingwrite/ExportBuilder.h"
#include "tools/lingwrite/KbListPil.h"
#include "tools/lingwrite/PilWriterTables.h"

namespace mirt::lingwrite {

inline constexpr const char* kEnglishLanguage = "en-US";
// The voice and configuration names of WriteEnglishVoiceLingware.
inline constexpr const char* kEnglishVoiceName = "english";
inline constexpr const char* kEnglishVoiceConfig = "english";
inline constexpr const char* kEnglishOwnMap = "x-MIRT-mirtpa_en-US";
inline constexpr const char* kEnglishSampaMap = "x-MIRT-sampa_en-US";
// The X-SAMPA and IPA input maps carry no language (their texts switch it); their
// output maps do ("x-MIRT-x-sampa_en-US", "ipa_en-US").
inline constexpr const char* kEnglishXSampaMap = "x-MIRT-x-sampa";
inline constexpr const char* kEnglishIPAMap = "ipa";

// One phone of the own alphabet with its spelling in every alphabet and its IPA
// symbols (names of the IPA table).
struct EnglishPhone {
    const char* own;
    const char* sampa;
    const char* xsampa;
    const char* ipa;
    std::vector<std::string> ipaSyms;
};
// The phones of the own alphabet: "_" the pause, "-" the syllable boundary, "#" the
// word boundary, the consonants, the vowels and the diphthongs.
const std::vector<EnglishPhone>& EnglishPhones();

// The names of the phone table in symbol order (symbol i + 1 is names[i]): the
// own phones, the special and marker symbols (languages "{L:en-US}" and, for foreign
// text, "{L:en-GB}" and "{L:de-DE}"), then the spellings of the other
// alphabets that the own alphabet lacks.
const std::vector<std::string>& EnglishPhoneNames();
// The names of the IPA table in symbol order; symbol 1 is the pause "<p>", as the
// pause of the phone table is symbol 1.
const std::vector<std::string>& EnglishIPANames();
// The symbol of a name in the phone table / the IPA table; -1 when none.
int16_t EnglishPhoneSym(std::string_view name);
int16_t EnglishIPASym(std::string_view name);

// The ImplIds of the voice: 3, 4 transduction start and end; 5 "-"; 6, 7 stress;
// 8 to 12 accent levels; 13 and 19 "#"; 14, 15 phrase boundaries; 16 to 18 the
// boundaries of accent mode; 20 "_"; 23 the missing neighbour; 30, 31 IPA start and
// end; 32 the IPA tie "_"; 33 "."; 34 "{#WB}"; 35 "#"; 36 the IPA pause "<p>"; 90 to 98 the IPA property ids
// (500 + slot).
const MIRTKnowlDef::ImplIds& EnglishImplIds();

// The voice's similarity tables: kinds 1000 apart, graded features 10 a step
// and differing elements 5.
MIRTKnowlDef::PhonSimFunc EnglishSimTables();

// The voice knowledge: language "en-US", its language tables (phone table in
// symTab2, IPA table in symTab5), IPA property table, similarity function and the
// eight maps. Everything in ctx's permanent memory.
MIRTKnowlDef::VoiceKnowledge* BuildEnglishVoice(InstanceContext* ctx);
// Puts the same knowledge into voice (language, tables, IPA properties, similarity
// function, maps), leaving its other fields as they are.
void FillEnglishVoice(InstanceContext* ctx, MIRTKnowlDef::VoiceKnowledge& voice);
// A voice of the engine export that builder makes, with the English knowledge (the
// voice's language is set to "en-US"); for tests that run channels.
MIRTResources::LwKnowledge& AddEnglishVoice(InstanceContext* ctx, ExportBuilder& builder, BareVoiceSpec spec);
// Writes the voice as lingware into dir (ending in '/'): "mirt.pil", a voice package
// whose tables and alphabet block hold the same knowledge, and a "mirtconfig.txt"
// whose configuration "english" names it. Other fixtures add their KBs to the
// package by writing their own files in this form. TRUE when everything was written.
bool WriteEnglishVoiceLingware(InstanceContext* ctx, const std::string& dir);
// The language tables of the voice as its lingware file holds them: the phone
// table, the IPA table and the ImplIds (other tables empty, for voices to fill).
PilLingTables EnglishPilTables();
// Writes the KBs of the voice's alphabet block (input and output maps, IPA
// properties, similarity function) and answers FALSE for every other node.
KbContentWriter EnglishAlphabetWriter(InstanceContext* ctx);

}  // namespace mirt::lingwrite
