/*
 * Checks how voice packages are loaded, shared, refused and unloaded, judged by the status, the
 * error message and the records left behind. The Voices fixture builds KB lists, patches single
 * records, writes them as .pil files into the scratch directory and hands their names to
 * LoadLingware. OptionalCorpora goes one step further: it loads a one-voice package, hangs its own
 * corpus descriptors on the voice and calls LoadOptionalLwFiles directly. The tests share the
 * handle of the loaded file, and each calls Start, itself or through Run, before it writes or
 * loads anything.
 */
#include <string>
#include <vector>

#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTErr.h"
#include "tests/resources/ResourcesFixture.h"
#include "tools/lingwrite/KbListBuilder.h"
#include "tools/lingwrite/KbListPil.h"

namespace mirt {
namespace {

namespace KD = MIRTKnowlDef;
namespace R = MIRTResources;
using KD::KBType;
using KD::LwType;
using R::LwRecordKind;
using lingwrite::KbListBuilder;
using lingwrite::PilWriter;
using testsupport::RecordView;
using lingwrite::VoiceListSpec;

template <class T>
T* Rec(const KD::KbListNode* n) {
    // The cast is unchecked: the caller must know that the first word of this node points to a T,
    // either by testing the node type or by relying on the order in which the builder emits nodes.
    return reinterpret_cast<T*>(n->words[0]);
}

// Writes a KB list as a lingware file, the external phone-string file as extPhonStr.
void WriteListAsPil(InstanceContext* ctx, const KD::KbListNode* list, const std::string& fileName,
                    const std::string& extPhonStr = "") {
    // The callback returns true for a node it has written itself and false for one it leaves to
    // the writer. With an empty extPhonStr that includes the phone-string nodes. A failing
    // assertion returns from this helper alone, so the calling test goes on and its list is still
    // disposed of.
    ASSERT_TRUE(lingwrite::WriteKbListAsPil(ctx, list, fileName, [&](PilWriter& w, const KD::KbListNode* p) {
        if (p->type != KBType::KBTypeExternPhonStr || extPhonStr.empty()) return false;
        w.ExternPhonStr(extPhonStr, 0);
        return true;
    }));
}

class Voices : public testsupport::ResourcesTest {
protected:
    // A voice package of the voices named, its text analysis in the package "ta".
    void WriteVoiceFile(const std::string& leaf, const std::vector<std::string>& voices, bool refTextAna = false,
                        const std::string& extPhonStr = "") {
        KbListBuilder b(ctx);
        for (std::size_t i = 0; i < voices.size(); ++i) {
            VoiceListSpec spec;
            spec.voiceName = voices[i];
            spec.refTextAna = refTextAna;
            // The first voice opens the package and later ones are appended to it, so an empty
            // voices vector would never start a package.
            if (i == 0) {
                b.VoicePackage(spec);
            } else {
                b.NextVoice(spec);
            }
        }
        KD::KbListNode* list = b.Take();
        for (auto* p = list; p != nullptr; p = p->next) {
            // The referenced name must match the leaf that WriteTextAna writes: "ta" here leads
            // the loader to "ta.pil".
            if (p->type == KBType::KBTypePkgRef) BoundedText(Rec<KD::PkgRefRecord>(p)->refName).Assign("ta");
        }
        WriteListAsPil(ctx, list, tmp.File(leaf), extPhonStr);
        MIRTPIL::DisposeKbList(ctx, list);
    }
    // The text-analysis package "ta.pil" whose second package name is name2.
    void WriteTextAna(const std::string& name2) {
        KbListBuilder b(ctx);
        b.TextAnaPackage(VoiceListSpec{});
        KD::KbListNode* list = b.Take();
        // The third node is taken to be the attribute record without a check of its type, so this
        // line depends on the node order of TextAnaPackage.
        BoundedText(Rec<KD::PkgAttribRecord>(list->next->next)->name).Assign(name2);
        WriteListAsPil(ctx, list, tmp.File("ta.pil"));
        MIRTPIL::DisposeKbList(ctx, list);
    }
    R::LwKnowledge& Knowledge(R::LingwareRecord* config) {
        // Valid for configuration records, whose first type area holds the knowledge of one voice.
        // They follow the file's own record, hence the calls with handle->next.
        return *static_cast<R::LwKnowledge*>(config->descr.typeArea[0]);
    }

