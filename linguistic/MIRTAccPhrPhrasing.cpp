// Phrasing of the pattern path: phrase records from the accent tree, melting,
// postcyclic deletion, phrase types, accent normalisation, pitch-accent
// reduction and the transfer into the phone-list form.
#include <algorithm>
#include <string>

#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTAccPhrTransfer.h"
#include "linguistic/MIRTAccPhrWork.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTAccPhr::Work {

using MIRTData::BoundaryType;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::PhoneEle;
using MIRTData::PhraseType;
using MIRTMem::MemKind;

namespace {

// Lower indexes are set apart: 0 for the sentence start, 1 after phrase-ending punctuation, 2
// where a boundary is forced. A lower index is a stronger boundary, and below 0 the word starts no
// phrase.
constexpr int32_t kStartDepth = 3;
constexpr int32_t kForcedIndex = 2;
// Index levels the melting keeps; higher ones take no part.
constexpr int32_t kIndexLevels = 100;

bool Accented(int32_t accent) { return accent >= 1 && accent < kNoAccent; }

// The first PUNCT command of a list; nullptr when none.
CommandRec* FirstPunct(CommandRec* list) {
    for (; list != nullptr; list = list->next) {
        if (list->kind == CommandKind::PUNCT) return list;
    }
    return nullptr;
}

int32_t PunctSymbol(const CommandRec* list) {
    const CommandRec* p = FirstPunct(const_cast<CommandRec*>(list));
    return p != nullptr ? p->val1 : 0;
}

bool PhraseEnding(const Run& r, const CommandRec* punct) {
    const int32_t prop = Slot(r, kSlotSeparator);
    if (punct == nullptr || punct->val1 <= 0 || r.voice->graphProp == nullptr || prop <= 0) return false;
    return MIRTSymTab::IntPropVal(r.ctx, r.voice->graphProp, punct->val1, prop) == kPhraseSeparator;
}

// The next record from p on that starts a phrase.
Phrase* NextStart(Phrase* p) {
    while (p != nullptr && p->index < 0) p = p->next;
    return p;
}

bool Strong(const Phrase* p) { return p->index == 0 || p->index == 1; }

struct Phrasing {
    Run& r;
    Phrase* head = nullptr;
    Phrase* tail = nullptr;

    // index is the strength of the boundary before the word. The record shares the leaf's phones
    // and commands instead of copying them.
    void Word(const AccNode* cons, int32_t index) {
        const AccNode* leaf = cons->child;
        auto* rec = MIRTMem::NewRecord<Phrase>(r.ctx, MemKind::working);
        rec->category = cons->category;
        rec->accent = leaf->accent;
        rec->accented = Accented(leaf->accent) ? 1 : 0;
        rec->syllables = 1;
        const int32_t separator = Slot(r, kSlotSyllable);
        for (const PhoneEle* e = leaf->phones; e != nullptr; e = e->next) {
            if (e->isBoundary == 0 && separator != 0 && e->symbol == separator) ++rec->syllables;
        }
        rec->phones = leaf->phones;
        rec->other = leaf->commands;
        CommandRec* punct = FirstPunct(leaf->commands);
        // Phrase-ending punctuation raises a weaker boundary to 1, while the sentence start keeps
        // its 0. The command list is cut after the PUNCT: with x, PUNCT, y the boundary gets x and
        // PUNCT, and the word keeps y.
        if (index > 1 && PhraseEnding(r, punct)) {
            index = 1;
            rec->punct = leaf->commands;
            rec->other = punct->next;
            punct->next = nullptr;
        }
        rec->index = static_cast<int16_t>(std::min<int32_t>(index, INT16_MAX));
        MIRTData::AppendItem(r.ctx, head, tail, rec);
    }

