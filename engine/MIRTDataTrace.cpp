// The text forms of command lists, phone lists, trees and readings in traces.
#include <string>

#include "engine/MIRTData.h"
#include "engine/MIRTDataVars.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTData {
namespace {

// Turns commands, phone lists, trees and readings into readable text and sends it to the trace
// output. Command and phone-list text is first built in the module's single trace buffer through a
// bounded appender, then written out; trees and readings write their own pieces directly and call
// the list writers in between. Because the buffer is shared and emptied whenever a new line is
// begun, a line must be written before another is started. Symbol names come from the tables in
// the caller's TraceKnowledge, whose callbacks print attributes and lexicon entries and may be
// null.
constexpr int32_t kNameLen = 200;

// Appends text to a bounded, zero-terminated buffer.
struct Appender {
    char* text;
    int32_t cap;
    int32_t& pos;
    void Add(std::string_view s) {
        for (char c : s) {
            // Keeps the last byte for the terminator and silently cuts off what does not fit: with
            // cap 10, at most nine characters are stored and pos stops at 9. A negative pos writes
            // nothing.
            if (pos < 0 || pos >= cap - 1) break;
            text[pos++] = c;
        }
        if (pos >= 0 && pos < cap) text[pos] = '\0';
    }
    void Add(int32_t n) { Add(std::to_string(n)); }
};

// The text being built in the module's buffer.
struct TraceLine {
    Vars& v;
    int32_t pos = 0;
    explicit TraceLine(InstanceContext* ctx) : v(ModVars(ctx)) { v.traceBuffer[0] = '\0'; }
    // The appender refers to this object's pos, so the TraceLine must outlive it; text added
    // through the appender moves the position that the caller tests later.
    Appender Out() { return Appender{v.traceBuffer, kTraceBufferLen, pos}; }
    void Write(InstanceContext* ctx) const { MIRTOS::WriteStr(ctx, View(v.traceBuffer, kTraceBufferLen)); }
};

std::string SymName(InstanceContext* ctx, const MIRTSymTabDef::SymTable* table, int32_t sym) {
    char name[kNameLen] = {};
    MIRTSymTab::SymString(ctx, table, sym, name, kNameLen);
    return std::string(View(name, kNameLen));
}

// Indexed by the numeric value of PhraseType, so the order must follow that enum, beginning with
// PHRANIL at 0.
constexpr std::string_view kPhraseMarks[kPhraseTypeCount] = {". ",   "(P) ",  "(T) ",  "(S) ",  "(Y) ",
                                                             "(W) ", "(AI) ", "(AM) ", "(AF) ", "(E) "};

// Appends the text of one phone-list element; written tells whether the
// list's text so far is empty.
void AppendElement(InstanceContext* ctx, Appender& out, const TraceKnowledge& k, const PhoneEle* e, int32_t mode,
                   bool written) {
    if (e->isBoundary == 0) {
        CommandListToText(ctx, out.text, out.cap, out.pos, e->commands);
        out.Add(SymName(ctx, k.phones, e->symbol));
        return;
    }
    const bool last = e->next == nullptr;
    // Modes 0, 4 and 5 show phrase details and the commands on boundaries. Mode 1 reduces word and
    // phrase boundaries to a bar, and other modes print nothing for a boundary. Phones and their
    // commands are printed in every mode.
    const bool full = mode == 0 || mode == 4 || mode == 5;
    if (full && e->commands != nullptr) {
        out.Add(" ");
        CommandListToText(ctx, out.text, out.cap, out.pos, e->commands);
    }
    switch (e->type) {
        case BoundaryType::BOUNDSYLL:
            if (mode == 0) out.Add("-");
            break;
        case BoundaryType::BOUNDWORD:
            if (mode == 0) out.Add(" ");
            // The buffer is emptied for each element, so out.pos alone cannot tell whether the
            // list has produced text; written carries that over from earlier elements and prevents
            // a leading bar.
            if (mode == 1 && (written || out.pos > 0)) out.Add("|");
            if (mode == 4) out.Add(" | ");
            if (mode == 5 && !last) out.Add(" {#WB} ");
            break;
        case BoundaryType::BOUNDPHRASE:
            if (full) {
                out.Add(" #{");
                out.Add(e->index);
                out.Add("} ");
                const auto t = static_cast<uint32_t>(e->phraseType);
                // The unsigned conversion makes negative values large, so one comparison keeps
                // both ends of the range away from the table; other values print as question
                // marks.
                out.Add(t < kPhraseTypeCount ? kPhraseMarks[t] : std::string_view("??? "));
            }
            if (mode == 1 && e->phraseType != PhraseType::PHRANIL && (written || out.pos > 0)) out.Add("|");
            break;
        default: break;
    }
    // Modes 0 and 4 show an accent only when it is above 0, so an accent-1 syllable boundary in
    // mode 0 gives "-[1]". Mode 5 also shows 0, but skips the last element of the list.
    if (((mode == 0 || mode == 4) && e->accent > 0) || (mode == 5 && !last)) {
        out.Add("[");
        out.Add(e->accent);
        out.Add("]");
    }
}

void Blanks(InstanceContext* ctx, int32_t n) {
    if (n > 0) MIRTOS::WriteStr(ctx, std::string(static_cast<std::size_t>(n), ' '));
}

void WriteChain(InstanceContext* ctx, const TraceKnowledge& k, int32_t indent, const TreeNode* n) {
    for (; n != nullptr; n = n->next) {
        Blanks(ctx, indent);
        MIRTOS::WriteStr(ctx, SymName(ctx, k.categories, n->category));
        MIRTOS::WriteStr(ctx, " ");
        if (k.writeAttributes != nullptr) k.writeAttributes(ctx, k, n->attributes);
        if (n->lex.lexicon != nullptr && k.writeEntry != nullptr) {
            MIRTOS::WriteStr(ctx, "  ");
            k.writeEntry(ctx, k, n->lex, false);
            MIRTOS::WriteStr(ctx, " [");
            k.writeEntry(ctx, k, n->lex, true);
            MIRTOS::WriteStr(ctx, "]");
        }
        if (n->phones != nullptr) {
            MIRTOS::WriteStr(ctx, "  ");
            WritePhoneList(ctx, k, n->phones);
        }
        MIRTOS::WriteStr(ctx, "  " + std::to_string(n->number));
        // Commands are printed for marked nodes only; those on an unmarked node do not appear in
        // the trace.
        if (n->mark != 0) {
            MIRTOS::WriteStr(ctx, "  @@");
            if (n->commands != nullptr) {
                MIRTOS::WriteStr(ctx, " ");
                WriteCommandList(ctx, n->commands);
            }
        }
        MIRTOS::WriteLn(ctx);
        MIRTOS::WriteLn(ctx);
        WriteChain(ctx, k, indent + 2, n->child);
    }
}

void WriteEntriesInTextOrder(InstanceContext* ctx, const TraceKnowledge& k, const ReadingEntry* e, bool first) {
    if (e == nullptr) return;
    // Entries are linked from the last morpheme to the first, so the rest of the list is written
    // before this entry: C, B, A comes out as "A B C". The list head is written last and gets no
    // space after it.
    WriteEntriesInTextOrder(ctx, k, e->next, false);
    if (k.writeEntry != nullptr) k.writeEntry(ctx, k, e->cursor, false);
    if (!first) MIRTOS::WriteStr(ctx, " ");
}

}  // namespace