    R::LingwareRecord* handle = nullptr;
};

TEST_F(Voices, EveryVoiceOfAFileGetsAConfigurationThatLivesUntilTheLastUnload) {
    ASSERT_EQ(Start(), 0);
    WriteVoiceFile("two.pil", {"Anna", "Bert"});
    ASSERT_EQ(R::LoadLingware(ctx, resources, "lw/", "two.pil", handle), 0) << ErrorMessage();
    R::LingwareRecord* again = nullptr;
    // The second load passes an empty path but shares the record of the first, so the
    // configuration path checked below is still "lw/".
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "two.pil", again), 0);
    EXPECT_EQ(again, handle);
    const std::string file = tmp.File("two.pil");
    const std::vector<RecordView> loaded = {
        {file, LwRecordKind::lingware, LwType::LwVoice, 4, false},
        {"Anna", LwRecordKind::configuration, LwType::LwVoiceConfig, 0, false},
        {"Bert", LwRecordKind::configuration, LwType::LwVoiceConfig, 0, false},
    };
    ASSERT_EQ(Records(), loaded);
    const KD::VoiceKnowledge* first = MIRTKnowlLink::FirstVoice(handle->descr);
    R::LwKnowledge& anna = Knowledge(handle->next);
    // The configurations point into the voice chain of the loaded file and follow its order: Anna
    // has the first voice, Bert the next.
    EXPECT_EQ(anna.voice, first);
    EXPECT_EQ(Knowledge(handle->next->next).voice, first->next);
    EXPECT_EQ(View(anna.configPath, R::kPathLen), "lw/");
    EXPECT_EQ(View(anna.extPhonStrFile, R::kRecordNameLen), "");

    ASSERT_EQ(R::UnloadLingware(ctx, resources, again), 0);
    // Two loads need two unloads: after the first, the file record and both configurations are
    // still there.
    EXPECT_EQ(Records().size(), 3u);
    ASSERT_EQ(R::UnloadLingware(ctx, resources, handle), 0);
    EXPECT_TRUE(Records().empty());
}

TEST_F(Voices, AReferencedTextAnalysisMustSpeakTheExpectedLanguage) {
    ASSERT_EQ(Start(), 0);
    WriteVoiceFile("voice.pil", {"Anna"}, true);
    // The reference expects "textanapart": another region of it is the same language.
    WriteTextAna("textanapart-AT");
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "voice.pil", handle), 0) << ErrorMessage();
    ASSERT_EQ(handle->depCount, 1);
    EXPECT_EQ(View(handle->deps[0]->name, R::kRecordNameLen), tmp.File("ta.pil"));
    // The voice takes over the name found in the loaded package, not the "textanapart" of its
    // reference.
    EXPECT_EQ(View(MIRTKnowlLink::FirstVoice(handle->descr)->textAnaName, KD::kAttribNameLen), "textanapart-AT");
    ASSERT_EQ(R::UnloadLingware(ctx, resources, handle), 0);
    EXPECT_TRUE(Records().empty());

    WriteTextAna("fr-FR");
    // The voice file itself is unchanged and readable; the refused dependency alone fails the
    // load, which must then leave neither a handle nor records of either file.
    EXPECT_EQ(R::LoadLingware(ctx, resources, "", "voice.pil", handle), MIRTErr::kIncompatible);
    EXPECT_EQ(ErrorMessage(), "mismatch between main and dependent lingware (types LwVoice and LwTextAna)");
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(Records().empty());
}

TEST_F(Voices, TheExternalPhoneStringFileIsTheOneTheKnowledgeBaseNames) {
    ASSERT_EQ(Start(), 0);
    WriteVoiceFile("voice.pil", {"Anna"}, false, "phon.str");
    // A missing phone-string file fails the whole voice. Once the file is written, the same load
    // succeeds and the configuration holds its full path.
    EXPECT_EQ(R::LoadLingware(ctx, resources, "", "voice.pil", handle), MIRTErr::kFileNotFound);
    EXPECT_EQ(ErrorMessage(), "lingware file 'phon.str' (last tried file name) using path '" + tmp.Entry() +
                                  "' not found");
    EXPECT_TRUE(Records().empty());
    WriteFile("phon.str", "strings");
    ASSERT_EQ(R::LoadLingware(ctx, resources, "", "voice.pil", handle), 0) << ErrorMessage();
    EXPECT_EQ(View(Knowledge(handle->next).extPhonStrFile, R::kRecordNameLen), tmp.File("phon.str"));
}

// Corpus 0 is required and present, 1 optional and missing, 2 optional and present.
struct CorpusOutcome {
    bool ok;
    int32_t status;
    std::vector<bool> skipped;
    // True where a file name was recorded for the corpus, which tells a corpus that was found from
    // one merely not skipped.
    std::vector<bool> named;
};

