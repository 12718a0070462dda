// The engine core's item module: items and their data records, the list
// primitives shared by every singly linked record list, forwarding between
// stages, command records, the range setters and the trace writers; its
// second block holds the trace switches that every module reads.
//
// Everything runs in the thread of the interface call that pushes the items;
// only a channel's abort state may be written from another thread. Records a
// procedure makes belong to the caller (they live in the instance memory of
// the kind given, dynamic memory for anything forwarded); the disposers free
// as dynamic memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTMem.h"
#include "runtime/TraceSwitches.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTData {

using MIRTMem::MemKind;

// The second block of the module, read directly by all modules; the record
// belongs to the runtime so that the runtime's modules can read it too.
using mirt::TraceSwitches;
using mirt::kPeakCount;
using mirt::kPeakMath;
// The counter of this module.
inline constexpr int32_t kPeakData = 15;

// Registers "MIRTData" with its trace switches; on first registration runs its
// imports and sets trace level 0 and trace stop off.
void Init(InstanceContext* ctx);
// The instance's trace switches.
TraceSwitches& Switches(InstanceContext* ctx);

// --- user lexicon files ----------------------------------------------------------

// Reads a user lexicon file (the name first, then along pathList) into the
// user full-form and morpheme lexicons of voice, making each at its first
// entry (dynamic memory, owned by the caller); opened and read are FALSE when
// the file cannot be opened. Lines that cannot be used are reported and skipped.
void LoadUserLexicon(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, bool& fullFormMade,
                     MIRTLex::Lexicon*& fullFormLex, bool& morphMade, MIRTLex::Lexicon*& morphLex,
                     std::string_view pathList, std::string_view fileName, bool& opened, bool& read);
// The same for a phonetic-exceptions lexicon file: entries of the category "XX"
// mapping one quoted phonetic string to another.
void LoadPhonExceptionsLexicon(InstanceContext* ctx, const MIRTKnowlDef::VoiceKnowledge* voice, bool& made,
                               MIRTLex::Lexicon*& lexicon, std::string_view pathList, std::string_view fileName,
                               bool& opened, bool& read);
// Installs the two loaders into the resource manager of this instance.
void InstallUserLexLoaders(InstanceContext* ctx);

// The procedure type of every stage step and item tap: it owns the item it receives.
using StepProc = void (*)(InstanceContext* ctx, ChannelRecord* channel, Item* item);

// --- items ---------------------------------------------------------------------

// item := a new item in memKind with next nullptr and kind CHAR, data cleared.
void NewItem(InstanceContext* ctx, MemKind memKind, Item*& item);
// Frees the item and everything its data holds (dynamic memory); item := nullptr.
void DisposeItem(InstanceContext* ctx, Item*& item);
// copy := a deep copy of item in memKind with next nullptr.
void CopyItem(InstanceContext* ctx, MemKind memKind, const Item* item, Item*& copy);
// Appends a copy (dynamic memory) of item to the list (head, tail).
void AppendItemCopy(InstanceContext* ctx, Item*& head, Item*& tail, const Item* item);
// commandItem := a new CMD item in memKind holding copies of every command
// list inside item, in list order; nullptr when the item holds no command.
void CommandsOfItem(InstanceContext* ctx, MemKind memKind, const Item* item, Item*& commandItem);

// --- lists ---------------------------------------------------------------------
// For every record type whose link field is called next. None allocates.

// head, tail := an empty list.
template <class T>
void InitItemList(InstanceContext*, T*& head, T*& tail) {
    head = nullptr;
    tail = nullptr;
}

// Cuts node off its successor and makes it the new tail; nullptr does nothing.
template <class T>
void AppendItem(InstanceContext*, T*& head, T*& tail, T* node) {
    if (node == nullptr) return;
    node->next = nullptr;
    if (head == nullptr) {
        head = node;
    } else {
        tail->next = node;
    }
    tail = node;
}

// atEnd: node becomes the tail, keeping its successor; else it goes in front.
template <class T>
void InsertListNode(InstanceContext*, T*& head, T*& tail, bool atEnd, T* node) {
    if (node == nullptr) return;
    if (atEnd) {
        if (head == nullptr) {
            head = node;
        } else {
            tail->next = node;
        }
        tail = node;
    } else {
        node->next = head;
        if (head == nullptr) tail = node;
        head = node;
    }
}