// Continues at position and moves it on, so the text can follow what the buffer already holds.
// Only the kind, val1 and str are shown; an empty list leaves buffer and position untouched.
void CommandListToText(InstanceContext*, char* text, int32_t textCap, int32_t& position, const CommandRec* list) {
    Appender out{text, textCap, position};
    for (; list != nullptr; list = list->next) {
        out.Add("<");
        out.Add(CommandKindName(static_cast<int32_t>(list->kind)));
        out.Add(";");
        out.Add(list->val1);
        out.Add(";");
        out.Add(View(list->str, kCmdStrLen));
        out.Add(">");
    }
}

void WriteCommandList(InstanceContext* ctx, const CommandRec* list) {
    TraceLine line(ctx);
    CommandListToText(ctx, line.v.traceBuffer, kTraceBufferLen, line.pos, list);
    line.Write(ctx);
}

void WritePhoneListMode(InstanceContext* ctx, const TraceKnowledge& k, const PhoneEle* list, int32_t mode) {
    bool written = false;
    for (const PhoneEle* e = list; e != nullptr; e = e->next) {
        // Starting a new line for each element means the buffer limits the text of one element,
        // not the length of the list.
        TraceLine line(ctx);
        Appender out = line.Out();
        AppendElement(ctx, out, k, e, mode, written);
        written = written || line.pos > 0;
        line.Write(ctx);
    }
}

void WritePhoneList(InstanceContext* ctx, const TraceKnowledge& k, const PhoneEle* list) {
    WritePhoneListMode(ctx, k, list, 0);
}

void WriteTree(InstanceContext* ctx, const TraceKnowledge& k, int32_t level, const TreeNode* tree) {
    WriteChain(ctx, k, level, tree);
}

void WriteReadings(InstanceContext* ctx, const TraceKnowledge& k, int32_t level, const ReadingsData& readings) {
    for (const ReadingNode* r = readings.readings; r != nullptr; r = r->next) {
        Blanks(ctx, level);
        MIRTOS::WriteStr(ctx, "reading from pos " + std::to_string(readings.firstPos) + " to pos " +
                                  std::to_string(readings.lastPos) + ": " +
                                  SymName(ctx, k.categories, r->category) + " cost " + std::to_string(r->cost) +
                                  "  ");
        WriteEntriesInTextOrder(ctx, k, r->entries, true);
        MIRTOS::WriteLn(ctx);
    }
}

void WriteSymbolString(InstanceContext* ctx, const TraceKnowledge& k, const uint16_t* symbols, int32_t capacity) {
    // The capacity test comes first, so an array filled completely and without a closing 0 is not
    // read past its end.
    for (int32_t i = 0; i < capacity && symbols[i] != 0; ++i) MIRTOS::WriteStr(ctx, SymName(ctx, k.graphemes, symbols[i]));
}

void TraceStop(InstanceContext* ctx) {
    const TraceSwitches& sw = Switches(ctx);
    // Waits for input only when tracing is on and the stop switch is set; otherwise the run
    // continues without a prompt. The line read is discarded.
    if (sw.traceLevel <= 0 || sw.traceStop == 0) return;
    MIRTOS::WriteStr(ctx, "trace stop; press <ret> to continue > ");
    char line[kNameLen] = {};
    MIRTOS::ReadLine(ctx, line, kNameLen);
}

}  // namespace mirt::MIRTData
