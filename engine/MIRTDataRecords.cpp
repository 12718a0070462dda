// Constructors, copies and disposal of the item data records.
#include <bit>

#include "engine/MIRTData.h"
#include "engine/MIRTDataVars.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTData {

// --- constructors ------------------------------------------------------------------

void NewSimpleTokenRec(InstanceContext* ctx, MemKind memKind, SimpleTokenRec*& rec) {
    rec = NewRec<SimpleTokenRec>(ctx, memKind);
    // UNDEF is 8, while 0 is STSPACE, so a new record has to be set explicitly or it could pass
    // for a space token.
    rec->type = SimpleTokenType::UNDEF;
    rec->subType = -1;
}

void NewTreeNode(InstanceContext* ctx, MemKind memKind, uint16_t category, const CatAttributes& attributes,
                 TreeNode*& node) {
    node = NewRec<TreeNode>(ctx, memKind);
    node->category = category;
    node->attributes = attributes;
}

void AddNewTreeNode(InstanceContext* ctx, MemKind memKind, TreeNode*& head, TreeNode*& tail, bool atEnd,
                    uint16_t category, const CatAttributes& attributes) {
    TreeNode* node = nullptr;
    NewTreeNode(ctx, memKind, category, attributes, node);
    InsertListNode(ctx, head, tail, atEnd, node);
}

void NewPhoneEle(InstanceContext* ctx, MemKind memKind, PhoneEle*& head, PhoneEle*& tail, bool atEnd,
                 uint16_t phone) {
    PhoneEle* e = NewRec<PhoneEle>(ctx, memKind);
    e->symbol = phone;
    e->secondSymbol = kNoSecondPhone;
    InsertListNode(ctx, head, tail, atEnd, e);
}

void NewBoundaryEle(InstanceContext* ctx, MemKind memKind, PhoneEle*& head, PhoneEle*& tail, bool atEnd,
                    BoundaryType type, int16_t index, PhraseType phraseType, int16_t accent) {
    NewPhoneEle(ctx, memKind, head, tail, atEnd, 0);
    // NewPhoneEle has just linked the element at the end chosen by atEnd, so the same flag tells
    // where to find it again. Its symbol stays 0, since the phone fields carry no meaning in a
    // boundary.
    PhoneEle* e = atEnd ? tail : head;
    e->isBoundary = 1;
    e->type = type;
    e->index = index;
    e->phraseType = phraseType;
    e->accent = accent;
}

void AllocPhoneEle(InstanceContext* ctx, MemKind memKind, PhoneEle*& ele) { ele = NewRec<PhoneEle>(ctx, memKind); }

void AddSynEle(InstanceContext* ctx, MemKind memKind, SigSynthKind kind, const int32_t (&words)[kSigSynthWords],
               SigSynthEle*& head, SigSynthEle*& tail) {
    SigSynthEle* e = NewRec<SigSynthEle>(ctx, memKind);
    e->kind = kind;
    // Shifts from the 0-based argument to the 1-based data words: words[0] lands in word[1] and
    // words[13] in word[14]. Callers that pass a shorter braced list get zeros in the remaining
    // words.
    for (int32_t i = 0; i < kSigSynthWords; ++i) e->word[i + 1] = words[i];
    AppendItem(ctx, head, tail, e);
}

void AddSynStartEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, int32_t value, bool flag) {
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::SYNSTART, {value, flag ? 1 : 0}, head, tail);
}

// Accepts kinds 0 (SYNSTART) to 7 (CMD). The test relies on CMD being the last enumerator: a kind
// added after it would be refused with a warning until this bound is moved.
bool WritableSigSynthKind(InstanceContext* ctx, const SigSynthEle& e) {
    const int32_t kind = static_cast<int32_t>(e.kind);
    if (kind >= 0 && kind <= static_cast<int32_t>(SigSynthKind::CMD)) return true;
    MIRTOS::TraceMsg(ctx, "*** warning: signal-synthesis element of unknown kind %d not written\n", {}, {}, {}, kind);
    return false;
}

void AddSynFinEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail) {
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::SYNFIN, {}, head, tail);
}

// The argument order differs from the stored order: part comes second here but is stored as word
// 4, after elementId, leftId and rightId in words 1 to 3. The ten further values fill words 5 to
// 14, so the element is exactly full.
void AddSynUSelEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, int32_t elementId,
                   int32_t part, int32_t leftId, int32_t rightId, const int32_t (&more)[10]) {
    int32_t w[kSigSynthWords] = {elementId, leftId, rightId, part};
    for (int32_t i = 0; i < 10; ++i) w[4 + i] = more[i];
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::SYNUSEL, w, head, tail);
}

void AddSynKind3Ele(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, const ScopeRecord& scope) {
    int32_t w[kSigSynthWords] = {scope.count};
    // Copies the eight slots whatever scope.count says, so a reader has to use word 1 to know how
    // many of words 2 to 9 count. Words 10 to 14 stay 0.
    for (int32_t i = 0; i < kMaxScopeParts; ++i) w[1 + i] = scope.alternatives[i];
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::NUMPERSCOPE, w, head, tail);
}

void AddSynSilEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, int32_t length) {
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::SYNSIL, {length}, head, tail);
}

void AddSynPPSEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, uint16_t phone, uint16_t value) {
    // Both values share word 1, with value in the high half: phone 5 and value 80 give 80 * 65536
    // + 5 = 5242885, which PPSPhone and PPSDuration split again.
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::SYNPPS, {PPSWord(phone, value)}, head, tail);
}

void AddSynCommandsEle(InstanceContext* ctx, SigSynthEle*& head, SigSynthEle*& tail, const CommandRec* list) {
    // An empty list adds no element, so a CMD element made here starts from a non-empty command
    // list.
    if (list == nullptr) return;
    AddSynEle(ctx, MemKind::dynamic, SigSynthKind::CMD, {}, head, tail);
    CommandRec* cmdTail = nullptr;
    // AddSynEle has left tail at the new CMD element, so the copy is hung on that element and the
    // caller keeps its own list.
    CopyCommandList(ctx, list, MemKind::dynamic, tail->commands, cmdTail);
}

void NewScUnits(InstanceContext* ctx, ScUnits*& rec) { rec = NewRec<ScUnits>(ctx, MemKind::dynamic); }

void NewUnitEntry(InstanceContext* ctx, UnitEntry*& entry) { entry = NewRec<UnitEntry>(ctx, MemKind::dynamic); }

// --- readings ------------------------------------------------------------------------

namespace {

ReadingEntry* Forwarded(const ReadingEntry* e) { return std::bit_cast<ReadingEntry*>(e->share); }

}  // namespace

// Replaces the caller's pointer by a deep copy that keeps shared tails shared; the source list is
// not freed. During the copy, share in a source entry holds the address of its duplicate. For
// readings A-C and B-C, the first makes A' and C', the second makes B' and links it to the
// existing C', giving nrEntries 3 and nrReadings 2.
void CopyReadings(InstanceContext* ctx, MemKind memKind, ReadingNode*& readings, int32_t& nrEntries,
                  int32_t& nrReadings) {
    nrEntries = 0;
    nrReadings = 0;
    for (ReadingNode* r = readings; r != nullptr; r = r->next) {
        // Clears the work field throughout before the copy starts: a value left by an earlier copy
        // or disposal would be taken for a forwarding address.
        for (ReadingEntry* e = r->entries; e != nullptr; e = e->next) e->share = 0;
    }
    ReadingNode* head = nullptr;
    ReadingNode* tail = nullptr;
    for (const ReadingNode* r = readings; r != nullptr; r = r->next) {
        ReadingNode* nr = NewRec<ReadingNode>(ctx, memKind);
        nr->category = r->category;
        nr->cost = r->cost;
        AppendItem(ctx, head, tail, nr);
        ++nrReadings;
        ReadingEntry** link = &nr->entries;
        for (ReadingEntry* e = r->entries; e != nullptr; e = e->next) {
            // An entry already copied brings its whole tail with it, because the earlier reading
            // was followed to its end or to another copied entry. Linking to the duplicate
            // therefore completes this reading.
            if (e->share != 0) {
                *link = Forwarded(e);
                break;
            }
            ReadingEntry* ne = NewRec<ReadingEntry>(ctx, memKind);
            ne->cursor = e->cursor;
            ne->stretch = e->stretch;
            // The forwarding address must be recorded as soon as the duplicate exists, so that a
            // later reading reaching this entry finds it.
            e->share = std::bit_cast<uintptr_t>(ne);
            *link = ne;
            link = &ne->next;
            ++nrEntries;
        }
    }
    readings = head;
}