// Appends the sublist (subHead, subTail); an empty list takes it as it is.
template <class T>
void AppendList(InstanceContext*, T*& head, T*& tail, T* subHead, T* subTail) {
    if (head == nullptr) {
        head = subHead;
        tail = subTail;
    } else if (subTail != nullptr) {
        tail->next = subHead;
        tail = subTail;
    }
}

// The last node of the list; nullptr for an empty list.
template <class T>
T* LastListElement(InstanceContext*, T* list) {
    if (list == nullptr) return nullptr;
    while (list->next != nullptr) list = list->next;
    return list;
}

// Splits the list after node; when node is not in it, the first part is the whole list.
template <class T>
void SplitListAfter(InstanceContext* ctx, T* list, T* node, T*& head1, T*& tail1, T*& head2, T*& tail2) {
    head1 = list;
    head2 = nullptr;
    tail2 = nullptr;
    T* p = list;
    while (p != nullptr && p != node) p = p->next;
    if (p == nullptr) {
        tail1 = LastListElement(ctx, list);
        return;
    }
    tail1 = node;
    head2 = node->next;
    node->next = nullptr;
    tail2 = LastListElement(ctx, head2);
}

// --- forwarding ------------------------------------------------------------------

// Hands every item of the list, in order, to the step of stage next; the list
// is consumed. Items other than FINISH are freed while the channel is aborted.
void ForwardItems(InstanceContext* ctx, ChannelRecord* channel, Item* first, StepProc step, StageId next);

// stage := the last stage that must run to produce items of an item-file
// level (0 to 12); ok FALSE and stage 0 for any other level.
void StageOfItemLevel(InstanceContext* ctx, int32_t level, StageId& stage, bool& ok);

// A step's mark of working memory: taken on construction, released to the
// mark by Release (raising the module's peak counter) or, when a fatal unwind
// leaves the step first, by the destructor.
class WorkingMark {
public:
    explicit WorkingMark(InstanceContext* ctx);
    ~WorkingMark();
    WorkingMark(const WorkingMark&) = delete;
    WorkingMark& operator=(const WorkingMark&) = delete;
    // Releases working memory to the mark; peak := max(peak, bytes in use before).
    void Release(int32_t& peak);

private:
    InstanceContext* ctx_;
    MIRTMem::MemState state_;
    bool held_;
};

// --- data records ------------------------------------------------------------------

// rec := a simple token in memKind: type UNDEF, sub-type -1, empty text, value 0.
void NewSimpleTokenRec(InstanceContext* ctx, MemKind memKind, SimpleTokenRec*& rec);
// node := a tree node in memKind with the category and attributes, everything else cleared.
void NewTreeNode(InstanceContext* ctx, MemKind memKind, uint16_t category, const CatAttributes& attributes,
                 TreeNode*& node);
// Makes a tree node and inserts it into (head, tail) with InsertListNode.
void AddNewTreeNode(InstanceContext* ctx, MemKind memKind, TreeNode*& head, TreeNode*& tail, bool atEnd,
                    uint16_t category, const CatAttributes& attributes);
// A phone element (no commands, no second symbol, no sources) appended or put in front.
void NewPhoneEle(InstanceContext* ctx, MemKind memKind, PhoneEle*& head, PhoneEle*& tail, bool atEnd,
                 uint16_t phone);
// A boundary element appended or put in front.
void NewBoundaryEle(InstanceContext* ctx, MemKind memKind, PhoneEle*& head, PhoneEle*& tail, bool atEnd,
                    BoundaryType type, int16_t index, PhraseType phraseType, int16_t accent);
// ele := a phone element whose fields the caller sets (next and commands nullptr).
void AllocPhoneEle(InstanceContext* ctx, MemKind memKind, PhoneEle*& ele);

// Appends a signal-synthesis element of the kind with words 1 to 14 given.
void AddSynEle(InstanceContext* ctx, MemKind memKind, SigSynthKind kind, const int32_t (&words)[kSigSynthWords],
               SigSynthEle*& head, SigSynthEle*& tail);
// SYNSTART with the sample rate in word 1 and the flag in word 2.
void AddSynStartEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, int32_t value, bool flag);
// SYNFIN.
void AddSynFinEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail);
// TRUE when e is of a known kind; otherwise traces that the item writers leave it out.
bool WritableSigSynthKind(InstanceContext* ctx, const SigSynthEle& e);
// SYNUSEL: the element id in word 1, part in word 4, neighbours in words 2 and 3, ten more in 5 to 14.
void AddSynUSelEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, int32_t elementId,
                   int32_t part, int32_t leftId, int32_t rightId, const int32_t (&more)[10]);
