/*
 * Walks a KB list twice, first to count its nodes and then to write an entry and its content for
 * each. The caller's content writer is asked first; where there is none or it declines,
 * WriteDefault chooses by node type between values from the node and fixed fillers.
 */
#include "tools/lingwrite/KbListPil.h"

#include "lingware/MIRTPIL.h"
#include "runtime/BoundedText.h"

namespace mirt::lingwrite {

namespace {

namespace KD = MIRTKnowlDef;
using KD::KBType;

// Nothing checks T against the node's type, so each case must name the record that the builder
// stored, and word 0 must not be null.
template <class T>
const T* Rec(const KD::KbListNode* n) {
    return reinterpret_cast<const T*>(n->words[0]);
}

void WriteDefault(PilWriter& w, const KD::KbListNode* p) {
    switch (p->type) {
        case KBType::KBTypePkgStart:
        case KBType::KBTypePkgRef:
            w.PkgRef(Rec<KD::PkgRefRecord>(p)->pkgType, View(Rec<KD::PkgRefRecord>(p)->refName, KD::kRefNameLen));
            break;
        case KBType::KBTypePkgAttrib: w.PkgAttrib(View(Rec<KD::PkgAttribRecord>(p)->name, KD::kAttribNameLen)); break;
        case KBType::KBTypeVoiceAttrib: {
            const auto* v = Rec<KD::VoiceAttribRecord>(p);
            w.VoiceAttrib(View(v->voiceName, KD::kAttribNameLen), View(v->voiceCode, KD::kVoiceCodeLen),
                          View(v->language, KD::kLanguageLen));
            break;
        }
        // This case and the next three write fixed or empty content and ignore the node's record;
        // other values need a content writer.
        case KBType::KBTypeGenderAge: w.GenderAge("female", "adult"); break;
        case KBType::KBTypePathList: w.PathList(""); break;
        case KBType::KBTypeUserDataName: w.UserDataNames({"", "", "", ""}); break;
        case KBType::KBTypeUserLexCons: w.UserLexCons({}); break;
        case KBType::KBTypeNumParams:
            w.NumParams(KD::WordInt(p->words[0]), KD::WordInt(p->words[1]), KD::WordReal(p->words[2]),
                        KD::WordReal(p->words[3]));
            break;
        case KBType::KBTypeStrParams: w.StrParams(MIRTPIL::StrParamsText(p->words)); break;
        case KBType::KBTypeTTSLevel: w.TTSLevel(KD::WordInt(p->words[0]), KD::WordInt(p->words[1])); break;
        case KBType::KBTypeLex:
            w.Bool(false);
            w.Nil();
            break;
        case KBType::KBTypeLenDecTab: w.Int(0); break;
        default: w.Nil(); break;
    }
}

}  // namespace

bool WriteKbListAsPil(InstanceContext* ctx, const KD::KbListNode* list, const std::string& fileName,
                      const KbContentWriter& content) {
    int32_t n = 0;
    for (const auto* p = list; p != nullptr; p = p->next) ++n;
    PilWriter w(ctx);
    // One more than the nodes, for the closing NIL entry: three nodes give an array of four.
    w.KbArray(n + 1);
    for (const auto* p = list; p != nullptr; p = p->next) {
        w.Entry(static_cast<int32_t>(p->use), p->type);
        // A content writer that returns FALSE must have written nothing, or the default content
        // would follow its output.
        if (!content || !content(w, p)) WriteDefault(w, p);
    }
    w.NilEntry();
    return w.Write(fileName);
}

}  // namespace mirt::lingwrite
