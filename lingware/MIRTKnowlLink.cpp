/*
 * Turns the KB list of a loaded package into a filled descriptor and later takes it apart again.
 * LinkLingwarePackage reads the package head, derives the kind from its type number and hands a
 * cursor to the step for that kind. Text-analysis, signal-generation and invariant packages only
 * get their names and kind there; LinkDependentPackage later walks their list a second time and
 * writes into a voice of an already linked voice package. Failures are recorded in the instance
 * rather than thrown, so linking runs on with null fields and the caller must look at the returned
 * status. DisposeLwPackage chooses what to free by lwType, which is why that field stays LwUnknown
 * until the kind is established.
 */
#include "lingware/MIRTKnowlLink.h"

#include <array>
#include <string_view>

#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlLinkSteps.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModStrings.h"

namespace mirt::MIRTKnowlLink {
namespace {

namespace KD = MIRTKnowlDef;
using KD::KBType;
using KD::KBUse;
using KD::KbListNode;
using KD::LwType;

// Indexed by the numeric value of LwType, so the order of the entries must follow the enumeration:
// a kind with value 4 prints as "LwVoice".
constexpr std::array<std::string_view, KD::kMaxLwType + 1> kLwTypeNames = {
    "LwUnknown",     "LwPhonMapExt",  "LwLangDet",     "LwProsoTmplExt", "LwVoice",
    "LwTextAna",     "LwSigGen",      "LwInvar",       "LwUserPreproc",  "LwUserLex",
    "LwUserPhonLex", "LwVoiceConfig", "LwLangDetConfig", "LwOtherConfig",
};

constexpr std::string_view kUndefined = "UNDEF";
constexpr int32_t kKbNameLen = 40;

Vars& ModVars(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTKnowlLink); }

// The returned view points into buf, so buf must outlive it. CheckKB therefore passes two separate
// buffers when one message shows both the found and the expected name.
std::string_view TypeName(InstanceContext* ctx, KBType type, char (&buf)[kKbNameLen]) {
    MIRTKnowl::KBTypeName(ctx, type, buf, kKbNameLen);
    return View(buf, kKbNameLen);
}

std::string_view UseName(InstanceContext* ctx, KBUse use, char (&buf)[kKbNameLen]) {
    MIRTKnowl::KBUseName(ctx, use, buf, kKbNameLen);
    return View(buf, kKbNameLen);
}

void LinkPhonMapExt(InstanceContext* ctx, KD::LwPackageDescr& descr, Cursor& c) {
    Expect(ctx, c, KBType::KBTypeTables, KBUse::KBUseImpl);
    descr.typeArea[0] = Content<void>(Expect(ctx, c, KBType::KBTypePAInpMaps, KBUse::KBUseImpl));
}

void LinkProsoTmplExt(InstanceContext* ctx, KD::LwPackageDescr& descr, Cursor& c) {
    Expect(ctx, c, KBType::KBTypeTables, KBUse::KBUseImpl);
    // All words are cleared first because the number of template sets varies: with two sets, words
    // 0 and 1 are filled and any further word reads as null.
    for (void*& word : descr.typeArea) word = nullptr;
    int32_t stored = 0;
    for (; At(c, KBType::KBTypeProsoTmpl, KBUse::KBUseImpl); c.node = c.node->next) {
        // Sets beyond the capacity of the type area are passed over but not stored; since the
        // cursor still moves, FinishList does not report them as unexpected.
        if (stored < KD::kTypeAreaWords) descr.typeArea[stored++] = Content<void>(c.node);
    }
}

void LinkUserPackage(InstanceContext* ctx, KD::LwPackageDescr& descr, Cursor& c) {
    switch (descr.lwType) {
        case LwType::LwUserPreproc:
            descr.typeArea[0] = Content<void>(Expect(ctx, c, KBType::KBTypePreprocNet, KBUse::KBUseImpl));
            break;
        case LwType::LwUserLex:
            // For a lexicon the pointer is taken from content word 1, not word 0 as for the other
            // kinds. A missing or mismatched node leaves null in the type area.
            descr.typeArea[0] = Content<void>(Expect(ctx, c, KBType::KBTypeLex, KBUse::KBUseFullformLex), 1);
            descr.typeArea[1] = Content<void>(Expect(ctx, c, KBType::KBTypeLex, KBUse::KBUseMorphemeLex), 1);
            break;
        // Reached for LwUserPhonLex, the only other kind LinkLingwarePackage sends here.
        default:
            descr.typeArea[0] = Content<void>(Expect(ctx, c, KBType::KBTypeLex, KBUse::KBUseImpl), 1);
            break;
    }
}

void FinishList(InstanceContext* ctx, const Cursor& c) {
    // A step that met the wrong node leaves the cursor on it, so after such a mismatch the same
    // node is reported here once more as unexpected.
    if (!c.exhausted) CheckNoMoreKB(ctx, c.node);
}

// Clears every content word of the list that holds p, so that disposing of the
// list does not free a record that was freed with the knowledge it belongs to.
void ForgetRecord(KbListNode* list, const void* p) {
    if (p == nullptr) return;
    for (KbListNode* n = list; n != nullptr; n = n->next) {
        for (KD::KbWord& w : n->words) {
            if (w == reinterpret_cast<KD::KbWord>(p)) w = 0;
        }
    }
}

void DisposeOwnedLexicon(InstanceContext* ctx, KD::LwPackageDescr& descr, int32_t word) {
    auto* lexicon = static_cast<MIRTLex::Lexicon*>(descr.typeArea[word]);
    // Must come before DisposeLexicon: the list still holds the same address in a content word,
    // and DisposeLwPackage disposes of that list afterwards.
    ForgetRecord(descr.kbList, lexicon);
    MIRTLex::DisposeLexicon(ctx, lexicon);
    descr.typeArea[word] = nullptr;
}

}  // namespace