// NUMPERSCOPE: the scope record in words 1 to 9.
void AddSynKind3Ele(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, const ScopeRecord& scope);
// SYNSIL with the length in word 1.
void AddSynSilEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, int32_t length);
// SYNPPS with the phone symbol and the planned duration packed into word 1.
void AddSynPPSEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, uint16_t phone, uint16_t value);
// CMD holding a copy (dynamic memory) of the list; an empty list adds nothing.
void AddSynCommandsEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, const CommandRec* list);

// rec := an empty ScUnits record in dynamic memory.
void NewScUnits(InstanceContext* ctx, ScUnits*& rec);
// entry := a cleared unit entry in dynamic memory.
void NewUnitEntry(InstanceContext* ctx, UnitEntry*& entry);

// Replaces a reading list by its copy in memKind, keeping shared tails shared.
void CopyReadings(InstanceContext* ctx, MemKind memKind, ReadingNode*& readings, int32_t& nrEntries,
                  int32_t& nrReadings);
// Replaces a tree (node, siblings, descendants) by its copy in memKind.
void CopyTree(InstanceContext* ctx, MemKind memKind, TreeNode*& tree);
// CopyTree; nodeRef, when it points at a node of the source, then points at its copy.
void CopyTreeTracking(InstanceContext* ctx, MemKind memKind, TreeNode*& tree, TreeNode*& nodeRef);
// Replaces a phone list by its copy in memKind, command lists included.
void CopyPhoneList(InstanceContext* ctx, MemKind memKind, PhoneEle*& list);
// Appends a copy (dynamic memory) of a phone list to (head, tail).
void AppendPhoneListCopy(InstanceContext* ctx, PhoneEle*& head, PhoneEle*& tail, const PhoneEle* list);
// Replaces a signal-synthesis list by its copy in memKind.
void CopySigSynthList(InstanceContext* ctx, MemKind memKind, SigSynthEle*& list);
// Replaces a ScUnits record by its copy in memKind.
void CopyScUnits(InstanceContext* ctx, MemKind memKind, ScUnits*& rec);
// Replaces a sample block by its copy in memKind (nullptr stays nullptr).
void CopySampledData(InstanceContext* ctx, MemKind memKind, SampledData*& block);

// Each of these frees as dynamic memory and leaves the variable nullptr.
void DisposeReadings(InstanceContext* ctx, ReadingNode*& readings);
void DisposeTree(InstanceContext* ctx, TreeNode*& tree);
void DisposePhoneList(InstanceContext* ctx, PhoneEle*& list);
void DisposeSigSynthList(InstanceContext* ctx, SigSynthEle*& list);
void DisposeScUnits(InstanceContext* ctx, ScUnits*& rec);
void DisposeSampledData(InstanceContext* ctx, SampledData*& block);

// (head, tail) := copies (dynamic memory) of the phone lists of the tree's
// nodes, depth first, separated by word boundaries.
void TreeToPhoneList(InstanceContext* ctx, PhoneEle*& head, PhoneEle*& tail, const TreeNode* tree);
// Writes the tree's phone symbols into symbols[position...], the word
// separator before each node's phones (only at positions 1 to capacity - 1),
// then a 0 at position; ok := the 0 fitted. Nothing is written at or beyond capacity.
void TreePhoneSymbols(InstanceContext* ctx, uint16_t* symbols, int32_t capacity, int32_t& position,
                      uint16_t wordSeparator, const TreeNode* tree, bool& ok);

// --- commands -------------------------------------------------------------------------

// cmd := a cleared command in memKind (kind MARKER, values 0, strings empty).
void NewCommandRec(InstanceContext* ctx, MemKind memKind, CommandRec*& cmd);
// Appends a new cleared command to (head, tail); the caller fills the tail.
void AppendNewCommandRec(InstanceContext* ctx, MemKind memKind, CommandRec*& head, CommandRec*& tail);
// Appends a copy in memKind of every command of list to (head, tail); returns the last copy.
CommandRec* CopyCommandList(InstanceContext* ctx, const CommandRec* list, MemKind memKind, CommandRec*& head,
                            CommandRec*& tail);