// Frees the readings in three passes: clear share, count the links that lead to an entry, then
// free an entry when its last link is gone. With A-C and B-C, C is counted 2; the first reading
// frees A and lowers C to 1, the second frees B and then C.
void DisposeReadings(InstanceContext* ctx, ReadingNode*& readings) {
    for (ReadingNode* r = readings; r != nullptr; r = r->next) {
        for (ReadingEntry* e = r->entries; e != nullptr; e = e->next) e->share = 0;
    }
    for (ReadingNode* r = readings; r != nullptr; r = r->next) {
        for (ReadingEntry* e = r->entries; e != nullptr; e = e->next) {
            if (e->share != 0) {
                ++e->share;
                // The tail behind a shared entry was counted on the first visit. Counting it again
                // would leave its share too high, and the last pass would never free it.
                break;
            }
            e->share = 1;
        }
    }
    ReadingNode* r = readings;
    while (r != nullptr) {
        ReadingEntry* e = r->entries;
        while (e != nullptr) {
            if (e->share != 1) {
                --e->share;
                // Another reading still leads here, so this entry and its tail are left to that
                // reading.
                break;
            }
            // The successor is read before the record is freed, as the link lies inside the
            // record.
            ReadingEntry* following = e->next;
            FreeRec(ctx, e);
            e = following;
        }
        ReadingNode* following = r->next;
        FreeRec(ctx, r);
        r = following;
    }
    readings = nullptr;
}

// --- trees -----------------------------------------------------------------------------

namespace {

// Copies a sibling chain with its descendants; found := the copy of target.
TreeNode* CopyChain(InstanceContext* ctx, MemKind memKind, const TreeNode* src, const TreeNode* target,
                    TreeNode*& found) {
    TreeNode* head = nullptr;
    TreeNode* tail = nullptr;
    for (; src != nullptr; src = src->next) {
        TreeNode* n = CopyRec(ctx, memKind, *src);
        // The record copy still carries the source's links. This one is cut so that the copy
        // cannot lead into the source chain; child, phones and commands are replaced below for the
        // same reason.
        n->next = nullptr;
        // Recursion goes down the children only, while siblings are handled by the loop, so stack
        // use grows with the depth of the tree and not with its width.
        n->child = CopyChain(ctx, memKind, src->child, target, found);
        CopyPhoneList(ctx, memKind, n->phones);
        CommandRec* cmdTail = nullptr;
        n->commands = nullptr;
        CopyCommandList(ctx, src->commands, memKind, n->commands, cmdTail);
        // Compares addresses, not contents. With a null target nothing matches, since src is
        // non-null inside the loop; CopyTree relies on that.
        if (src == target) found = n;
        AppendItem(ctx, head, tail, n);
    }
    return head;
}

}  // namespace

void CopyTree(InstanceContext* ctx, MemKind memKind, TreeNode*& tree) {
    TreeNode* found = nullptr;
    tree = CopyChain(ctx, memKind, tree, nullptr, found);
}

void CopyTreeTracking(InstanceContext* ctx, MemKind memKind, TreeNode*& tree, TreeNode*& nodeRef) {
    TreeNode* found = nullptr;
    tree = CopyChain(ctx, memKind, tree, nodeRef, found);
    // When the node is not in the tree, or nodeRef was null, the reference stays as it was.
    // Otherwise it moves to the matching node of the copy, so that it does not keep pointing into
    // the source tree.
    if (found != nullptr) nodeRef = found;
}