    // The first child repeats its parent's boundary, since both begin at the same word; later
    // children get the current depth. For ((a b) (c d)), entered with depth 3 and index 0, the
    // words get 0 4 3 4.
    void Node(const AccNode* n, int32_t depth, int32_t index) {
        if (n->leaf != 0) return;
        if (n->child != nullptr && n->child->leaf != 0) return Word(n, index);
        bool first = true;
        for (const AccNode* c = n->child; c != nullptr; c = c->next) {
            int32_t i = depth;
            if (first) {
                i = index;
            } else if (c->leaf == 0 && (CatHas(r, c->category, kSlotForced, 0) ||
                                        CatHas(r, c->category, kSlotForced, n->category))) {
                // The value 0 forces the boundary under whatever parent, another value only under
                // a parent of that category.
                i = kForcedIndex;
            }
            first = false;
            Node(c, depth + 1, i);
        }
    }
};

// Joins phrase b to phrase a before it when b's boundary has this level. c is the start after b;
// without one nothing is joined, so the last start in the list stays.
void Melt(Run& r, Phrase* records, int32_t level, bool clitic) {
    const int32_t R = r.voice->phrParam;
    if (!clitic && level < 3 && R < 2) return;
    Phrase* a = NextStart(records);
    Phrase* b = a != nullptr ? NextStart(a->next) : nullptr;
    Phrase* c = b != nullptr ? NextStart(b->next) : nullptr;
    while (c != nullptr) {
        bool melt = false;
        if (b->index == level) {
            if (clitic) {
                // An unaccented a takes in b unless a's own boundary is weaker than this level; an
                // unaccented b leans back on a only when a stronger boundary follows it.
                melt = (a->accented == 0 && a->index <= level) || (b->accented == 0 && c->index < level);
            } else {
                // Each limit is R accents, one more under 3 syllables and one fewer over 4. With R
                // = 2, phrases of 2, 4 and 5 syllables are allowed 3, 2 and 1.
                const int32_t la = R + (a->syllables < 3 ? 1 : 0) - (a->syllables > 4 ? 1 : 0);
                const int32_t lb = R + (b->syllables < 3 ? 1 : 0) - (b->syllables > 4 ? 1 : 0);
                melt = a->index <= level &&
                       ((c->index <= level && a->accented <= la) || (c->index < level && b->accented <= lb));
            }
        }
        if (melt) {
            // a now stands for both phrases and stays in place, so the next comparison sees the
            // summed accents and syllables.
            b->index = -1;
            a->accented += b->accented;
            a->syllables += b->syllables;
        } else {
            a = b;
        }
        b = c;
        c = NextStart(c->next);
    }
}

void MeltPass(Run& r, Phrase* records, bool clitic) {
    bool used[kIndexLevels] = {};
    for (const Phrase* p = records; p != nullptr; p = p->next) {
        if (p->index >= 2 && p->index < kIndexLevels) used[p->index] = true;
    }
    // The weakest boundaries go first, so small units join before large ones, and indexes 0 and 1
    // are never melted. Melting writes no index but -1, so no new level can appear after the
    // levels were noted.
    for (int32_t level = kIndexLevels - 1; level >= 2; --level) {
        if (used[level]) Melt(r, records, level, clitic);
    }
    if (r.trace > 0) WritePhrases(r, clitic ? "after clitic melting" : "after rhythmic melting", records);
}

// The records of the phrase starting at start, up to the next phrase start.
template <class F>
void ForPhrase(Phrase* start, F&& f) {
    // After start, only records with a negative index belong to the phrase; the closing record
    // ends it and is never passed to f.
    for (Phrase* p = start; p != nullptr && !p->closing && (p == start || p->index < 0); p = p->next) f(*p);
}

}  // namespace

void WritePhrases(const Run& r, std::string_view title, const Phrase* records) {
    MIRTOS::WriteStrLn(r.ctx, title);
    for (const Phrase* p = records; p != nullptr; p = p->next) {
        MIRTOS::WriteStr(r.ctx, "  ");
        MIRTOS::WriteInt(r.ctx, p->index, 3);
        MIRTOS::WriteInt(r.ctx, p->accented, 3);
        MIRTOS::WriteInt(r.ctx, p->syllables, 3);
        MIRTOS::WriteInt(r.ctx, p->accent, 3);
        MIRTOS::WriteInt(r.ctx, static_cast<int32_t>(p->type), 3);
        MIRTOS::WriteStr(r.ctx, " ");
        if (p->closing) {
            MIRTOS::WriteStr(r.ctx, "END");
        } else {
            WriteCat(r, p->category);
        }
        MIRTOS::WriteLn(r.ctx);
    }
}

Phrase* InitialPhrasing(Run& r, const AccNode* tree, const CommandRec* commands) {
    Phrasing ph{r};
    bool first = true;
    for (const AccNode* n = tree; n != nullptr; n = n->next) {
        ph.Node(n, kStartDepth, first ? 0 : kStartDepth);
        first = false;
    }
    auto* closing = MIRTMem::NewRecord<Phrase>(r.ctx, MemKind::working);
    closing->closing = true;
    closing->accent = static_cast<int16_t>(kNoAccent);
    // Takes the carried commands that no word followed, then the sentence's own, so they keep text
    // order and none is dropped.
    closing->punct = r.carried;
    MIRTData::CopyCommandList(r.ctx, commands, MemKind::working, closing->punct, r.carriedTail);
    r.carried = nullptr;
    r.carriedTail = nullptr;
    MIRTData::AppendItem(r.ctx, ph.head, ph.tail, closing);
    if (r.trace > 0) WritePhrases(r, "initial phrasing: ", ph.head);
    return ph.head;
}

