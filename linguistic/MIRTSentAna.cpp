/*
 * Gathers the readings and commands of a sentence in a chart of positions and parses the chart
 * once the sentence ends. A reading becomes a cell between two positions, counted from a base that
 * moves up to the highest position when a token closes or commands arrive. The sentence ends at a
 * command that marks its end, at the command limit, at FINISH, or by force when positions,
 * elements or phones run out. After the parse the chart is shifted down, so what belongs to the
 * next sentence starts at 0. The chart stays with the channel between steps. Entry copies of freed
 * cells are kept until the next step begins, so that output made from them can still be used and
 * forwarded.
 */
#include "linguistic/MIRTSentAna.h"

#include <algorithm>
#include <cstring>

#include "engine/MIRTChannels.h"
#include "engine/MIRTDataVoice.h"
#include "engine/MIRTHooks.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "lingware/MIRTSysConf.h"
#include "linguistic/MIRTPhonConv.h"
#include "linguistic/MIRTSentAnaChart.h"
#include "linguistic/SentenceEnd.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTSentAna {

namespace KD = MIRTKnowlDef;
using MIRTData::CommandKind;
using MIRTData::CommandRec;
using MIRTData::Item;
using MIRTData::ItemKind;
using MIRTData::ReadingEntry;
using MIRTData::ReadingNode;
using MIRTMem::MemKind;

namespace {

// Size of the buffer for one entry's phone string; an entry therefore counts 500 at most.
constexpr int32_t kPhonCap = 500;

// The channel being served.
struct Vars {
    ChannelRecord* channel;
};

// What one step works with.
struct Step {
    InstanceContext* ctx;
    ChannelRecord* channel;
    // This and voice may be null. SentAnaStep tests both before it calls anything that uses them.
    SentenceChart* chart;
    const KD::VoiceKnowledge* voice;
    Item* head = nullptr;
    Item* tail = nullptr;
};

void FreeCopies(InstanceContext* ctx, EntryCopy*& list) {
    while (list != nullptr) {
        EntryCopy* next = list->next;
        MIRTMem::FreeRecord(ctx, MemKind::dynamic, list);
        list = next;
    }
}

// Points every entry of an insertable lexicon at a private copy held by the cell.
void CopyInsertableEntries(InstanceContext* ctx, ReadingCell* cell) {
    for (ReadingNode* r = cell->readings; r != nullptr; r = r->next) {
        for (ReadingEntry* e = r->entries; e != nullptr; e = e->next) {
            const MIRTLex::Lexicon* lex = e->cursor.lexicon;
            if (lex == nullptr || lex->compressed || e->cursor.entry == nullptr) continue;
            bool own = false;
            // An entry already pointing at a copy of this cell is passed over, so meeting the same
            // entry twice does not make a copy of a copy.
            for (const EntryCopy* c = cell->copies; c != nullptr && !own; c = c->next) own = &c->entry == e->cursor.entry;
            if (own) continue;
            auto* copy = MIRTMem::NewRecord<EntryCopy>(ctx, MemKind::dynamic);
            copy->entry = *e->cursor.entry;
            // The original's link leads to other records of the lexicon; the copy has to stand
            // alone.
            copy->entry.next = nullptr;
            copy->next = cell->copies;
            cell->copies = copy;
            e->cursor.entry = &copy->entry;
        }
    }
}

// Frees a cell list; the entry copies go to the retired list.
void FreeCells(InstanceContext* ctx, SentenceChart* chart, ReadingCell*& cells) {
    while (cells != nullptr) {
        ReadingCell* next = cells->next;
        MIRTData::DisposeReadings(ctx, cells->readings);
        while (cells->copies != nullptr) {
            EntryCopy* c = cells->copies;
            cells->copies = c->next;
            c->next = chart->retired;
            chart->retired = c;
        }
        MIRTMem::FreeRecord(ctx, MemKind::dynamic, cells);
        cells = next;
    }
}

// Takes the record's commands out of the chart's total, which must stay the sum over the
// positions. rec names the slot itself, not a copy of the pointer, since the other functions take
// a null slot to mean no record.
void FreePosition(InstanceContext* ctx, SentenceChart* chart, int32_t i) {
    ChartPosition*& rec = chart->pos[i];
    if (rec == nullptr) return;
    FreeCells(ctx, chart, rec->cells);
    MIRTData::DisposeCommandList(ctx, rec->commands);
    chart->nrCommands -= rec->nrCommands;
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, rec);
}

// The index is not checked: callers must keep it between 0 and kChartPositions - 1.
ChartPosition* EnsurePosition(InstanceContext* ctx, SentenceChart* chart, int32_t i) {
    if (chart->pos[i] == nullptr) chart->pos[i] = MIRTMem::NewRecord<ChartPosition>(ctx, MemKind::dynamic);
    return chart->pos[i];
}