void DisposeTree(InstanceContext* ctx, TreeNode*& tree) {
    TreeNode* n = tree;
    while (n != nullptr) {
        // Descendants and attached lists go first, because their addresses are lost once the node
        // itself is freed.
        DisposeTree(ctx, n->child);
        DisposePhoneList(ctx, n->phones);
        DisposeCommandList(ctx, n->commands);
        TreeNode* following = n->next;
        FreeRec(ctx, n);
        n = following;
    }
    tree = nullptr;
}

// --- phone lists -------------------------------------------------------------------------

namespace {

// Copies a list of records that carry command lists; has(record) says whether
// a record's commands are copied with it.
template <class T, class Has>
T* CopyWithCommands(InstanceContext* ctx, MemKind memKind, const T* list, Has has) {
    T* head = nullptr;
    T* tail = nullptr;
    for (const T* s = list; s != nullptr; s = s->next) {
        T* e = CopyRec(ctx, memKind, *s);
        // Drops the source's command pointer taken over by the record copy. Without this, a record
        // whose commands are not copied would share them with its source.
        e->commands = nullptr;
        if (s->commands != nullptr && has(*s)) {
            CommandRec* cmdTail = nullptr;
            CopyCommandList(ctx, s->commands, memKind, e->commands, cmdTail);
        }
        AppendItem(ctx, head, tail, e);
    }
    return head;
}

// Frees a list of records that carry command lists (where has says so).
template <class T, class Has>
void DisposeWithCommands(InstanceContext* ctx, T*& list, Has has) {
    T* s = list;
    while (s != nullptr) {
        // The predicate has to be the one used for copying, so that what a copy owns is also what
        // gets freed.
        if (s->commands != nullptr && has(*s)) DisposeCommandList(ctx, s->commands);
        T* following = s->next;
        FreeRec(ctx, s);
        s = following;
    }
    list = nullptr;
}

constexpr auto kAlways = [](const PhoneEle&) { return true; };
// For signal-synthesis elements only the CMD kind owns a command list; on other kinds the field is
// neither copied nor freed.
constexpr auto kIfCmd = [](const SigSynthEle& e) { return e.kind == SigSynthKind::CMD; };

}  // namespace

void CopyPhoneList(InstanceContext* ctx, MemKind memKind, PhoneEle*& list) {
    list = CopyWithCommands(ctx, memKind, list, kAlways);
}

void AppendPhoneListCopy(InstanceContext* ctx, PhoneEle*& head, PhoneEle*& tail, const PhoneEle* list) {
    // The cast only serves the in-out parameter: CopyPhoneList reads the source and redirects this
    // local pointer to the copy, so the caller's list stays unchanged.
    PhoneEle* copy = const_cast<PhoneEle*>(list);
    CopyPhoneList(ctx, MemKind::dynamic, copy);
    AppendList(ctx, head, tail, copy, LastListElement(ctx, copy));
}

void DisposePhoneList(InstanceContext* ctx, PhoneEle*& list) { DisposeWithCommands(ctx, list, kAlways); }

// --- signal-synthesis lists, explicit units, samples ---------------------------------------

void CopySigSynthList(InstanceContext* ctx, MemKind memKind, SigSynthEle*& list) {
    list = CopyWithCommands(ctx, memKind, list, kIfCmd);
}

void DisposeSigSynthList(InstanceContext* ctx, SigSynthEle*& list) { DisposeWithCommands(ctx, list, kIfCmd); }

void CopyScUnits(InstanceContext* ctx, MemKind memKind, ScUnits*& rec) {
    if (rec == nullptr) return;
    ScUnits* c = CopyRec(ctx, memKind, *rec);
    // c->phones still points to the source list at this moment; the call replaces it with a copy
    // owned by c. The scope record holds plain numbers and came along with the record copy.
    CopyPhoneList(ctx, memKind, c->phones);
    UnitEntry* head = nullptr;
    UnitEntry* tail = nullptr;
    for (const UnitEntry* u = rec->units; u != nullptr; u = u->next) AppendItem(ctx, head, tail, CopyRec(ctx, memKind, *u));
    c->units = head;
    rec = c;
}

