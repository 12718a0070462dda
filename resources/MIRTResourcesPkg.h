// What the resource manager needs of package linking and memory images: link
// a loaded KB list into its descriptor, read a package reference, link a
// dependent package into a voice, dispose of a package, load a memory image,
// and walk the voices of a voice package. Everything works on the caller's
// instance and records; nothing here owns state.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlDefCorpus.h"
#include "lingware/MIRTPIL.h"
#include "runtime/ModFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTKnowlLink {
struct VoiceKnowledge;
}

namespace mirt::MIRTResourcesPkg {

using MIRTKnowlLink::VoiceKnowledge;

// Links a freshly loaded KB list (not owned by the descriptor's knowledge) into descr.
void Link(InstanceContext* ctx, MIRTKnowlDef::KbListNode* list, MIRTKnowlDef::LwPackageDescr& descr);
// Frees what descr owns; its type becomes LwUnknown.
void Dispose(InstanceContext* ctx, MIRTKnowlDef::LwPackageDescr& descr);
// cursor is a package reference: reads its type, name and the two expected
// package names that follow, and moves cursor past them.
void ReadRef(InstanceContext* ctx, const MIRTKnowlDef::KbListNode*& cursor, int32_t& pkgType,
             char (&name)[MIRTKnowlDef::kRefNameLen], char (&name1)[MIRTKnowlDef::kAttribNameLen],
             char (&name2)[MIRTKnowlDef::kAttribNameLen]);
// Links a text-analysis, signal-generation or invariant package into voice
// voiceIndex of a voice package; an index outside its voices is -302.
void LinkDependent(InstanceContext* ctx, const MIRTKnowlDef::LwPackageDescr& dep,
                   const MIRTKnowlDef::LwPackageDescr& main, int32_t voiceIndex);
// Loads the memory image name (checked against fields) and makes it the
// permanent memory kind; kbArray := its KB array; loaded := it worked.
void LoadImage(InstanceContext* ctx, std::string_view name, ModFiles::NameOrigin origin,
               MIRTPIL::KbEntry*& kbArray, MIRTBinFiles::HeaderTable& fields, bool& loaded);

// The first voice of a voice package, nullptr for any other.
VoiceKnowledge* FirstVoice(const MIRTKnowlDef::LwPackageDescr& descr);
// The next voice of the same package, or nullptr.
VoiceKnowledge* NextVoice(const VoiceKnowledge* voice);
// Number of voices of the package.
int32_t VoiceCount(const MIRTKnowlDef::LwPackageDescr& descr);
// The voice's name.
std::string_view VoiceName(const VoiceKnowledge* voice);
// The file its knowledge base names for external phone strings; empty when none.
std::string_view ExternPhonStrName(const VoiceKnowledge* voice);
// The voice's own path list.
std::string_view VoicePathList(const VoiceKnowledge* voice);
// Corpus c of the voice (nullptr when it has none) and its optional flag.
const MIRTKnowlDef::CorpusDescr* VoiceCorpus(const VoiceKnowledge* voice, int32_t c);
bool CorpusIsOptional(const VoiceKnowledge* voice, int32_t c);

}  // namespace mirt::MIRTResourcesPkg