void MeltPhrases(Run& r, Phrase* records) {
    for (const Phrase* p = records; p != nullptr; p = p->next) {
        if (p->index >= kIndexLevels) MIRTOS::WriteMsg(r.ctx, "*** maximum nr of phrase boundary index levels exceeded\n");
    }
    // Clitic melting comes first, so the rhythmic pass measures phrases that already include the
    // unaccented words joined to them.
    MeltPass(r, records, true);
    MeltPass(r, records, false);
}

void PostcyclicDeletion(Run& r, Phrase* records) {
    Phrase* start = records;
    while (start != nullptr) {
        Phrase* end = start->next;
        while (end != nullptr && !Strong(end)) end = end->next;
        Phrase* strongest = start;
        for (Phrase* p = start; p != end; p = p->next) {
            // The lowest number is the strongest accent, and <= lets the last of several equals
            // win.
            if (p->accent <= strongest->accent) strongest = p;
        }
        // Boundaries after the strongest word of a stretch are removed: accents 2 1 3 with indexes
        // 0 3 4 end with indexes 0 3 -1.
        for (Phrase* p = strongest->next; p != end; p = p->next) p->index = -1;
        start = end;
    }
    if (r.trace > 0) WritePhrases(r, "after postcyclic deletion: ", records);
}

void SetPhraseTypes(Run& r, Phrase* records) {
    if (r.trace > 0) WritePhrases(r, "before setting phrase types: ", records);
    const int32_t question = Slot(r, kSlotQuestion);
    const int32_t exclamation = Slot(r, kSlotExclamation);
    bool isQuestion = false;
    bool isExclamation = false;
    for (const Phrase* p = records; p != nullptr; p = p->next) {
        const int32_t sym = PunctSymbol(p->punct);
        // A missing symbol is skipped here, or it would equal a punctuation slot whose value is 0.
        if (sym <= 0) continue;
        if (sym == question) isQuestion = true;
        if (sym == exclamation) isExclamation = true;
    }
    PhraseType sentence = PhraseType::PHRAT;
    if (isQuestion) {
        sentence = PhraseType::PHRAY;
        bool seenCategory = false;
        bool alternative = false;
        bool whWord = false;
        for (const Phrase* p = records; p != nullptr; p = p->next) {
            if (p->closing) continue;
            if (CatHas(r, p->category, kSlotQuestionWord, kQuestionWord)) whWord = true;
            // seenCategory is set after this test, so an alternative marker on the first word with
            // a category does not count.
            if (seenCategory && CatHas(r, p->category, kSlotQuestionWord, kAlternative)) alternative = true;
            if (p->category > 0) seenCategory = true;
        }
        if (whWord) {
            sentence = PhraseType::PHRAW;
        } else if (alternative) {
            sentence = PhraseType::PHRAAF;
        }
    } else if (isExclamation) {
        sentence = PhraseType::PHRAE;
    }
    if (sentence == PhraseType::PHRAAF) {
        for (Phrase* p = records; p != nullptr; p = p->next) {
            // Such a word starts a phrase again even where melting or deletion had removed its
            // boundary; strong boundaries keep their index.
            if (!p->closing && !Strong(p) && CatHas(r, p->category, kSlotQuestionWord, kAlternative)) p->index = 2;
        }
    }
    Phrase* last = nullptr;
    bool first = true;
    for (Phrase* p = records; p != nullptr; p = p->next) {
        p->type = PhraseType::PHRANIL;
        if (p->closing || p->index < 0) continue;
        p->type = sentence != PhraseType::PHRAAF ? PhraseType::PHRAP
                                                  : (first ? PhraseType::PHRAAI : PhraseType::PHRAAM);
        first = false;
        last = p;
    }
    // The last phrase takes the sentence type in place of the one set in the loop: three phrases
    // of an alternative question get PHRAAI, PHRAAM and PHRAAF, a single one gets PHRAAF.
    if (last != nullptr) last->type = sentence;
    if (r.trace > 0) WritePhrases(r, "after setting phrase types: ", records);
}