// The records of positions 0 to n - 1 are freed; n loses its commands and
// counts; everything from n moves down by n.
void ShiftChart(InstanceContext* ctx, SentenceChart* chart, int32_t n) {
    if (n < 0) return;
    for (int32_t i = 0; i < n && i < kChartPositions; ++i) FreePosition(ctx, chart, i);
    // highest can lie past the last slot for a moment, when EnterReadings has raised it for a
    // reading that does not fit yet. It is clipped here for indexing, while the full value is
    // shifted at the end.
    const int32_t top = std::min(chart->highest, kChartPositions - 1);
    if (n < kChartPositions && chart->pos[n] != nullptr) {
        ChartPosition* at = chart->pos[n];
        // The commands at n belong to the sentence just ended, but the cells starting there belong
        // to the next one and stay.
        MIRTData::DisposeCommandList(ctx, at->commands);
        at->commandsTail = nullptr;
        chart->nrCommands -= at->nrCommands;
        at->nrCommands = 0;
        // Phones and elements are running totals from the start of the sentence, so later
        // positions lose what n had reached: with 40 phones at n and 55 further on, 15 remain.
        for (int32_t i = n + 1; i <= top; ++i) {
            if (chart->pos[i] == nullptr) continue;
            chart->pos[i]->phones -= at->phones;
            chart->pos[i]->elements -= at->elements;
        }
        at->phones = 0;
        at->elements = 0;
        // Without cells the record is not needed, because CountAt gives 0 for a missing one.
        if (at->cells == nullptr) FreePosition(ctx, chart, n);
    }
    // With n = 8, base 10 and highest 12, position 8 becomes 0, 12 becomes 4, a cell ending at 11
    // ends at 3, and base becomes 2. With n = 0 nothing moves; only the commands and counts at
    // position 0 were cleared.
    if (n > 0) {
        for (int32_t i = n; i <= top; ++i) {
            ChartPosition* rec = chart->pos[i];
            chart->pos[i] = nullptr;
            // Going upwards, the target slot was freed or moved before, so no record is
            // overwritten.
            chart->pos[i - n] = rec;
            if (rec == nullptr) continue;
            for (ReadingCell* c = rec->cells; c != nullptr; c = c->next) c->end -= n;
        }
    }
    chart->base = std::max(0, chart->base - n);
    chart->highest = std::max(0, chart->highest - n);
}

// The parse must come first, since the shift frees the cells it reads. Positions held by a caller
// are out of date afterwards.
void EndSentence(Step& s, int32_t n) {
    ParseSentence(s.ctx, s.chart, s.voice, n, s.head, s.tail);
    ShiftChart(s.ctx, s.chart, n);
}

// The first position from the base down to 1 (not below highest - 1500) with a punctuation command.
int32_t PunctuationPosition(const Step& s) {
    const SentenceChart* c = s.chart;
    // Position 0 is left out because ending there would shift nothing. The other bound makes the
    // rest fit after the shift: with highest at 1520, a mark below 20 would leave more than 1500
    // positions.
    const int32_t low = std::max(1, c->highest > kChartPositions - 1 ? c->highest - (kChartPositions - 1) : 0);
    // Searching downwards finds the last mark, so the forced sentence takes in as much as
    // possible.
    for (int32_t p = std::min(c->base, kChartPositions - 1); p >= low; --p) {
        if (c->pos[p] == nullptr) continue;
        uint16_t symbol = 0;
        CommandRec* cmd = nullptr;
        MIRTData::FindPunctCommand(s.ctx, c->pos[p]->commands, symbol, cmd);
        if (cmd != nullptr && symbol > 0) return p;
    }
    return -1;
}

// The position where an over-long sentence is forced to end; 0 when it may go on.
int32_t LimitSentence(const Step& s, int32_t b, int32_t elements, int32_t phones) {
    if (b < kChartPositions && elements < kMaxElements && phones < kMaxPhones) return 0;
    if (b >= kChartPositions) {
        MIRTOS::TraceMsg(s.ctx, "*** too many characters in sentence; forced treatment\n");
    } else if (elements >= kMaxElements) {
        MIRTOS::TraceMsg(s.ctx, "*** too many reading elements in sentence; forced treatment\n");
    } else {
        MIRTOS::TraceMsg(s.ctx, "*** too many phones in sentence; forced treatment\n");
    }
    const int32_t p = PunctuationPosition(s);
    if (p > 0) {
        MIRTOS::TraceMsg(s.ctx, "    forced treatment at punctuation mark\n");
        return p;
    }
    // Without a mark the cut falls where the current token starts, so the token stays whole. The
    // caller asks only when base is above 0, so this differs from the 0 that means no cut.
    return s.chart->base;
}

