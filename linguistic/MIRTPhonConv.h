// Phonetic alphabets: the engine's own alphabet (the names of the voice's phone
// table written one after the other), and conversion between any two alphabets
// of a voice through IPA phone lists: input maps read text into IPA symbols,
// output maps give each IPA segment its nearest target symbol.
//
// Alphabet names carry the language: the alphabet, "_" and a language code
// ("x-MIRT-sampa_en-US"). A bare output-alphabet name is completed with the
// voice's language when no map carries it as it stands.
//
// Every call runs in the thread of its instance; the voice knowledge is only
// read. Results go into the caller's buffers; IPA lists of MapPhonString live in
// the memory kind the caller names and belong to it. Scratch is working memory,
// released before return. Problems are printed as "***" lines and warnings 905.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/MIRTDataRecords.h"
#include "engine/MIRTPhoneSeam.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "runtime/MIRTMem.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTPhonConv {

using MIRTPhoneSeam::ExceptionLexica;
using MIRTPhoneSeam::kExceptionLexica;
using MIRTPhoneSeam::kKindOwn;
using MIRTPhoneSeam::kKindSampa;

inline constexpr std::string_view kOwnAlphabet = "x-MIRT-mirtpa";
inline constexpr std::string_view kSampaAlphabet = "x-MIRT-sampa";
inline constexpr std::string_view kXSampaAlphabet = "x-MIRT-x-sampa";
inline constexpr std::string_view kIPAAlphabet = "ipa";

// Longest own-alphabet symbol, in bytes.
inline constexpr int32_t kMaxSymbolLen = 14;
// Capacity of the working texts (normalised input, segments, results).
inline constexpr int32_t kTextLen = 1000;
// Capacity of an alphabet name.
inline constexpr int32_t kPANameLen = 50;
// IPA symbols MapPhoneByName gives.
inline constexpr int32_t kPhoneIPAIds = 6;

// ImplIds slots read here.
inline constexpr int32_t kSlotSyllable = 5;       // syllable boundary of the phone table
inline constexpr int32_t kSlotWord = 13;          // word boundary of the phone table
inline constexpr int32_t kSlotWordText = 19;      // written for a word boundary in own text without word separator
inline constexpr int32_t kSlotIPATie = 32;
inline constexpr int32_t kSlotIPASyllable = 33;   // "."
inline constexpr int32_t kSlotIPAWord = 34;       // the IPA word separator
inline constexpr int32_t kSlotIPAWordText = 35;   // written for it in IPA text

// The phone table and the IPA table of a voice's language tables (nullptr when none).
const MIRTKnowlDef::SymTable* PhoneTable(const MIRTKnowlDef::VoiceKnowledge* voice);
const MIRTKnowlDef::SymTable* IPATable(const MIRTKnowlDef::VoiceKnowledge* voice);

// Registers "MIRTPhonConv", runs the initialisers it uses and installs the engine's phone calls.
void Init(InstanceContext* ctx);

// --- the own alphabet ----------------------------------------------------------------

// Cuts text (up to its end or a 0) into own-alphabet symbols and stores their numbers
// in phones; a 0 follows the last when there is room. ok FALSE after an invalid or
// unknown symbol or when ids is full (each with a "***" line); reading goes on.
void StringToPhones(InstanceContext* ctx, const MIRTKnowlDef::SymTable* phones, std::string_view text, uint16_t* ids,
                    int32_t idsCap, bool& ok, bool allowSpace);
// Kind 0: StringToPhones with the voice's phone table; kind 1: the SAMPA text is
// converted to the own alphabet first (failure: ids[0] := 0, ok FALSE); other kinds do nothing.
void PhoneStringToIds(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view text,
                      int32_t kind, uint16_t* ids, int32_t idsCap, bool& ok, bool allowSpace);