void Init(InstanceContext* ctx) {
    // When registration answers false nothing below runs, so hooks installed earlier are not reset
    // by the fresh Vars.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTKnowlLink)) return;
    MIRTOS::Init(ctx);
    MIRTErr::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTPIL::Init(ctx);
    MIRTLex::Init(ctx);
    ModVars(ctx) = Vars{};
    m2_defs::PrepTermination(ctx, "MIRTKnowlLink", &MIRTKnowl::NoTermProc);
}

void SetDisposeHooks(InstanceContext* ctx, const DisposeHooks& hooks) { ModVars(ctx).hooks = hooks; }

void LwTypeName(InstanceContext* ctx, LwType lwType, char* name, int32_t nameCap) {
    auto value = static_cast<int32_t>(lwType);
    // The range test comes before the table access, so a value cast from damaged data, such as -1,
    // gives "ILLEGALLWTYPE" instead of an index outside the table.
    std::string_view text = value >= 0 && value <= KD::kMaxLwType ? kLwTypeNames[static_cast<std::size_t>(value)]
                                                                   : std::string_view("ILLEGALLWTYPE");
    char buffer[kLwTypeNameLen];
    bool ok = false;
    ModStrings::AssignVal(ctx, text, buffer, kLwTypeNameLen, ok);
    ModStrings::Assign(ctx, buffer, kLwTypeNameLen, name, nameCap, ok);
}

void InitLwPackageDescr(InstanceContext* ctx, KD::LwPackageDescr& descr) {
    bool ok = false;
    ModStrings::AssignVal(ctx, kUndefined, descr.attribName1, KD::kAttribNameLen, ok);
    ModStrings::AssignVal(ctx, kUndefined, descr.attribName2, KD::kAttribNameLen, ok);
    descr.kbList = nullptr;
    descr.ownsKnowledge = 0;
    // With LwUnknown, FirstVoice answers nullptr and DisposeLwPackage takes its default branch, so
    // old words left in the type area are not followed.
    descr.lwType = LwType::LwUnknown;
}