// Adds up the phone string lengths of the first reading's entries; alternative readings are not
// counted. The sum is kept in 64 bits and capped on return.
int32_t FirstReadingPhones(const Step& s, const ReadingNode* r) {
    if (r == nullptr) return 0;
    int64_t total = 0;
    for (const ReadingEntry* e = r->entries; e != nullptr; e = e->next) {
        char phon[kPhonCap] = {};
        MIRTLex::GetEntryPhonString(s.ctx, e->cursor, s.channel->voice->phoneStringFile, phon, kPhonCap);
        total += static_cast<int64_t>(strnlen(phon, kPhonCap));
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// A position without a record counts as 0, which is also what the start of a new sentence needs.
int32_t CountAt(const SentenceChart* c, int32_t p, bool phones) {
    if (p < 0 || p >= kChartPositions || c->pos[p] == nullptr) return 0;
    return phones ? c->pos[p]->phones : c->pos[p]->elements;
}

// Clamping makes a huge sum hit the limits, where a wrapped one would turn negative and slip under
// them.
int32_t Add(int32_t a, int64_t b) { return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

// With base 10, a reading from 0 to 4 becomes a cell from 10 to 14 and raises highest to 14. base
// stays at 10, so further readings of the same token can be laid over the same stretch, until an
// item without readings closes the token.
void EnterReadings(Step& s, Item* item) {
    SentenceChart* c = s.chart;
    const MIRTData::ReadingsData& r = item->data.read;
    if (r.readings == nullptr) {
        if (MIRTData::Switches(s.ctx).traceLevel > 1) MIRTOS::WriteStrLn(s.ctx, "END OF TOKEN");
        MIRTData::DisposeItem(s.ctx, item);
        c->base = c->highest;
        return;
    }
    if (r.lastPos >= kChartPositions || r.firstPos < 0 || r.firstPos > r.lastPos) {
        MIRTOS::TraceMsg(s.ctx, "***** MIRTSentAna: input readings longer than sentence chart; ignored\n");
        MIRTData::DisposeItem(s.ctx, item);
        return;
    }
    // r refers into the item, so all that is needed is taken out before the item is disposed of.
    // The readings are copied to dynamic memory because they stay in the chart beyond this step.
    const int32_t start = r.firstPos;
    const int32_t end = r.lastPos;
    ReadingNode* readings = r.readings;
    int32_t nrEntries = 0;
    int32_t nrReadings = 0;
    MIRTData::CopyReadings(s.ctx, MemKind::dynamic, readings, nrEntries, nrReadings);
    MIRTData::DisposeItem(s.ctx, item);
    const int32_t phonesOfReading = FirstReadingPhones(s, readings);
    int32_t a = c->base + start;
    int32_t b = c->base + end;
    // Both readings and their entries count: with 30 elements at a, 2 readings with 3 entries in
    // all give 35.
    int32_t elements = Add(CountAt(c, a, false), static_cast<int64_t>(nrReadings) + nrEntries);
    int32_t phones = Add(CountAt(c, a, true), phonesOfReading);
    // Raised before LimitSentence, whose search for a punctuation mark takes its lower bound from
    // highest.
    c->highest = std::max(c->highest, b);
    // At base 0 the current token is the first of the sentence, and there is nothing in front of
    // it to cut off.
    if (c->base > 0) {
        const int32_t f = LimitSentence(s, b, elements, phones);
        if (f > 0) {
            EndSentence(s, f);
            // The cut moved base and the totals, so all four values are worked out again. If base
            // was 40 and the cut fell there, a reading at 40 to 45 now lies at 0 to 5.
            a = c->base + start;
            b = c->base + end;
            elements = Add(CountAt(c, a, false), static_cast<int64_t>(nrReadings) + nrEntries);
            phones = Add(CountAt(c, a, true), phonesOfReading);
        }
    }
    // From here on a and b are used as indexes, so b must lie inside the chart; a is not above it.
    if (b >= kChartPositions) {
        MIRTOS::TraceMsg(s.ctx, "***** MIRTSentAna: input readings longer than sentence chart; ignored\n");
        MIRTData::DisposeReadings(s.ctx, readings);
        // highest was raised for this reading above and has to come back into range once the
        // reading is dropped.
        c->highest = std::min(c->highest, kChartPositions - 1);
        return;
    }
    ChartPosition* at = EnsurePosition(s.ctx, c, a);
    ChartPosition* to = EnsurePosition(s.ctx, c, b);
    auto* cell = MIRTMem::NewRecord<ReadingCell>(s.ctx, MemKind::dynamic);
    cell->end = b;
    cell->readings = readings;
    CopyInsertableEntries(s.ctx, cell);
    cell->next = at->cells;
    at->cells = cell;
    to->elements = elements;
    // Several cells can end here. The largest total is kept, so the phone limit is measured along
    // the longest way.
    to->phones = std::max(to->phones, phones);
}

// The commands join the list at the highest position. Only they are looked at
// for a sentence end: the commands before them were looked at when they came.
void EnterCommands(Step& s, Item* item) {
    SentenceChart* c = s.chart;
    // Commands close the current token too, so readings that follow start behind them.
    c->base = c->highest;
    ChartPosition* at = EnsurePosition(s.ctx, c, std::min(c->highest, kChartPositions - 1));
    // Remembered before the copy so that the loop can begin at the first new command; a null tail
    // means the list was empty.
    CommandRec* const before = at->commandsTail;
    MIRTData::CopyCommandList(s.ctx, item->data.commands, MemKind::dynamic, at->commands, at->commandsTail);
    MIRTData::DisposeItem(s.ctx, item);
    bool ends = false;
    for (const CommandRec* cmd = before != nullptr ? before->next : at->commands; cmd != nullptr; cmd = cmd->next) {
        ++at->nrCommands;
        ++c->nrCommands;
        // Once an end is found no further command is tested, but counting goes on.
        ends = ends || SentenceEnd::IsSentenceEnd(s.ctx, s.voice, *cmd);
    }
    // Acted on after the whole item is entered, so commands behind the ending one still belong to
    // this sentence.
    if (ends || c->nrCommands >= kMaxCommands) EndSentence(s, c->highest);
}

}  // namespace

void Init(InstanceContext* ctx) {
    // A false result ends the call here, before the modules below are initialised and the stage is
    // registered.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTSentAna)) return;
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTData::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTLex::Init(ctx);
    MIRTSysConf::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTPhonConv::Init(ctx);
    MIRTHooks::Init(ctx);
    MIRTHooks::RegisterStage(
        ctx, kStage,
        {[](InstanceContext* c, ChannelRecord* ch, void*&) { NewSentAnaChannel(c, ch); },
         [](InstanceContext* c, ChannelRecord* ch, void*&) { DisposeSentAnaChannel(c, ch); }, &SentAnaStep});
    m2_defs::PrepTermination(ctx, "MIRTSentAna", &m2_defs::EmptyTermination);
}

void SentAnaStep(InstanceContext* ctx, ChannelRecord* channel, Item* item) {
    MIRTData::WorkingMark mark(ctx);
    m2_defs::VarBlock<Vars>(ctx, ModuleId::MIRTSentAna).channel = channel;
    Step s{ctx, channel, static_cast<SentenceChart*>(channel->stageRecords[kStage]),
           MIRTData::VoiceOf(channel->voice)};
    if (s.chart != nullptr) FreeCopies(ctx, s.chart->retired);
    // Without a chart, a voice or a word grammar no sentence can be built, so the item passes
    // through.
    if (s.chart == nullptr || s.voice == nullptr || s.voice->wordGrammar == nullptr) {
        MIRTData::AppendItem(ctx, s.head, s.tail, item);
    } else if (item->kind == ItemKind::READ) {
        EnterReadings(s, item);
    } else if (item->kind == ItemKind::CMD) {
        EnterCommands(s, item);
    } else if (item->kind == ItemKind::FINISH) {
        // The open sentence is parsed first, so that its output stands before the FINISH item.
        EndSentence(s, s.chart->highest);
        MIRTData::AppendItem(ctx, s.head, s.tail, item);
    } else {
        MIRTData::AppendItem(ctx, s.head, s.tail, item);
    }
    // Done after the parse and before forwarding, because ForwardAfter gives the trees away.
    for (Item* i = s.head; i != nullptr; i = i->next) {
        if (i->kind == ItemKind::TREE) BuildWordPhoneLists(ctx, channel->voice, i->data.tree);
    }
    mark.Release(MIRTData::Switches(ctx).peak[kPeakSentAna]);
    MIRTApplic::ForwardAfter(ctx, channel, kStage, s.head);
}

void NewSentAnaChannel(InstanceContext* ctx, ChannelRecord* channel) {
    channel->stageRecords[kStage] = MIRTMem::NewRecord<SentenceChart>(ctx, MemKind::dynamic);
}

// The positions go first, since freeing them moves their entry copies to the retired list, which
// is emptied next; the chart that holds both goes last. The slot is set to null so that a second
// call does nothing.
void DisposeSentAnaChannel(InstanceContext* ctx, ChannelRecord* channel) {
    auto* chart = static_cast<SentenceChart*>(channel->stageRecords[kStage]);
    if (chart == nullptr) return;
    for (int32_t i = 0; i < kChartPositions; ++i) FreePosition(ctx, chart, i);
    FreeCopies(ctx, chart->retired);
    MIRTMem::FreeRecord(ctx, MemKind::dynamic, chart);
    channel->stageRecords[kStage] = nullptr;
}

}  // namespace mirt::MIRTSentAna