// The ids (count of them, or up to the first below 1) as text of the named alphabet.
// In the own alphabet phoneSep goes between symbols and wordSep replaces the word
// boundary (0: none); other alphabets go through IPA with both separators.
void PhonesToString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const uint16_t* ids,
                    int32_t count, std::string_view alphabet, char phoneSep, char wordSep, char* text,
                    int32_t textCap, bool& ok);
// name := "x-MIRT-mirtpa" (kind 0) or "x-MIRT-sampa" (kind 1), "_" and the voice's
// language; ok FALSE for another kind or when it does not fit.
void GetPAName(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, int32_t kind, char* name,
               int32_t nameCap, bool& ok);

// --- conversion through IPA -----------------------------------------------------------

// Text of the named alphabet to an IPA phone list appended to head/tail (in memKind),
// language switches and exceptions lexicons applied. lexica may be nullptr.
void MapPhonString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const ExceptionLexica* lexica,
                   std::string_view alphabet, std::string_view text, MIRTMem::MemKind memKind,
                   MIRTData::PhoneEle*& head, MIRTData::PhoneEle*& tail, bool& ok);
// The same written as IPA text: the IPA table's names, each change of language as "(" language ")".
void MapPhonText(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view alphabet,
                 std::string_view text, char* out, int32_t outCap, bool& ok);
// Any alphabet to any alphabet through IPA, without separators; text and out may share a buffer.
void ConvertPhonString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                       const ExceptionLexica* lexica, std::string_view source, std::string_view text,
                       std::string_view target, char* out, int32_t outCap, bool& ok);
// ConvertPhonString with a phone separator and a word separator for the target text (0: none).
void ConvertViaIPA(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const ExceptionLexica* lexica,
                   std::string_view source, std::string_view text, std::string_view target, char phoneSep,
                   char wordSep, char* out, int32_t outCap, bool& ok);
// An IPA list to target symbols (phone-table numbers): as many as syms holds go to
// syms (no terminating 0); count := their number. An empty target names the voice's own alphabet.
void MapIPAToPAStr(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const MIRTData::PhoneEle* ipa,
                   std::string_view target, uint16_t* syms, int32_t symsCap, int32_t& count, bool& ok);
// An IPA list to target text (0-terminated when there is room) with the separators (0: none).
void MapIPAToPAString(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                      const MIRTData::PhoneEle* ipa, std::string_view target, char phoneSep, char wordSep,
                      char* out, int32_t outCap, bool& ok);
// IPA ids (at most 6, 0-terminated) to symbols of the voice's own alphabet; syms as in MapIPAToPAStr.
void MapPhoneIdsToPAStr(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, const int16_t* ipaIds,
                        uint16_t* syms, int32_t symsCap);
// X-SAMPA text with language switches to IPA ids and, in parallel, the language
// symbol ("{L:" language "}" of the phone table, -1 none) of each; both end with 0.
void XSampaToPhones(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view text,
                    int16_t* ipaIds, int32_t ipaCap, int16_t* langIds, int32_t langCap, bool& ok);
// The first 6 IPA symbols of one phone of the own alphabet of language; a 0 follows when fewer.
void MapPhoneByName(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, std::string_view language,
                    uint16_t phone, int16_t (&ipaIds)[kPhoneIPAIds]);

// --- map transducers ---------------------------------------------------------------------

// The transducer runs of the maps, installed by the transducer module: rewrite an IPA
// list (input maps) or a target-symbol list (output maps) in place. Until installed,
// lists pass unchanged.
struct MapTransducers {
    void (*transduceIPA)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                         const MIRTKnowlDef::FstRecord* fst, MIRTMem::MemKind memKind, MIRTData::PhoneEle*& list) =
        nullptr;
    void (*transduce)(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice,
                      const MIRTKnowlDef::FstRecord* fst, MIRTMem::MemKind memKind, MIRTData::PhoneEle*& list) =
        nullptr;
};
void SetMapTransducers(InstanceContext* ctx, const MapTransducers& calls);

}  // namespace mirt::MIRTPhonConv
