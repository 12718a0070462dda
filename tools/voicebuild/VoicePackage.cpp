/*
 * Builds a voice directory from a pronouncing dictionary and a part-of-speech lexicon. BuildVoice
 * first derives the plain data (letter-to-sound chunks, text analysis, syllable transducer), then
 * creates an engine instance and runs WritePackage inside its export frame. WritePackage compiles
 * the preprocessing rules, lays out a list of knowledge-base nodes and has a callback fill each
 * node from the corpus part, the alphabet writer or the text analysis. The package file must exist
 * before its memory image is made, and the notices are collected before NOTICE lists them. Errors
 * travel as exceptions or as the failure string, and BuildVoice turns both into one exception
 * after disposing of the instance.
 */
#include "tools/voicebuild/VoicePackage.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTPIL.h"
#include "resources/MIRTResources.h"
#include "resources/MIRTUserKnowl.h"
#include "runtime/MIRTMem.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tools/lingwrite/KbListBuilder.h"
#include "tools/lingwrite/KbListPil.h"
#include "tools/lingwrite/MemImageWriter.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tools/voicebuild/Dictionary.h"
#include "tools/voicebuild/LetterToSound.h"
#include "tools/voicebuild/PreprocRules.h"
#include "tools/voicebuild/Syllables.h"
#include "tools/voicebuild/TextAnalysis.h"
#include "tools/voicebuild/VoiceParts.h"