bool CheckKB(InstanceContext* ctx, const KbListNode* node, KBType expectedType, KBUse expectedUse) {
    if (node == nullptr) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted lingware file (missing knowledge base)");
        return false;
    }
    char found[kKbNameLen];
    char expected[kKbNameLen];
    // The type is compared before the use, so a node that is wrong in both is reported by its type
    // only.
    if (node->type != expectedType) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted lingware file (found type %s, expected type %s)",
                           TypeName(ctx, node->type, found), TypeName(ctx, expectedType, expected));
        return false;
    }
    if (node->use != expectedUse) {
        MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted lingware file (found use %s, expected use %s)",
                           UseName(ctx, node->use, found), UseName(ctx, expectedUse, expected));
        return false;
    }
    return true;
}

bool CheckNoMoreKB(InstanceContext* ctx, const KbListNode* node) {
    if (node == nullptr) return true;
    char found[kKbNameLen];
    MIRTOS::RaiseError(ctx, MIRTErr::kCorrupted, "corrupted lingware file (unexpected knowledge base of type %s)",
                       TypeName(ctx, node->type, found));
    return false;
}

int32_t LinkLingwarePackage(InstanceContext* ctx, KbListNode* kbList, bool ownsKnowledge, KD::LwPackageDescr& descr) {
    // Overwrites kbList without freeing anything, so a descriptor that still holds a package has
    // to go through DisposeLwPackage first.
    InitLwPackageDescr(ctx, descr);
    descr.kbList = kbList;
    descr.ownsKnowledge = ownsKnowledge ? 1 : 0;
    // A list without a package head is not reported here: the result is whatever status the
    // instance already had. The descriptor keeps the list with kind LwUnknown, so disposing of it
    // still frees the list.
    if (kbList == nullptr || kbList->type != KBType::KBTypePkgStart || kbList->use != KBUse::KBUseImpl) {
        return MIRTOS::GetErrorCode(ctx);
    }
    const KD::LwPackageType pkgType = PackageTypeOf(ctx, kbList);
    // PackageTypeOf answers -1 for a head without a record and has recorded the error by then.
    if (pkgType < 0) return MIRTOS::GetErrorCode(ctx);
    // The head has just been checked, so the steps start at the node after it, the first of the
    // two package names.
    Cursor c{kbList->next};
    ReadPackageNames(ctx, c, descr.attribName1, descr.attribName2);
    LwType lwType = LwType::LwUnknown;
    if (!KD::PackageLwType(pkgType, lwType)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "illegal lingware package type (%d)", {}, {}, {}, pkgType);
        return MIRTOS::GetErrorCode(ctx);
    }
    // Set only once the type number is known to be legal; after the error above, disposal frees
    // just the KB list.
    descr.lwType = lwType;
    switch (lwType) {
        case LwType::LwVoice:
            LinkVoicePackage(ctx, descr, c);
            break;
        case LwType::LwPhonMapExt:
            LinkPhonMapExt(ctx, descr, c);
            FinishList(ctx, c);
            break;
        case LwType::LwProsoTmplExt:
            LinkProsoTmplExt(ctx, descr, c);
            FinishList(ctx, c);
            break;
        case LwType::LwUserPreproc:
        case LwType::LwUserLex:
        case LwType::LwUserPhonLex:
            LinkUserPackage(ctx, descr, c);
            FinishList(ctx, c);
            break;
        default:  // language detection; the parts of a voice wait for LinkDependentPackage
            break;
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t LinkDependentPackage(InstanceContext* ctx, const KD::LwPackageDescr& depDescr,
                             const KD::LwPackageDescr& voiceDescr, int32_t voiceIndex, std::string_view fileName) {
    if (voiceDescr.lwType != LwType::LwVoice) return MIRTOS::GetErrorCode(ctx);
    if (depDescr.lwType != LwType::LwTextAna && depDescr.lwType != LwType::LwSigGen &&
        depDescr.lwType != LwType::LwInvar) {
        MIRTOS::RaiseError(ctx, MIRTErr::kInternal, "unexpected lingware data in lingware file '%s'", fileName);
        return MIRTOS::GetErrorCode(ctx);
    }
    KD::VoiceKnowledge* v = FirstVoice(voiceDescr);
    // Walks voiceIndex links from the first voice. In a package of two voices, index 2 goes first,
    // second, nullptr and links nothing. A negative index skips the loop and is caught by the next
    // test.
    for (int32_t i = 0; i < voiceIndex && v != nullptr; ++i) v = v->next;
    if (v == nullptr || voiceIndex < 0) return MIRTOS::GetErrorCode(ctx);
    // Starts again right behind the package head, because the part's own step reads the two
    // package names that LinkLingwarePackage has already read once.
    Cursor c{depDescr.kbList != nullptr ? depDescr.kbList->next : nullptr};
    if (depDescr.lwType == LwType::LwTextAna) {
        LinkTextAna(ctx, *v, c, true);
    } else if (depDescr.lwType == LwType::LwSigGen) {
        LinkSigGen(ctx, *v, c, true);
    } else {
        LinkInvar(ctx, *v, c);
    }
    FinishList(ctx, c);
    return MIRTOS::GetErrorCode(ctx);
}

void DisposeLwPackage(InstanceContext* ctx, KD::LwPackageDescr& descr) {
    const DisposeHooks& hooks = ModVars(ctx).hooks;
    const bool owns = descr.ownsKnowledge != 0;
    switch (descr.lwType) {
        case LwType::LwPhonMapExt:
            descr.typeArea[0] = nullptr;
            break;
        case LwType::LwProsoTmplExt:
            for (void*& word : descr.typeArea) word = nullptr;
            break;
        case LwType::LwVoice: {
            auto* v = static_cast<KD::VoiceKnowledge*>(descr.typeArea[0]);
            while (v != nullptr) {
                // The link is read before the voice is freed, since it is stored inside the voice.
                KD::VoiceKnowledge* next = v->next;
                DisposeVoice(ctx, v);
                v = next;
            }
            descr.typeArea[0] = nullptr;
            break;
        }
        case LwType::LwUserPreproc:
            if (owns && hooks.preprocKnowledge != nullptr) {
                auto* knowledge = static_cast<KD::PreprocKnowledge*>(descr.typeArea[0]);
                // Done while the pointer is still intact: the hook receives it by reference and
                // may change it.
                ForgetRecord(descr.kbList, knowledge);
                hooks.preprocKnowledge(ctx, knowledge);
                descr.typeArea[0] = nullptr;
            }
            break;
        case LwType::LwUserLex:
            if (owns) {
                DisposeOwnedLexicon(ctx, descr, 0);
                DisposeOwnedLexicon(ctx, descr, 1);
            }
            break;
        case LwType::LwUserPhonLex:
            if (owns) DisposeOwnedLexicon(ctx, descr, 0);
            break;
        case LwType::LwVoiceConfig:
            // Configurations go to their hook whatever ownsKnowledge says; the flag matters only
            // for the user packages above.
            if (hooks.voiceConfig != nullptr) hooks.voiceConfig(ctx, descr.typeArea[0]);
            break;
        case LwType::LwLangDetConfig:
            if (hooks.langDetConfig != nullptr) hooks.langDetConfig(ctx, descr.typeArea[0]);
            break;
        default:
            break;
    }
    // Comes last because ForgetRecord walks this list in the branches above.
    MIRTPIL::DisposeKbList(ctx, descr.kbList);
    descr.lwType = LwType::LwUnknown;
}

KD::VoiceKnowledge* FirstVoice(const KD::LwPackageDescr& descr) {
    return descr.lwType == LwType::LwVoice ? static_cast<KD::VoiceKnowledge*>(descr.typeArea[0]) : nullptr;
}

}  // namespace mirt::MIRTKnowlLink