void NormalizeAccents(Run& r, Phrase* records) {
    if (Switch(r, kSlotAlone)) {
        for (Phrase* p = records; p != nullptr; p = p->next) {
            // After this no word has accent 1, so in each phrase the nucleus alone receives it
            // below.
            if (!p->closing && Accented(p->accent)) ++p->accent;
        }
    }
    const bool firstNucleus = Switch(r, kSlotFirstNucleus);
    for (Phrase* start = records; start != nullptr; start = start->next) {
        if (start->closing || start->index < 0) continue;
        Phrase* nucleus = start;
        ForPhrase(start, [&](Phrase& p) {
            // The switch settles equal accents: the strict comparison keeps the first word, <=
            // moves on to the last.
            if (firstNucleus ? p.accent < nucleus->accent : p.accent <= nucleus->accent) nucleus = &p;
        });
        // The nucleus is accented even where every word of the phrase is unaccented.
        if (nucleus->accent >= 1 && nucleus->accent <= kNoAccent) nucleus->accent = 1;
        bool present[kNoAccent] = {};
        ForPhrase(start, [&](Phrase& p) {
            if (Accented(p.accent)) present[p.accent] = true;
        });
        int16_t rank[kNoAccent] = {};
        int16_t next = 0;
        // Ranks close the gaps between the accents present, so 1 4 4 6 becomes 1 2 2 3.
        for (int32_t a = 1; a < kNoAccent; ++a) {
            if (present[a]) rank[a] = ++next;
        }
        ForPhrase(start, [&](Phrase& p) {
            if (!Accented(p.accent)) return;
            if (rank[p.accent] != p.accent && r.trace > 1) {
                MIRTOS::WriteStr(r.ctx, "accent normalization: ");
                MIRTOS::WriteInt(r.ctx, p.accent, 0);
                MIRTOS::WriteStr(r.ctx, " changed to ");
                MIRTOS::WriteInt(r.ctx, rank[p.accent], 0);
                MIRTOS::WriteLn(r.ctx);
            }
            p.accent = rank[p.accent];
            // The category's value is the strongest accent a word may keep unless it has accent 1:
            // a 2 under a value of 3 becomes 3. A -1 from CatInt limits nothing.
            const int32_t least = CatInt(r, p.category, kSlotAccentable);
            if (p.accent > 1 && p.accent < least) p.accent = static_cast<int16_t>(std::min<int32_t>(least, kNoAccent));
        });
    }
    if (r.trace > 0) WritePhrases(r, "accent normalization and accent limitation: ", records);
}

void ReducePitchAccents(Run& r, Phrase* records) {
    Phrase* strong = records;
    for (Phrase* p = records; p != nullptr; p = p->next) {
        const PhraseType t = p->type;
        if (!p->closing && p->index >= 0 &&
            (t == PhraseType::PHRAY || t == PhraseType::PHRAAI || t == PhraseType::PHRAAM || t == PhraseType::PHRAAF)) {
            // Weakens the 2s from the latest strong start up to p, while the words from p on keep
            // theirs: 2 1 before a PHRAY phrase becomes 3 1.
            for (Phrase* q = strong; q != nullptr && q != p; q = q->next) {
                if (q->accent == 2) q->accent = 3;
            }
        }
        // Updated only after the loop, so a strong p still reaches back to the strong start before
        // it.
        if (Strong(p)) strong = p;
    }
    if (r.trace > 0) WritePhrases(r, "reduction of pitch accents: ", records);
}

void TransferToPhoneList(Run& r, const Phrase* records, PhoneEle*& head, PhoneEle*& tail) {
    for (const Phrase* p = records; p != nullptr; p = p->next) {
        if (p->index >= 0) {
            // Indexes from 2 up are all written as 2, so the depth levels do not reach the phone
            // list.
            MIRTData::NewBoundaryEle(r.ctx, MemKind::working, head, tail, true, BoundaryType::BOUNDPHRASE,
                                     static_cast<int16_t>(std::min<int32_t>(p->index, 2)), p->type, 0);
        } else {
            MIRTData::NewBoundaryEle(r.ctx, MemKind::working, head, tail, true, BoundaryType::BOUNDWORD, -1,
                                     PhraseType::PHRANIL, 0);
        }
        CommandRec* last = nullptr;
        // tail is the boundary just appended, so the punctuation commands stand before the word's
        // phones; the other commands go along with the word.
        MIRTData::CopyCommandList(r.ctx, p->punct, MemKind::working, tail->commands, last);
        if (!p->closing) TransferWordPhones(r.ctx, r.voice, p->phones, TransferAccent(p->accent), p->other, head, tail);
    }
}

}  // namespace mirt::MIRTAccPhr::Work