namespace mirt::voicebuild {
namespace {

namespace KD = MIRTKnowlDef;
using KD::KBType;
using KD::KBUse;

// Every 20th word of the sorted dictionary is held out from the chunks and measures them.
constexpr size_t kHeldOutEvery = 20;
// The word-analysis output mode: words end at separators, token ends and where another word ended.
constexpr int32_t kWordAnalysisMode = 0;
// Transcriptions are taken after phonology to phonetics (item level 9), with every transducer.
constexpr int32_t kTranscriptionLevel = 9;
// Foreign phones pass every transducer of the voice unchanged.
constexpr int32_t kProtectionLevel = 10;
// Phrases melt rhythmically only at syntactic boundaries, one accented word at a time.
constexpr int32_t kRhythmicMelting = 1;
// A syllable onset of the dictionary begins at least this many syllables (rarer ones are
// foreign to English words).
constexpr int32_t kMinOnsetCount = 5;

// Stopwatch of the progress report. It reads the steady clock, so setting the system time during a
// build does not distort the figures.
class Clock {
public:
    // Seconds since the previous call, or since construction for the first one; each call starts
    // the next interval.
    double Lap() {
        const auto now = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        return s;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Reads in binary mode, so bytes and line ends stay as they are. An empty file gives an empty
// string: the insertion then sets the fail bit of s, but str() still works.
std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw std::runtime_error(name + ": cannot be opened");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
    // Flushing here brings write errors such as a full disk to light while they can still be
    // reported. A failed open is caught by the same test, because the stream stays in its failed
    // state.
    if (!out.flush()) throw std::runtime_error(name + ": cannot be written");
}

// The letters of a word when they are all a-z (the chunks read nothing else).
bool PlainLetters(const std::string& word) {
    for (char c : word) {
        if (c < 'a' || c > 'z') return false;
    }
    // The loop lets an empty word through, so it is refused here.
    return !word.empty();
}

// Splits the plain words into training and held-out sets, trains on the first and measures on the
// second. The measurement is only printed; the chunks returned come from the training words alone,
// so held-out words add nothing to the voice's chunks.
std::vector<Chunk> LearnChunks(const std::vector<DictWord>& dict) {
    std::vector<LtsWord> train;
    std::vector<LtsWord> heldOut;
    for (size_t i = 0; i < dict.size(); ++i) {
        if (!PlainLetters(dict[i].word)) continue;
        // The index counts the whole dictionary, skipped words included: 19, 39, 59 and so on are
        // held out. If word 39 has an apostrophe, it is skipped above and no other word takes its
        // place. Only the first pronunciation is used, so each plain word needs at least one.
        LtsWord w{dict[i].word, LtsTokens(dict[i].prons.front())};
        (i % kHeldOutEvery == kHeldOutEvery - 1 ? heldOut : train).push_back(std::move(w));
    }
    LetterToSound lts;
    lts.Train(train);
    const LtsReport r = lts.Evaluate(heldOut);
    std::printf("letter to sound: %d chunks from %zu words; %d held-out words: %.1f %% right with stress, "
                "%.1f %% without stress, phone error rate %.1f %%\n",
                r.chunkCount, train.size(), r.heldOutWords, 100 * r.wordAccuracy, 100 * r.wordAccuracyNoStress,
                100 * r.phoneErrorRate);
    return lts.Chunks();
}

// The KB list of the package: the voice with its embedded text analysis and
// signal generation, with the submorpheme lexicon, the output mode and the
// levels of this voice, neutral duration and pitch factors, and no corpus
// flags or decompression settings (the corpus part writes its own).
KD::KbListNode* PackageList(InstanceContext* ctx, lingwrite::KbListBuilder& builder,
                            const lingwrite::VoiceListSpec& spec) {
    builder.VoicePackage(spec);
    KD::KbListNode* list = builder.Take();
    int32_t levels = 0;
    for (KD::KbListNode* n = list; n != nullptr; n = n->next) {
        if (n->type == KBType::KBTypeLex && n->use == KBUse::KBUseMorphemeLex) {
            // The new node takes over n's successor before n is pointed at it; the other way
            // round, the rest of the list would be lost. Moving n on to the new node then lets the
            // loop continue with the old successor.
            auto* sub = MIRTMem::NewRecord<KD::KbListNode>(ctx, MIRTMem::MemKind::dynamic);
            sub->type = KBType::KBTypeLex;
            sub->use = KBUse::KBUseSubmorphLex;
            sub->next = n->next;
            n->next = sub;
            n = sub;
        } else if (n->type == KBType::KBTypeNumParams && n->use == static_cast<KBUse>(19)) {
            n->words[0] = KD::IntWord(kWordAnalysisMode);
        } else if (n->type == KBType::KBTypeTTSLevel) {
            // The nodes of this type are told apart only by their order in the list: the first
            // gets the transcription level 9 with -1, any later one the protection level 10 with
            // 0.
            n->words[0] = KD::IntWord(levels == 0 ? kTranscriptionLevel : kProtectionLevel);
            n->words[1] = KD::IntWord(levels == 0 ? -1 : 0);
            ++levels;
        } else if (n->type == KBType::KBTypeNumParams && n->use == KBUse::KBUsePhrParam) {
            n->words[0] = KD::IntWord(kRhythmicMelting);
        } else if (n->type == KBType::KBTypeNumParams && n->use == KBUse::KBUseDurFact) {
            n->words[2] = KD::RealWord(1.0f);
        } else if (n->type == KBType::KBTypeNumParams && n->use == KBUse::KBUseF0Fact) {
            n->words[2] = KD::RealWord(1.0f);
            n->words[3] = KD::RealWord(0.0f);
        } else if (n->type == KBType::KBTypeCorpDecompr) {
            *reinterpret_cast<KD::CorpDecompr*>(n->words[0]) = KD::CorpDecompr{};
            // The ten corpus flags follow the ten decompression records.
            if (n->next != nullptr && n->next->type == KBType::KBTypeNumParams) {
                // Clears the unbroken run of parameter nodes and stops at the first node of
                // another type. The outer loop still visits these nodes afterwards, so the
                // branches above apply to them as well.
                for (KD::KbListNode* f = n->next; f != nullptr && f->type == KBType::KBTypeNumParams; f = f->next) {
                    f->words[0] = KD::IntWord(0);
                }
            }
        }
    }
    return list;
}

std::string ConfigText(const std::vector<std::string>& extra) {
    std::ostringstream c;
    c << "# The English demo voice (see NOTICE): its main lingware file, the memory\n"
         "# image of " << kVoiceFile << ". The voice's text-preprocessing rules (english.rules)\n"
         "# are compiled into it.\n"
      << "cfg '" << kVoiceConfig << "' (\n  MIRTMAINFILE = '" << kVoiceImage << "'\n";
    // Extra lines must land before the closing parenthesis to belong to the cfg block. With none,
    // the block holds just the main file entry.
    for (const std::string& line : extra) c << "  " << line << "\n";
    c << ")\n";
    return c.str();
}

std::string NoticeText(const std::vector<std::string>& shipped) {
    std::ostringstream n;
    n << "This English voice for MIRT was made by MIRT's voice builder (tools/voicebuild)\n"
         "from the data of the Debian packages festlex-cmu (the CMU pronouncing dictionary\n"
         "0.4 as prepared by the Centre for Speech Technology Research, University of\n"
         "Edinburgh) and festlex-poslex (part-of-speech lexicon derived from the Penn\n"
         "Treebank, Centre for Speech Technology Research).\n\n"
         "MODIFIED DATA: the dictionary's pronunciations were converted into MIRT's own\n"
         "phonetic alphabet and lexicon format, its parts of speech and the lexicon's\n"
         "log probabilities into word categories and costs, letter-to-sound rules were\n"
         "learned from the dictionary, and the pronunciations of contractions were composed\n"
         "from its words. The converted data is not the original data.\n\n"
         "The copyright notices, conditions and disclaimers of the original data follow\n"
         "in these files, as their licences require:\n";
    // Only names are listed, so the caller has to have put the files themselves into the same
    // directory.
    for (const std::string& f : shipped) n << "  " << f << "\n";
    return n.str();
}

// Writes the rule file, the package, the configuration and the notices into out
// (inside an export frame of ctx); failure := what went wrong.
void WritePackage(InstanceContext* c, const TextAnalysis& text, const std::vector<lingwrite::FstArc>& syllables,
                  const std::string& out, const std::map<std::string, std::string>& options, std::string& failure) {
    MIRTResources::Init(c);
    MIRTBinFiles::FixHeaderDate(c, 1, 1, 2024);

    const std::string rules = out + kRuleFile;
    // The compiler below is given the path of the rules, so the file has to be written first. It
    // also stays in the output directory as part of the voice.
    WriteFile(rules, PreprocRuleText());
    // The rules are compiled against the graphemes, properties and categories of the same text
    // analysis that fills the package, so both use the same symbols. A null result ends the build
    // before any package file is written.
    KD::PreprocKnowledge* preproc =
        CompilePreprocRules(c, rules, text.RuleLingware(c, MIRTMem::MemKind::dynamic), MIRTMem::MemKind::dynamic);
    if (preproc == nullptr) {
        failure = rules + ": the rules do not compile";
        return;
    }

    VoicePartInputs inputs{c, out, options};
    // The corpus part may be null; the voice is then built without it, which is why each later use
    // is guarded.
    std::unique_ptr<VoicePart> corpus = MakeCorpusPart(inputs);
    lingwrite::VoiceListSpec spec;
    spec.pkgName1 = "english";
    spec.pkgName2 = "englishvoice";
    spec.voiceName = kVoiceName;
    spec.voiceCode = "m1";
    spec.language = lingwrite::kEnglishLanguage;
    spec.gender = "male";
    spec.age = "adult";
    spec.sampleRates = {16000, 16000};
    spec.baseF0 = 105;
    spec.fullformLexica = 1;
    spec.morphemeLexica = 1;
    spec.graphemicFsts = 1;
    spec.phonemicFsts = 1;  // syllable boundaries for the words of the letter chunks
    spec.sentPhonoFsts = 1;
    spec.phoToPhoFsts = 1;
    spec.alphabetBlock = true;
    // Runs after the defaults are set, so the corpus part can override them, and before
    // PackageList turns the spec into nodes.
    if (corpus) corpus->Configure(spec);
    lingwrite::KbListBuilder builder(c);
    KD::KbListNode* list = PackageList(c, builder, spec);

    const lingwrite::KbContentWriter alphabet = lingwrite::EnglishAlphabetWriter(c);
    // A copy of the tables: the corpus part may change its ids below while the text analysis stays
    // as it is. That has to happen before the list is written, since the callback reads this copy.
    lingwrite::PilLingTables tables = text.Tables();
    if (corpus) corpus->SetImplIds(tables.implIds);
    bool voiceTables = true;  // the first tables are the voice's, the later ones its parts'
    const bool ok = lingwrite::WriteKbListAsPil(
        c, list, out + kVoiceFile, [&](lingwrite::PilWriter& w, const KD::KbListNode* n) {
            // The corpus part is asked first and can claim any node, even of a type handled below.
            // It has to leave the first tables node alone: the flag below changes only when the
            // voice's tables are written, so they would otherwise go into the next tables node it
            // declines.
            if (corpus && corpus->WriteKb(w, n)) return true;
            switch (n->type) {
                case KBType::KBTypeTables:
                    if (!voiceTables) return false;
                    voiceTables = false;
                    lingwrite::WriteLingTables(w, tables);
                    return true;
                case KBType::KBTypePreprocNet: lingwrite::WritePreprocNet(w, *preproc); return true;
                case KBType::KBTypeGenderAge: w.GenderAge(spec.gender, spec.age); return true;
                case KBType::KBTypeFST:
                    // Only the phonemic transducer is written here, from the syllable arcs; other
                    // transducers belong to the text analysis.
                    if (n->use != KBUse::KBUsePhonemicFST) return text.Write(c, w, n);
                    if (!lingwrite::WriteTransducer(w, syllables, 0)) {
                        throw std::runtime_error("the syllable transducer is not deterministic");
                    }
                    return true;
                // The text analysis is asked only when the alphabet writer declines the node; if
                // both decline, the callback returns false.
                default: return alphabet(w, n) || text.Write(c, w, n);
            }
        });
    // Disposed before the result is checked, so the list is released whether or not the writing
    // succeeded.
    MIRTPIL::DisposeKbList(c, list);
    if (!ok) {
        failure = out + kVoiceFile + ": cannot be written";
        return;
    }
    if (corpus && !corpus->WriteFiles()) {
        failure = "the corpus part failed";
        return;
    }
    // Reads back the package file just written, and the image is what the configuration names as
    // main file. The result is an error text, empty on success.
    failure = lingwrite::WriteLingwareImage(out + kVoiceFile, out + kVoiceImage);
    if (!failure.empty()) return;
    // A "mirt.pil" left by an earlier build would be loaded before the image.
    std::filesystem::remove(out + "mirt.pil");
    std::vector<std::string> shipped;
    for (const auto& [key, file] : options) {
        if (key.rfind("notice-", 0) != 0) continue;
        const std::string name = "COPYRIGHT." + key.substr(7);
        WriteFile(out + name, ReadFile(file));
        shipped.push_back(name);
    }
    if (corpus) {
        for (const auto& [name, notice] : corpus->Notices()) {
            WriteFile(out + name, notice);
            shipped.push_back(name);
        }
    }
    // Comes after both loops because it lists the names they collected.
    WriteFile(out + "NOTICE", NoticeText(shipped));
    WriteFile(out + "mirtconfig.txt", ConfigText(corpus ? corpus->ConfigLines() : std::vector<std::string>{}));
}

}  // namespace

// Needs the options "out", "cmu" and "poslex"; at() throws when one is missing. Throws on any
// failure, and files written before the failure stay in the output directory.
void BuildVoice(const std::map<std::string, std::string>& options) {
    std::string out = options.at("out");
    // Later paths are made by appending a file name directly, so "build/voice" has to become
    // "build/voice/".
    if (out.back() != '/') out += '/';
    std::filesystem::create_directories(out);
    Clock clock;

    const std::vector<DictWord> dict = ReadCmuDict(options.at("cmu"));
    const std::map<std::string, std::vector<TagProb>> pos = ReadPosLex(options.at("poslex"));
    std::printf("dictionary: %zu words; part-of-speech lexicon: %zu words (%.1f s)\n", dict.size(), pos.size(),
                clock.Lap());
    const std::vector<Chunk> chunks = LearnChunks(dict);
    std::printf("chunks learned (%.1f s)\n", clock.Lap());
    // Plain data that needs no engine instance, so errors in the input files show up before one is
    // created.
    const TextAnalysis text(dict, pos, chunks);
    const std::set<Onset> onsets = DictionaryOnsets(dict, kMinOnsetCount);
    const std::vector<lingwrite::FstArc> syllables = SyllableArcs(onsets, VoiceSyllablePhones());
    std::printf("syllable onsets: %zu; syllable transducer: %zu arcs\n", onsets.size(), syllables.size());
    const TextAnalysisCounts& counts = text.Counts();
    std::printf("full forms: %d entries of %d words; number morphemes: %d; chunks: %d; spelled characters: %d\n",
                counts.fullForms, counts.fullFormWords, counts.numberMorphemes, counts.chunks, counts.spellEntries);

    InstanceContext* ctx = m2_defs::NewInstance();
    if (ctx == nullptr) throw std::runtime_error("no instance");
    std::string failure;
    const int32_t status = m2_defs::RunExport(ctx, "BuildVoice", [&](InstanceContext* c) {
        // Exceptions are caught within the callback so that they do not unwind through the
        // engine's export frame; the message leaves through failure instead.
        try {
            WritePackage(c, text, syllables, out, options, failure);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    // Disposed before anything is thrown below, so a failed build releases its instance too.
    m2_defs::DisposeInstance(ctx);
    // A message from WritePackage is more specific than a status number, so the status is reported
    // only when there is no message.
    if (status != 0 && failure.empty()) failure = "the engine reported status " + std::to_string(status);
    if (!failure.empty()) throw std::runtime_error(failure);
    std::printf("voice package written (%.1f s)\n", clock.Lap());
}

}  // namespace mirt::voicebuild