class OptionalCorpora : public Voices {
protected:
    // Makes one pass over the three corpora under the given configuration text. c1.sig is
    // deliberately not written, so corpus 1 is the missing one.
    CorpusOutcome Run(const std::string& config) {
        Start(config);
        WriteVoiceFile("voice.pil", {"Anna"});
        WriteFile("c0.sig", "signal");
        WriteFile("c2.sig", "signal");
        EXPECT_EQ(R::LoadLingware(ctx, resources, "", "voice.pil", handle), 0) << ErrorMessage();
        R::LwKnowledge& k = Knowledge(handle->next);
        const char* names[3] = {"c0.sig", "c1.sig", "c2.sig"};
        for (int32_t c = 0; c < 3; ++c) {
            BoundedText(corpora[c].signalFileName).Assign(names[c]);
            k.voice->corpora[c] = &corpora[c];
            // Flag 0 makes corpus 0 required, flag 1 makes the other two optional.
            k.voice->corpFlags[c] = c == 0 ? 0 : 1;
        }
        int32_t id = 0;
        // A separate error context lets the status be read on its own; it has to be read before
        // the context is closed with the same id.
        MIRTOS::BeginErrorContext(ctx, "test", id);
        CorpusOutcome out{};
        R::LoadOptionalLwFiles(ctx, resources, k, "", out.ok);
        out.status = MIRTOS::GetErrorCode(ctx);
        MIRTOS::EndErrorContext(ctx, id);
        for (int32_t c = 0; c < 3; ++c) {
            out.skipped.push_back(k.corpusSkipped[c] != 0);
            out.named.push_back(!View(k.corpusFiles[c], R::kRecordNameLen).empty());
            k.voice->corpora[c] = nullptr;  // the voice frees only its own copies
        }
        return out;
    }
    KD::CorpusDescr corpora[3]{};
};

TEST_F(OptionalCorpora, TheSwitchDecidesWhetherOptionalCorporaAreLookedFor) {
    const CorpusOutcome off = Run("voices 'Anna' ( MIRTUSEOPTIONALCORP = 'OFF' )\n");
    EXPECT_TRUE(off.ok);
    EXPECT_EQ(off.status, 0);
    // Corpus 2 is skipped although c2.sig exists: with 'OFF' the optional files are not looked
    // for.
    EXPECT_EQ(off.skipped, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(off.named, (std::vector<bool>{true, false, false}));
}

TEST_F(OptionalCorpora, SwitchedOnAMissingOptionalCorpusIsAnError) {
    const CorpusOutcome on = Run("voices 'Anna' ( MIRTUSEOPTIONALCORP = 'ON' )\n");
    EXPECT_FALSE(on.ok);
    EXPECT_EQ(on.status, MIRTErr::kFileNotFound);
    // With 'ON' the missing c1.sig counts as an error, not as a reason to skip, so no skip mark is
    // set.
    EXPECT_EQ(on.skipped, (std::vector<bool>{false, false, false}));
}

TEST_F(OptionalCorpora, WithoutTheSwitchAMissingOptionalCorpusIsLeftOutSilently) {
    // The lower-case 'on' behaves like no switch at all, because the value is compared exactly.
    for (const char* config : {"", "voices 'Anna' ( MIRTUSEOPTIONALCORP = 'on' )\n"}) {
        const CorpusOutcome quiet = Run(config);
        EXPECT_TRUE(quiet.ok) << config;
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.skipped, (std::vector<bool>{false, true, false}));
        EXPECT_EQ(quiet.named, (std::vector<bool>{true, false, true}));
        // Ends this round so that the Start of the next Run begins afresh with the other
        // configuration.
        R::TerminateResources(ctx, resources);
    }
}

TEST_F(OptionalCorpora, AnOptionalCorpusThatFailsItsCheckFailsTheVoice) {
    R::SetCorpusCheck(ctx, [](InstanceContext*, const KD::CorpusDescr* corpus, std::string_view, std::string_view,
                              bool& ok) { ok = View(corpus->signalFileName, KD::kCorpusNameLen) != "c2.sig"; });
    const CorpusOutcome failed = Run("");
    EXPECT_FALSE(failed.ok);
    // Corpus 1 is skipped because it is missing, which is harmless; corpus 2 is found but refused
    // by the check, and that is what clears ok.
    EXPECT_EQ(failed.skipped, (std::vector<bool>{false, true, true}));
}

}  // namespace
}  // namespace mirt
