// Stand-in for package linking and memory images until the linker module
// provides them: a package is described by its head (package type and two
// names) only, voice packages yield no voices, dependents link nothing and
// memory images are refused. Each procedure becomes a call of the linker or
// the image loader.
#include "resources/MIRTResourcesPkg.h"

#include "lingware/MIRTKnowlLink.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTResourcesPkg {
namespace {

namespace KD = MIRTKnowlDef;

// A null node counts as no match, so callers can pass the end of a list without a check of their
// own. A node of the right type whose use is not KBUseImpl is refused too.
bool IsNode(const KD::KbListNode* node, KD::KBType type) {
    return node != nullptr && node->type == type && node->use == KD::KBUse::KBUseImpl;
}

// Copies the names of the two package-attribute nodes at cursor; cursor moves past those present.
void ReadNames(const KD::KbListNode*& cursor, char (&name1)[KD::kAttribNameLen],
               char (&name2)[KD::kAttribNameLen]) {
    char* names[2] = {name1, name2};
    for (char* name : names) {
        // Each name is emptied first, so a missing node or a null record gives an empty name and
        // never leaves old text behind.
        BoundedText(name, KD::kAttribNameLen).Assign("");
        // On a mismatch the cursor stays where it is and the second pass tests the same node
        // again. With a single attribute node, name1 gets its text, name2 stays empty and the
        // cursor ends just behind that node.
        if (!IsNode(cursor, KD::KBType::KBTypePkgAttrib)) continue;
        const auto* attrib = reinterpret_cast<const KD::PkgAttribRecord*>(cursor->words[0]);
        if (attrib != nullptr) BoundedText(name, KD::kAttribNameLen).Assign(View(attrib->name, KD::kAttribNameLen));
        // The node is consumed even when its record pointer is null; only the name stays empty
        // then.
        cursor = cursor->next;
    }
}

}  // namespace

void Link(InstanceContext* ctx, KD::KbListNode* list, KD::LwPackageDescr& descr) {
    MIRTKnowlLink::InitLwPackageDescr(ctx, descr);
    // The list is stored before any of the returns below, because Dispose frees through
    // descr.kbList and must find the list even when it has no start node or its package type is
    // illegal.
    descr.kbList = list;
    descr.typeArea[0] = nullptr;
    if (!IsNode(list, KD::KBType::KBTypePkgStart)) return;
    const auto* head = reinterpret_cast<const KD::PkgRefRecord*>(list->words[0]);
    // A null head is treated as type code 0 and goes through the same check as a code that was
    // read.
    const int32_t code = head != nullptr ? head->pkgType : 0;
    const KD::KbListNode* cursor = list->next;
    ReadNames(cursor, descr.attribName1, descr.attribName2);
    KD::LwType lwType = KD::LwType::LwUnknown;
    // Both names are already filled in when this check fails; only descr.lwType is left as the
    // initialisation set it.
    if (!KD::PackageLwType(code, lwType)) {
        MIRTOS::RaiseError(ctx, MIRTErr::kIncompatible, "illegal lingware package type (%d)", {}, {}, {}, code);
        return;
    }
    descr.lwType = lwType;
}

void Dispose(InstanceContext* ctx, KD::LwPackageDescr& descr) {
    MIRTPIL::DisposeKbList(ctx, descr.kbList);
    descr.lwType = KD::LwType::LwUnknown;
}

void ReadRef(InstanceContext*, const KD::KbListNode*& cursor, int32_t& pkgType, char (&name)[KD::kRefNameLen],
             char (&name1)[KD::kAttribNameLen], char (&name2)[KD::kAttribNameLen]) {
    // Type and name get their empty values before the node is looked at, so a cursor that is not
    // on a reference yields 0 and "" and does not move here. ReadNames still runs from that
    // position.
    pkgType = 0;
    BoundedText(name, KD::kRefNameLen).Assign("");
    if (IsNode(cursor, KD::KBType::KBTypePkgRef)) {
        const auto* ref = reinterpret_cast<const KD::PkgRefRecord*>(cursor->words[0]);
        if (ref != nullptr) {
            pkgType = ref->pkgType;
            BoundedText(name, KD::kRefNameLen).Assign(View(ref->refName, KD::kRefNameLen));
        }
        cursor = cursor->next;
    }
    ReadNames(cursor, name1, name2);
}

void LinkDependent(InstanceContext*, const KD::LwPackageDescr&, const KD::LwPackageDescr&, int32_t) {}

void LoadImage(InstanceContext* ctx, std::string_view name, ModFiles::NameOrigin, MIRTPIL::KbEntry*& kbArray,
               MIRTBinFiles::HeaderTable&, bool& loaded) {
    // Both outputs are set before the error is raised, so they are defined even if control does
    // not come back here.
    kbArray = nullptr;
    loaded = false;
    MIRTOS::RaiseError(ctx, MIRTErr::kFileNotFound, "MIRT BIN file '%s' using path '%s' not opened", name, "");
}

VoiceKnowledge* FirstVoice(const KD::LwPackageDescr&) { return nullptr; }
VoiceKnowledge* NextVoice(const VoiceKnowledge*) { return nullptr; }
int32_t VoiceCount(const KD::LwPackageDescr&) { return 0; }
std::string_view VoiceName(const VoiceKnowledge*) { return {}; }
std::string_view ExternPhonStrName(const VoiceKnowledge*) { return {}; }
std::string_view VoicePathList(const VoiceKnowledge*) { return {}; }
const KD::CorpusDescr* VoiceCorpus(const VoiceKnowledge*, int32_t) { return nullptr; }
bool CorpusIsOptional(const VoiceKnowledge*, int32_t) { return false; }

}  // namespace mirt::MIRTResourcesPkg