// Frees every command (dynamic memory); list := nullptr.
void DisposeCommandList(InstanceContext* ctx, CommandRec*& list);
// The first PUNCT command and its val1; nullptr and 0 when none.
void FindPunctCommand(InstanceContext* ctx, CommandRec* list, uint16_t& symbol, CommandRec*& cmd);
// val1 of the last INPUTLANGUAGE command; 0 when none.
int32_t GetInputLanguage(InstanceContext* ctx, const CommandRec* list);
// TRUE when the list holds a command that acts on the signal.
bool HasSignalCommand(InstanceContext* ctx, const CommandRec* list);
// The fields a command kind carries; 0 for an unknown kind.
CommandFieldSet GetCommandFieldSet(InstanceContext* ctx, int32_t kind);
// The default of optional field fieldIndex (1 to 5: val2 to val6).
int32_t CommandFieldDefault(InstanceContext* ctx, int32_t kind, int32_t val1, int32_t fieldIndex);
// For AUDIO-EDIT, the operation named name; op -1 and found FALSE otherwise.
void AudioEditOpFromName(InstanceContext* ctx, int32_t kind, std::string_view name, int32_t& op, bool& found);
// For AUDIO-EDIT and an operation 0 to 8, its name; "???" and found FALSE otherwise.
void AudioEditOpName(InstanceContext* ctx, int32_t kind, int32_t op, std::string_view& name, bool& found);
// The name of a command kind in traces ("???" for kinds 29 to 31 and unknown kinds).
std::string_view CommandKindName(int32_t kind);

// The value that carries level (0 to 999, clamped) as a start or end mark.
void EncodeLevelValue(InstanceContext* ctx, int32_t level, bool isEnd, int32_t& value);
// Decodes a level mark; level and isEnd are untouched when the value is none.
void DecodeLevelValue(InstanceContext* ctx, int32_t value, int32_t& level, bool& isEnd, bool& isEncoded);

// Outside [min, max]: warning 905 and the value becomes the nearer bound.
void CheckIntRange(InstanceContext* ctx, int32_t& value, int32_t min, int32_t max, std::string_view name);
// As CheckIntRange for reals; NaN counts as below the minimum.
void CheckRealRange(InstanceContext* ctx, float& value, float min, float max, std::string_view name);

// --- traces ------------------------------------------------------------------------------
// The writers print with MIRTOS.WriteStr, no line end unless stated.

// The symbol tables of a voice that traces name symbols from, and the
// knowledge printers of a node's attributes and of lexicon entries (nullptr:
// nothing is printed for them).
struct TraceKnowledge {
    const MIRTSymTabDef::SymTable* graphemes = nullptr;
    const MIRTSymTabDef::SymTable* phones = nullptr;
    const MIRTSymTabDef::SymTable* categories = nullptr;
    void (*writeAttributes)(InstanceContext* ctx, const TraceKnowledge& k, const CatAttributes& attributes) = nullptr;
    // Writes a lexicon entry; with morphemes, the entry's morphemes instead.
    void (*writeEntry)(InstanceContext* ctx, const TraceKnowledge& k, const LexCursor& entry, bool morphemes) = nullptr;
};

// Appends "<" name ";" val1 ";" str ">" per command to text at position (cut at textCap - 1, zero-terminated).
void CommandListToText(InstanceContext* ctx, char* text, int32_t textCap, int32_t& position, const CommandRec* list);
// Writes the command list's text (at most 999 characters).
void WriteCommandList(InstanceContext* ctx, const CommandRec* list);
// Writes a phone list element by element in mode 0, 1, 4 or 5.
void WritePhoneListMode(InstanceContext* ctx, const TraceKnowledge& k, const PhoneEle* list, int32_t mode);
// WritePhoneListMode in mode 0.
void WritePhoneList(InstanceContext* ctx, const TraceKnowledge& k, const PhoneEle* list);
// Writes a tree, two lines per node, the root chain indented by level blanks.
void WriteTree(InstanceContext* ctx, const TraceKnowledge& k, int32_t level, const TreeNode* tree);
// Writes one line per reading, each indented by level blanks.
void WriteReadings(InstanceContext* ctx, const TraceKnowledge& k, int32_t level, const ReadingsData& readings);
// Writes the names of the grapheme symbols up to the first 0 (at most capacity symbols).
void WriteSymbolString(InstanceContext* ctx, const TraceKnowledge& k, const uint16_t* symbols, int32_t capacity);
// With the trace level above 0 and trace stop set, prompts and waits for a console line.
void TraceStop(InstanceContext* ctx);

}  // namespace mirt::MIRTData