void DisposeScUnits(InstanceContext* ctx, ScUnits*& rec) {
    if (rec == nullptr) return;
    DisposePhoneList(ctx, rec->phones);
    UnitEntry* u = rec->units;
    while (u != nullptr) {
        UnitEntry* following = u->next;
        FreeRec(ctx, u);
        u = following;
    }
    FreeRec(ctx, rec);
}

void CopySampledData(InstanceContext* ctx, MemKind memKind, SampledData*& block) {
    // The samples lie inside the record, so one record copy is a full copy. A DATA item may have
    // no block, and then the pointer stays null.
    if (block != nullptr) block = CopyRec(ctx, memKind, *block);
}

void DisposeSampledData(InstanceContext* ctx, SampledData*& block) { FreeRec(ctx, block); }

// --- phone lists of trees -------------------------------------------------------------------

namespace {

// Visits a node before its children and its children before its next sibling. A word boundary goes
// in front of each non-empty phone list, the first included; TreeToPhoneList removes that leading
// one.
void CollectPhones(InstanceContext* ctx, const TreeNode* n, PhoneEle*& head, PhoneEle*& tail) {
    for (; n != nullptr; n = n->next) {
        if (n->phones != nullptr) {
            NewBoundaryEle(ctx, MemKind::dynamic, head, tail, true, BoundaryType::BOUNDWORD, -1,
                           PhraseType::PHRANIL, 0);
            AppendPhoneListCopy(ctx, head, tail, n->phones);
        }
        CollectPhones(ctx, n->child, head, tail);
    }
}

void CollectSymbols(const TreeNode* n, uint16_t* symbols, int32_t capacity, int32_t& position,
                    uint16_t wordSeparator, bool& overflow) {
    for (; n != nullptr; n = n->next) {
        if (n->phones != nullptr) {
            // No separator is written at position 0, so a fresh array starts with a phone, while
            // an array that already holds symbols gets a separator before the next list.
            if (position >= 1 && position <= capacity - 1) symbols[position++] = wordSeparator;
            for (const PhoneEle* p = n->phones; p != nullptr; p = p->next) {
                if (p->isBoundary != 0) continue;
                if (position < 0 || position >= capacity) {
                    overflow = true;
                    continue;
                }
                symbols[position++] = p->symbol;
            }
        }
        CollectSymbols(n->child, symbols, capacity, position, wordSeparator, overflow);
    }
}

}  // namespace

void TreeToPhoneList(InstanceContext* ctx, PhoneEle*& head, PhoneEle*& tail, const TreeNode* tree) {
    head = nullptr;
    tail = nullptr;
    CollectPhones(ctx, tree, head, tail);
    if (head == nullptr) return;
    PhoneEle* first = head;
    head = first->next;
    if (head == nullptr) tail = nullptr;
    // Cuts the leading boundary off before disposal, which follows next and would otherwise free
    // the whole result. Lists p1 p2 and p3 are collected as boundary p1 p2 boundary p3 and
    // returned as p1 p2 boundary p3.
    first->next = nullptr;
    DisposePhoneList(ctx, first);
}

void TreePhoneSymbols(InstanceContext*, uint16_t* symbols, int32_t capacity, int32_t& position,
                      uint16_t wordSeparator, const TreeNode* tree, bool& ok) {
    bool overflow = false;
    CollectSymbols(tree, symbols, capacity, position, wordSeparator, overflow);
    // One place must remain for the closing 0. Two lists of two and one phones take four places
    // with their separator: capacity 4 gives ok false and no terminator, capacity 5 puts the 0 at
    // index 4.
    ok = !overflow && position >= 0 && position < capacity;
    if (ok) symbols[position] = 0;
}

}  // namespace mirt::MIRTData
