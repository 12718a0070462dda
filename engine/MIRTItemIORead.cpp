// The item text reader: a scanner that cuts bytes into queued symbols, and a
// recursive-descent parser over the queue. A check that finds the wrong
// symbol prints a warning and consumes nothing; every loop over list elements
// consumes a symbol or ends the input on each pass, so no text can wedge it.
#include <cstdio>
#include <cstring>

#include "engine/MIRTData.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTItemIOVars.h"
#include "lingware/MIRTSymTab.h"
#include "lingware/MIRTVersion.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTItemIO {

using namespace MIRTData;

namespace {

// Only the first 32 bytes of a name take part in a table lookup; CheckName cuts longer ones
// without a warning.
inline constexpr int32_t kNameLen = 32;
// Bounds the text of one CHAR item: Chars makes at most 256 items, one per byte, and drops the
// rest of a longer string.
inline constexpr int32_t kCharTextLen = 256;

// Selects the dynamic kind before allocating. Free selects the same kind, so a record made here
// has to be released through Free or a disposer that uses dynamic memory.
template <class T>
T* NewCleared(InstanceContext* ctx) {
    void* p = nullptr;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Allocate(ctx, p, sizeof(T));
    std::memset(p, 0, sizeof(T));
    return new (p) T;
}

// The size must equal the allocated size. The default fits a single record from NewCleared; symbol
// text is longer and passes its own size. No destructor runs. The caller's pointer becomes null,
// so a second call does nothing.
template <class T>
void Free(InstanceContext* ctx, T*& p, std::size_t size = sizeof(T)) {
    if (p == nullptr) return;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Deallocate(ctx, p, size);
    p = nullptr;
}

// Symbol records kept for reuse per input; allocating one per symbol cost half the reading time.
inline constexpr int32_t kMaxSpareSymbols = 4096;

// The text goes first, with length + 1 because QueueString allocates a byte for the NUL. The
// record is then chained into the spare list through next, so a caller must read s->next before
// calling. Once 4096 spares are held, further records are really freed.
void FreeSymbol(InstanceContext* ctx, ItemTextInput& in, ItemSymbol*& s) {
    if (s->text != nullptr) Free(ctx, s->text, static_cast<std::size_t>(s->length) + 1);
    if (in.spareCount < kMaxSpareSymbols) {
        s->next = in.spare;
        in.spare = s;
        ++in.spareCount;
        s = nullptr;
        return;
    }
    Free(ctx, s);
}

// Clearing ok is what stops a read: Expect then returns false without a message, More ends the
// list loops, and FeedItemText takes no more text until InitItemTextInput runs. i1 fills a %d in
// the message, s1 a %s.
void Fail(InstanceContext* ctx, ItemTextInput& in, std::string_view msg, std::string_view s1 = {}, int32_t i1 = 0) {
    MIRTOS::WriteMsg(ctx, msg, s1, {}, {}, i1);
    in.ok = false;
}

// Returns nullptr when kMaxQueuedSymbols are already waiting. The whole queue is then dropped and
// the input fails, so a caller that fills in the symbol must test the result first.
ItemSymbol* Queue(InstanceContext* ctx, ItemTextInput& in, int32_t code) {
    if (in.queued >= kMaxQueuedSymbols) {
        Fail(ctx, in, "*** warning: too many symbols in item; maximum is %d\n", {}, kMaxQueuedSymbols);
        ClearQueue(ctx, in);
        return nullptr;
    }
    // A recycled record still holds its old code, values and spare-list link. It has to be
    // unlinked from the spare list before it is reset, since the reset wipes next.
    ItemSymbol* s = in.spare;
    if (s != nullptr) {
        in.spare = s->next;
        --in.spareCount;
        *s = ItemSymbol{};
    } else {
        s = NewCleared<ItemSymbol>(ctx);
    }
    s->code = code;
    if (in.tail == nullptr) {
        in.head = s;
    } else {
        in.tail->next = s;
    }
    in.tail = s;
    ++in.queued;
    return s;
}

// The bytes are copied because the scanner reuses its buffer for the next symbol. An empty string
// still gets a one-byte text holding the NUL, so its length is 0 but its text is allocated.
void QueueString(InstanceContext* ctx, ItemTextInput& in) {
    ItemSymbol* s = Queue(ctx, in, kwString);
    if (s == nullptr) return;
    s->length = in.count;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Allocate(ctx, s->text, static_cast<std::size_t>(in.count) + 1);
    std::memcpy(s->text, in.buffer, static_cast<std::size_t>(in.count));
    s->text[in.count] = '\0';
}

void QueueNumber(InstanceContext* ctx, ItemTextInput& in) {
    const std::string_view digits(in.buffer, static_cast<std::size_t>(in.count));
    // State 2 means that only digits followed the optional sign. Any other state in which a number
    // can end has seen a point or an exponent: "12" becomes an integer, while "1.", "1.5" and
    // "1e5" become reals.
    if (in.numberState == 2) {
        if (ItemSymbol* s = Queue(ctx, in, kwInteger)) s->intValue = MIRTOS::StrToInt(ctx, digits);
    } else if (ItemSymbol* s = Queue(ctx, in, kwReal)) {
        s->realValue = MIRTOS::StrToReal(ctx, digits);
    }
}

// Bytes past the buffer are not stored and count stays at kSymbolBufferLen. ScanAndParse tests for
// that value before the next byte and ends the input there.
void Store(ItemTextInput& in, uint8_t c) {
    if (in.count < kSymbolBufferLen) in.buffer[in.count++] = static_cast<char>(c);
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsExp(uint8_t c) { return c == 'e' || c == 'E'; }

// One byte inside a number: 1 accepted (stored), 0 the number ends, -1 a byte
// that cannot stand here.
int32_t NumberStep(int32_t& state, uint8_t c) {
    const bool digit = IsDigit(c);
    // States: 1 after a sign, 2 in the whole digits, 3 after the point, 4 in the fraction, 5 after
    // the exponent letter, 6 after its sign, 7 after its first digit, 8 after more. For "-1.5e3)"
    // ScanChar sets 1 at the sign, then the steps give 2, 3, 4, 5, 7, and ")" returns 0, so a real
    // is queued.
    switch (state) {
        case 1: return digit ? (state = 2, 1) : -1;
        case 2: return digit ? 1 : c == '.' ? (state = 3, 1) : IsExp(c) ? (state = 5, 1) : 0;
        // The fraction may be empty: "1." and "1.e5" are both accepted.
        case 3: return digit ? (state = 4, 1) : IsExp(c) ? (state = 5, 1) : 0;
        case 4: return digit ? 1 : IsExp(c) ? (state = 5, 1) : 0;
        // An exponent needs at least one digit, so "1e)" gives -1 and the number is dropped.
        case 5: return c == '+' || c == '-' ? (state = 6, 1) : digit ? (state = 7, 1) : -1;
        case 6: return digit ? (state = 7, 1) : -1;
        case 7: return digit ? (state = 8, 1) : 0;
        default: return digit ? 1 : 0;
    }
}

// --- the parser ---------------------------------------------------------------------

class Parser {
public:
    // The parser holds references to the input and the instance's variables and owns no symbols;
    // it is built anew for each run over the queue.
    Parser(InstanceContext* ctx, ItemChannel* channel, ItemTextInput& in)
        : ctx_(ctx), ch_(channel), in_(in), v_(ModVars(ctx)) {}

    // One "ITEM" "(" body ")"; nullptr when it makes no item or fails.
    Item* ReadItem() {
        if (!in_.ok || in_.head == nullptr) return nullptr;
        Check(kwITEM);
        Check(kwOpen);
        Item* item = nullptr;
        // The code is read without consuming it. Each case either drops the keyword itself or
        // calls a method that does.
        const int32_t code = Front();
        switch (code) {
            // Makes no item: the version is only compared, and a newer one fails the input.
            case kwVERS: Version(); break;
            case kwCHAR: item = Chars(); break;
            case kwSTOK: item = SimpleToken(); break;
            case kwTOK: item = Token(); break;
            case kwREAD:
                Drop();
                Check(kwOpen);
                Check(kwClose);
                break;
            case kwPUNCT: {
                Drop();
                item = New(ItemKind::PUNCT);
                // Read as signed because CheckShort takes an int16_t, then turned back: 40000
                // arrives as -25536 and is stored as 40000 again.
                int16_t p = 0;
                Check(kwOpen);
                CheckShort(p);
                Check(kwClose);
                item->data.punct = static_cast<uint16_t>(p);
                break;
            }
            case kwSIL:
                Drop();
                item = New(ItemKind::SIL);
                Check(kwOpen);
                CheckInt(item->data.silence);
                Check(kwClose);
                break;
            // The keyword stays in the queue here, as it does for PHON and CMD, because Tree,
            // PhoneList and CommandList check it themselves; they also run for nested parts, where
            // NIL may stand instead.
            case kwTREE:
                item = New(ItemKind::TREE);
                Tree(item->data.tree, 1);
                break;
            case kwPHON:
                item = New(ItemKind::PHON);
                PhoneList(item->data.phones);
                break;
            case kwSCUNITS: item = Units(); break;
            case kwSIGSYN: item = SigSynth(); break;
            case kwDATA: item = Samples(); break;
            case kwCMD:
                item = New(ItemKind::CMD);
                CommandList(item->data.commands);
                break;
            case kwFINISH:
            case kwRESETMARKUP:
                Drop();
                item = New(code == kwFINISH ? ItemKind::FINISH : ItemKind::RESETMARKUP);
                break;
            case kwClose:
            case kwNIL:
                // The writer's form of an empty reading list or sample block, and of an item without a kind.
                MIRTOS::WriteMsg(ctx_, "*** warning: empty item ignored\n");
                // A ")" is left for the final Check(kwClose) below, which needs it to close the
                // ITEM.
                if (code == kwNIL) Drop();
                break;
            default: Fail(ctx_, in_, "*** warning: unknown sym\n"); break;
        }
        Check(kwClose);
        // After a failure the partly filled item, or the whole CHAR list, is freed and item
        // becomes null. After a mere warning ok is still true, and the item is returned with
        // initial values in the fields that could not be read.
        if (!in_.ok) DisposeList(item);
        return item;
    }

private:
    // --- symbols ---
    int32_t Front() const { return in_.head == nullptr ? -1 : in_.head->code; }
    // Front gives -1 on an empty queue, so callers need no null test before asking for a code.
    bool At(int32_t code) const { return Front() == code; }
    // Unlinks before FreeSymbol, which reuses next. The tail must be cleared along with the last
    // symbol, otherwise Queue would link a new symbol behind a released record. The symbol's text
    // is gone afterwards, so callers copy it first.
    void Drop() {
        ItemSymbol* s = in_.head;
        if (s == nullptr) return;
        in_.head = s->next;
        if (in_.head == nullptr) in_.tail = nullptr;
        --in_.queued;
        FreeSymbol(ctx_, in_, s);
    }
    void Warn(std::string_view msg) { MIRTOS::WriteMsg(ctx_, msg); }
    // TRUE when ok and the front symbol has the code; warns otherwise.
    bool Expect(int32_t code, std::string_view wrong) {
        // Silent after a failure, so the first fatal message is not followed by a warning for each
        // symbol still expected.
        if (!in_.ok) return false;
        if (in_.head == nullptr) {
            Warn("*** warning: sym expected\n");
            return false;
        }
        if (in_.head->code != code) {
            Warn(wrong);
            return false;
        }
        return true;
    }
    // A mismatch leaves ok true: a missing comma costs a warning, and reading goes on with the
    // symbol that stands there.
    void Check(int32_t code) {
        if (Expect(code, "*** warning: unexpected sym\n")) Drop();
    }
    // A string of at most cap bytes (NUL-terminated when shorter); length := the bytes copied.
    void CheckStr(char* out, int32_t cap, int32_t* length = nullptr) {
        // On a mismatch neither out nor length is written, so callers initialise both beforehand.
        if (!Expect(kwString, "*** warning: string sym expected\n")) return;
        const int32_t n = in_.head->length < cap ? in_.head->length : cap;
        std::memcpy(out, in_.head->text, static_cast<std::size_t>(n));
        // A text that fills the field completely has no NUL, so readers must bound it by the
        // field's size, as View(c.str, kCmdStrLen) does.
        if (n < cap) out[n] = '\0';
        if (length != nullptr) *length = n;
        Drop();
    }
    // A name of the table: empty gives empty; an unknown name fails the item.
    void CheckName(const MIRTSymTabDef::SymTable* table, uint16_t& sym, uint16_t empty) {
        if (!Expect(kwString, "*** warning: string sym expected\n")) return;
        // The view points into the symbol, so all use of it, including the message, comes before
        // the Drop at the end.
        const std::string_view text(in_.head->text, static_cast<std::size_t>(in_.head->length < kNameLen ? in_.head->length : kNameLen));
        if (text.empty()) {
            sym = empty;
        } else {
            const int32_t id = table == nullptr ? -1 : MIRTSymTab::KnownSymId(ctx_, table, text);
            // Symbols are stored in 16 bits and 0 is not a valid id. A missing table gives -1 and
            // so fails in the same way as an unknown name.
            if (id <= 0 || id > 0xFFFF) {
                Fail(ctx_, in_, "*** warning: unknown name '%s'\n", std::string(text));
            } else {
                sym = static_cast<uint16_t>(id);
            }
        }
        Drop();
    }
    void CheckInt(int32_t& value) {
        if (!Expect(kwInteger, "*** warning: int value expected\n")) return;
        value = in_.head->intValue;
        Drop();
    }
    void CheckShort(int16_t& value) {
        if (!Expect(kwInteger, "*** warning: short int value expected\n")) return;
        // Keeps the low 16 bits without a range check: 65535 becomes -1 and 40000 becomes -25536.
        value = static_cast<int16_t>(static_cast<uint32_t>(in_.head->intValue) & 0xFFFFu);
        Drop();
    }
    // An integer symbol is not converted: "1" in the place of a real only draws the warning,
    // whereas "1." or "1.0" is accepted.
    void CheckReal(float& value) {
        if (!Expect(kwReal, "*** warning: real value expected\n")) return;
        value = in_.head->realValue;
        Drop();
    }
    void CheckBool(uint8_t& value) {
        if (!in_.ok) return;
        if (in_.head == nullptr) {
            Warn("*** warning: sym expected\n");
            return;
        }
        if (At(kwTRUE)) {
            value = 1;
        } else if (At(kwFALSE)) {
            value = 0;
        } else {
            Warn("*** warning: bool value expected\n");
        }
        // Unlike the other checks, this one also drops a symbol that is neither TRUE nor FALSE;
        // value then keeps what the caller put there.
        Drop();
    }
    // Starts a pass of a list loop: FALSE at ")", an empty queue or a failure.
    bool More() const { return in_.ok && in_.head != nullptr && !At(kwClose); }
    // Ends a pass: a pass that consumed nothing ends the input.
    void Progress(const ItemSymbol* before) {
        // Comparing addresses is enough: symbols are queued by the scanner, not by the parser, so
        // a dropped record cannot return to the front during a parse. An emptied queue counts as
        // progress, since the loops start with a symbol present.
        if (in_.ok && in_.head == before) Fail(ctx_, in_, "*** warning: unexpected sym\n");
    }

    // --- records ---
    Item* New(ItemKind kind) {
        Item* item = nullptr;
        NewItem(ctx_, MemKind::dynamic, item);
        item->kind = kind;
        return item;
    }
    // Reads next before each disposal and leaves the caller's pointer null.
    void DisposeList(Item*& list) {
        while (list != nullptr) {
            Item* next = list->next;
            DisposeItem(ctx_, list);
            list = next;
        }
    }

    // --- item bodies ---
    void Version() {
        Drop();
        int32_t major = 0;
        int32_t minor = 0;
        Check(kwOpen);
        CheckInt(major);
        Check(kwComma);
        CheckInt(minor);
        Check(kwClose);
        const int32_t ownMajor = MIRTVersion::MajorVersion(ctx_);
        // Accepts the own version and anything older. If the own version were 3.2, then 3.1 and
        // 2.9 would pass, while 3.3 and 4.0 would fail.
        if (in_.ok && (major > ownMajor || (major == ownMajor && minor > MIRTVersion::MinorVersion(ctx_)))) {
            Fail(ctx_, in_, "*** warning: wrong item description version\n");
        }
    }

    Item* Chars() {
        Drop();
        char text[kCharTextLen] = {};
        int32_t n = 0;
        Check(kwOpen);
        CheckStr(text, kCharTextLen, &n);
        Check(kwClose);
        Item* head = nullptr;
        Item* tail = nullptr;
        // One item per byte, not per UTF-8 character: a two-byte letter gives two linked CHAR
        // items. An empty or missing string leaves n at 0 and returns nullptr.
        for (int32_t i = 0; i < n; ++i) {
            Item* c = New(ItemKind::CHAR);
            c->data.ch = static_cast<uint8_t>(text[i]);
            AppendItem(ctx_, head, tail, c);
        }
        return head;
    }

    Item* SimpleToken() {
        Drop();
        Item* item = New(ItemKind::STOK);
        // The record is attached to the item before its fields are read, so a failure below is
        // cleaned up when ReadItem disposes the item.
        NewSimpleTokenRec(ctx_, MemKind::dynamic, item->data.stok);
        SimpleTokenRec& t = *item->data.stok;
        Check(kwOpen);
        if (in_.ok && in_.head == nullptr) {
            Fail(ctx_, in_, "*** warning: simple token type expected\n");
        } else if (in_.ok && Front() >= kwSTSPACE && Front() <= kwSTSPACE + 8) {
            // The nine type keywords are consecutive and map to SimpleTokenType by subtraction, so
            // the order of the keywords and of the enum must stay in step.
            t.type = static_cast<SimpleTokenType>(Front() - kwSTSPACE);
            Drop();
        } else if (in_.ok) {
            Fail(ctx_, in_, "*** warning: unexpected sym\n");
        }
        Check(kwComma);
        CheckInt(t.subType);
        Check(kwComma);
        CheckStr(t.text, kTokenTextLen);
        Check(kwComma);
        CheckInt(t.value);
        Check(kwClose);
        return item;
    }

    Item* Token() {
        Drop();
        Item* item = New(ItemKind::TOK);
        item->data.tok = NewCleared<TokenRec>(ctx_);
        char text[kTokenTextLen] = {};
        int32_t n = 0;
        Check(kwOpen);
        CheckStr(text, kTokenTextLen, &n);
        Check(kwClose);
        const std::string_view s(text, static_cast<std::size_t>(n));
        int32_t pos = 0;
        // Each pass takes one character at pos and stores its grapheme id. Text beyond
        // kTokenSymbols characters is left out without a warning; a character the table doesn't
        // know fails the item.
        for (int32_t k = 0; in_.ok && k < kTokenSymbols && pos < n; ++k) {
            char ch[4] = {};
            MIRTOS::GetUTF8Char(ctx_, s, pos, ch);
            // A four-byte character fills ch and leaves no room for a NUL, so strlen may be used
            // only when the last byte is zero. A two-byte character leaves ch[2] and ch[3] zero
            // and gives length 2.
            const std::string_view one(ch, ch[3] != '\0' ? 4 : std::strlen(ch));
            const int32_t id = MIRTSymTab::KnownSymId(ctx_, ch_->graphemes, one);
            if (id <= 0 || id > 0xFFFF) {
                Fail(ctx_, in_, "*** warning: unknown name '%s'\n", std::string(one));
                break;
            }
            item->data.tok->symbols[k] = static_cast<uint16_t>(id);
        }
        return item;
    }

    Item* Samples() {
        Drop();
        Item* item = New(ItemKind::DATA);
        int32_t n = 0;
        Check(kwOpen);
        CheckInt(n);
        // The announced number only decides whether a sample block exists; the block's count comes
        // from the values that follow. A header of 2 followed by 5, 6, 7 gives count 3, and a
        // header of 0 leaves samples null.
        if (n > 0) item->data.samples = NewCleared<SampledData>(ctx_);
        while (in_.ok && At(kwComma)) {
            Drop();
            int16_t sample = 0;
            CheckShort(sample);
            SampledData* b = item->data.samples;
            // Without a block the values are still consumed, so that the closing ")" is reached.
            if (b == nullptr) continue;
            // Tested before the store, as count is the index of the next sample.
            if (b->count >= kMaxSamples) {
                Fail(ctx_, in_, "*** warning: too many samples in item; maximum is %d\n", {}, kMaxSamples);
                break;
            }
            b->samples[b->count++] = sample;
        }
        Check(kwClose);
        return item;
    }

    // Reads NIL as an empty list, or CMD "(" commands ")". It serves command items as well as the
    // commands attached to phones, tree nodes and synthesis elements.
    void CommandList(CommandRec*& head) {
        if (At(kwNIL)) {
            Drop();
            return;
        }
        Check(kwCMD);
        Check(kwOpen);
        // Starts from the end of the given list, so the commands read here are appended to those
        // already in it.
        CommandRec* tail = LastListElement(ctx_, head);
        bool first = true;
        while (More()) {
            if (!first) {
                // Stricter than the other lists: a missing comma fails the input instead of
                // drawing a warning.
                if (!At(kwComma)) {
                    Fail(ctx_, in_, "*** warning: comma expected\n");
                    break;
                }
                Drop();
            }
            first = false;
            // A code that names no command gives a negative kind and fails. A known one is always
            // dropped below, so each completed pass consumes a symbol and no Progress call is
            // needed.
            const int32_t kind = in_.head == nullptr ? -1 : KeywordCommandKind(Front());
            if (kind < 0) {
                Fail(ctx_, in_, "*** warning: unknown command\n");
                break;
            }
            Drop();
            CommandRec c{};
            c.kind = static_cast<CommandKind>(kind);
            Fields(c);
            if (in_.ok && c.kind == CommandKind::VOICE) {
                const std::string_view name = View(c.str, kCmdStrLen);
                // With no find hook installed every VOICE command counts as not found and fails
                // the input.
                if (v_.voices.find == nullptr || !v_.voices.find(ctx_, ch_, name)) {
                    Fail(ctx_, in_, "*** warning: voice '%s' not found\n", std::string(name));
                }
            }
            // The record is appended even when its fields failed, so it is freed with the item
            // that owns the list.
            CommandRec* rec = nullptr;
            NewCommandRec(ctx_, MemKind::dynamic, rec);
            *rec = c;
            // The assignment above also copied the link, so next is reset before the record joins
            // the list.
            rec->next = nullptr;
            AppendItem(ctx_, head, tail, rec);
        }
        Check(kwClose);
    }

    void Fields(CommandRec& c) {
        const int32_t kind = static_cast<int32_t>(c.kind);
        const CommandFieldSet set = GetCommandFieldSet(ctx_, kind);
        // A command without fields is written as the bare keyword, with no parentheses.
        if (set == 0) return;
        auto has = [set](int32_t bit) { return (set & (1u << bit)) != 0; };
        int32_t* vals[6] = {&c.val1, &c.val2, &c.val3, &c.val4, &c.val5, &c.val6};
        bool sep = false;
        // Puts a comma before each field but the first. Which field comes first depends on the
        // command's set, so sep is tracked at run time.
        auto next = [&] {
            if (sep) Check(kwComma);
            sep = true;
        };
        Check(kwOpen);
        // The blocks from here on fix the order of fields in the text: operation name or first
        // integer, further integers, strings, reals, then optional integers. A set with the
        // operation bit gets val1 from the name, and its kFieldVal1 bit is not looked at.
        if (has(kFieldAudioEditOp)) {
            next();
            // One byte longer than the limit and cleared, so a name of the full 32 bytes still
            // ends in a NUL.
            char name[kNameLen + 1] = {};
            CheckStr(name, kNameLen);
            MIRTOS::ToLower(ctx_, name, kNameLen);
            bool found = false;
            AudioEditOpFromName(ctx_, kind, View(name, kNameLen), c.val1, found);
            if (in_.ok && !found) Fail(ctx_, in_, "*** warning: unknown audio edit operation '%s'\n", View(name, kNameLen));
        } else if (has(kFieldVal1)) {
            next();
            CheckInt(c.val1);
        }
        for (int32_t k = 1; k <= 5; ++k) {
            // The bits for val2 to val6 follow kFieldVal1 directly, so bit kFieldVal1 + k belongs
            // to vals[k].
            if (has(kFieldVal1 + k)) {
                next();
                CheckInt(*vals[k]);
            }
        }
        if (has(kFieldStr)) {
            next();
            CheckStr(c.str, kCmdStrLen);
        }
        if (has(kFieldStr2)) {
            next();
            CheckStr(c.str2, kCmdStr2Len);
        }
        if (has(kFieldStr3)) {
            next();
            CheckStr(c.str3, kCmdStr3Len);
        }
        if (has(kFieldReals)) {
            for (float* r : {&c.real1, &c.real2, &c.real3}) {
                next();
                CheckReal(*r);
            }
        }
        // Optional integers, flagged by the bits after kFieldReals, may be left off at the end.
        // Their defaults depend on val1, so they come after it has been read. If a command has two
        // of them and the text gives one, the first is taken from the text and the second keeps
        // its default.
        for (int32_t k = 1; k <= 5; ++k) {
            if (!has(kFieldReals + k)) continue;
            *vals[k] = CommandFieldDefault(ctx_, kind, c.val1, k);
            if (At(kwClose)) continue;
            next();
            CheckInt(*vals[k]);
        }
        Check(kwClose);
    }

    // An element is either a pair of phone names or a boundary keyword with its own fields; both
    // forms end with an accent-independent command list or NIL.
    void PhoneList(PhoneEle*& head) {
        if (At(kwNIL)) {
            Drop();
            return;
        }
        Check(kwPHON);
        Check(kwOpen);
        PhoneEle* tail = nullptr;
        bool first = true;
        while (More()) {
            const ItemSymbol* before = in_.head;
            if (!first) Check(kwComma);
            first = false;
            PhoneEle* e = nullptr;
            AllocPhoneEle(ctx_, MemKind::dynamic, e);
            e->secondSymbol = kNoSecondPhone;
            // Appended before its fields are read, so an element that fails halfway still hangs in
            // the list and is freed with it.
            AppendItem(ctx_, head, tail, e);
            const int32_t code = Front();
            if (code == kwString) {
                // An empty first name gives symbol 0, an empty second name kNoSecondPhone. The
                // pair "a","" is therefore a phone without a second one.
                CheckName(ch_->phones, e->symbol, 0);
                Check(kwComma);
                CheckName(ch_->phones, e->secondSymbol, kNoSecondPhone);
            } else if (code >= kwBOUNDNIL && code <= kwBOUNDNIL + 3) {
                Drop();
                e->isBoundary = 1;
                e->secondSymbol = kNoSecondPhone;
                e->type = static_cast<BoundaryType>(code - kwBOUNDNIL);
                // BOUNDNIL gets index 0, the others -1. A phrase boundary then reads its own index
                // and phrase type from the text, and keeps -1 only if no integer stands there.
                e->index = e->type == BoundaryType::BOUNDNIL ? 0 : -1;
                if (e->type == BoundaryType::BOUNDPHRASE) {
                    Check(kwComma);
                    CheckShort(e->index);
                    Check(kwComma);
                    if (in_.ok && Front() >= kwPHRANIL && Front() < kwPHRANIL + kPhraseTypeCount) {
                        // Phrase types are also found by subtraction, so the kPhraseTypeCount
                        // keywords from kwPHRANIL on must keep the order of PhraseType.
                        e->phraseType = static_cast<PhraseType>(Front() - kwPHRANIL);
                        Drop();
                    } else if (in_.ok) {
                        Fail(ctx_, in_, "*** warning: unexpected sym\n");
                    }
                }
                Check(kwComma);
                CheckShort(e->accent);
            } else if (in_.ok) {
                Fail(ctx_, in_, "*** warning: unexpected sym\n");
            }
            Check(kwComma);
            CommandList(e->commands);
            Progress(before);
        }
        Check(kwClose);
    }

    // Reads FT "(" count and that many values ")". A value is either an integer, taken as it is,
    // or a feature name, stored as its negated symbol id.
    void Features(CatAttributes& a) {
        Check(kwFT);
        Check(kwOpen);
        int16_t count = 0;
        CheckShort(count);
        for (int32_t i = 0; in_.ok && i < count; ++i) {
            Check(kwComma);
            int16_t f = 0;
            if (At(kwInteger)) {
                CheckShort(f);
            } else if (At(kwString)) {
                uint16_t sym = 0;
                CheckName(ch_->features, sym, 0);
                // A name with id 5 is stored as -5. The limit is 0x8000 because -32768 is the
                // lowest value an int16_t can hold.
                if (sym > 0x8000u) {
                    Fail(ctx_, in_, "*** warning: feature symbol %d out of range\n", {}, sym);
                } else {
                    f = static_cast<int16_t>(-static_cast<int32_t>(sym));
                }
            } else {
                Fail(ctx_, in_, "*** warning: unexpected sym\n");
            }
            // Values beyond the record's room are still parsed, which keeps the queue in step with
            // the text, but not stored.
            if (i < kMaxFeatures) a.features[i] = f;
        }
        // A count above the record's room is read whole but kept to it.
        a.count = count < 0 ? 0 : count > kMaxFeatures ? static_cast<int16_t>(kMaxFeatures) : count;
        Check(kwClose);
    }

    // A tree node and its next siblings (read in a loop); children one level deeper.
    void Tree(TreeNode*& slot, int32_t depth) {
        if (At(kwNIL)) {
            Drop();
            return;
        }
        // Limits the recursion over children. ReadItem starts at depth 1, so nodes at depth
        // kMaxTreeDepth are still accepted. NIL is tested first, which lets a leaf on the deepest
        // level end its empty child list.
        if (depth > kMaxTreeDepth) {
            Fail(ctx_, in_, "*** warning: tree too deep; maximum depth is %d\n", {}, kMaxTreeDepth);
            return;
        }
        TreeNode* tail = nullptr;
        // In the text a next sibling is nested as the last field of the node before it, so none of
        // the nodes can be closed until the chain ends. Three siblings leave open at 3, and three
        // ")" are read after the loop.
        int32_t open = 0;
        while (in_.ok) {
            Check(kwTREE);
            Check(kwOpen);
            ++open;
            TreeNode* node = nullptr;
            NewTreeNode(ctx_, MemKind::dynamic, 0, CatAttributes{}, node);
            // Linked into the slot before its fields are read, so a failure at any depth leaves
            // the whole partial tree reachable for disposal.
            AppendItem(ctx_, slot, tail, node);
            CheckName(ch_->categories, node->category, 0);
            Check(kwComma);
            Features(node->attributes);
            Check(kwComma);
            PhoneList(node->phones);
            Check(kwComma);
            CheckInt(node->number);
            Check(kwComma);
            uint8_t mark = 0;
            CheckBool(mark);
            node->mark = mark != 0 ? 1 : 0;
            Check(kwComma);
            CommandList(node->commands);
            Check(kwComma);
            Tree(node->child, depth + 1);
            Check(kwComma);
            // The last field is NIL or the next sibling. For another TREE the loop goes round
            // instead of recursing, so a long row of siblings uses no extra stack.
            if (At(kwNIL)) {
                Drop();
                break;
            }
            if (!At(kwTREE) && in_.ok) Fail(ctx_, in_, "*** warning: unexpected sym\n");
        }
        for (int32_t k = 0; k < open; ++k) Check(kwClose);
    }

    // A unit of a SYNUSEL element: the id, ",", and a phone name with its "," when one stands there.
    void SynUnit(int32_t& id) {
        CheckInt(id);
        Check(kwComma);
        // The phone name is checked for its place only and not stored. For "12,'a'," id becomes 12
        // and all four symbols are consumed; an id of -1 is never followed by a name.
        if (id != -1 && At(kwString)) {
            Drop();
            Check(kwComma);
        }
    }

    // "NUMPERSCOPE" "(" up to eight integers ")"; count := the number read.
    void Scope(int32_t& count, int32_t* values) {
        Check(kwNUMPERSCOPE);
        Check(kwOpen);
        count = 0;
        while (More()) {
            const ItemSymbol* before = in_.head;
            if (count > 0) Check(kwComma);
            // Tested before the write: the caller's array has room for kMaxScopeParts values, and
            // the next one would land behind it.
            if (count >= kMaxScopeParts) {
                Fail(ctx_, in_, "*** warning: too many scope values; maximum is %d\n", {}, kMaxScopeParts);
                break;
            }
            CheckInt(values[count]);
            ++count;
            Progress(before);
        }
        Check(kwClose);
    }

    Item* SigSynth() {
        Drop();
        Item* item = New(ItemKind::SIGSYN);
        SigSynthEle* tail = nullptr;
        Check(kwOpen);
        bool first = true;
        while (More()) {
            const ItemSymbol* before = in_.head;
            if (!first) Check(kwComma);
            first = false;
            SigSynthEle* e = NewCleared<SigSynthEle>(ctx_);
            // A default kind, so an element is valid to dispose even if its keyword turns out to
            // be unknown.
            e->kind = SigSynthKind::SYNFIN;
            AppendItem(ctx_, item->data.sigSynth, tail, e);
            int32_t* w = e->word;
            const int32_t code = Front();
            // CMD and NUMPERSCOPE stay in the queue because CommandList and Scope check their own
            // keyword.
            if (code != kwCMD && code != kwNUMPERSCOPE) Drop();
            switch (code) {
                case kwSYNSTART: {
                    e->kind = SigSynthKind::SYNSTART;
                    uint8_t flag = 0;
                    Check(kwOpen);
                    CheckInt(w[1]);
                    Check(kwComma);
                    CheckBool(flag);
                    w[2] = flag;
                    Check(kwClose);
                    break;
                }
                case kwSYNFIN: break;
                // The words are not in text order: the text gives word 1, word 4, then words 2 and
                // 3, then word 5 to kSigSynthWords. SynUnit consumes its trailing comma, so no
                // Check(kwComma) follows its calls.
                case kwSYNUSEL:
                    e->kind = SigSynthKind::SYNUSEL;
                    Check(kwOpen);
                    SynUnit(w[1]);
                    CheckInt(w[4]);
                    Check(kwComma);
                    SynUnit(w[2]);
                    SynUnit(w[3]);
                    for (int32_t k = 5; k <= kSigSynthWords; ++k) {
                        if (k > 5) Check(kwComma);
                        CheckInt(w[k]);
                    }
                    Check(kwClose);
                    break;
                case kwSYNSIL:
                case kwSYNSSL:
                    e->kind = code == kwSYNSIL ? SigSynthKind::SYNSIL : SigSynthKind::SYNSSL;
                    Check(kwOpen);
                    CheckInt(w[1]);
                    Check(kwClose);
                    break;
                case kwSYNPPS: {
                    e->kind = SigSynthKind::SYNPPS;
                    uint16_t phone = 0;
                    int16_t duration = 0;
                    Check(kwOpen);
                    CheckName(ch_->phones, phone, 0);
                    Check(kwComma);
                    CheckShort(duration);
                    Check(kwClose);
                    // Phone and duration share one word; duration is read as a signed short and
                    // passed on as its 16-bit pattern.
                    w[1] = PPSWord(phone, static_cast<uint16_t>(duration));
                    break;
                }
                case kwCMD:
                    e->kind = SigSynthKind::CMD;
                    CommandList(e->commands);
                    break;
                case kwNUMPERSCOPE:
                    e->kind = SigSynthKind::NUMPERSCOPE;
                    // The count goes to word 1 and the values follow from word 2.
                    Scope(w[1], &w[2]);
                    break;
                default:
                    if (in_.ok) Fail(ctx_, in_, "*** warning: unexpected sym\n");
                    break;
            }
            Progress(before);
        }
        Check(kwClose);
        return item;
    }

    Item* Units() {
        Drop();
        Item* item = New(ItemKind::SCUNITS);
        NewScUnits(ctx_, item->data.scUnits);
        ScUnits& rec = *item->data.scUnits;
        Check(kwOpen);
        PhoneList(rec.phones);
        Check(kwComma);
        Scope(rec.scope.count, rec.scope.alternatives);
        Check(kwComma);
        Check(kwUSELELIST);
        Check(kwOpen);
        UnitEntry* tail = nullptr;
        bool first = true;
        while (More()) {
            if (!first) Check(kwComma);
            first = false;
            // Each pass must start its unit with an integer, which CheckInt consumes, or the input
            // fails; the loop therefore ends without a Progress call.
            if (!At(kwInteger)) {
                if (in_.ok) Fail(ctx_, in_, "*** warning: int value expected\n");
                break;
            }
            int32_t n = 0;
            CheckInt(n);
            // Looks two symbols ahead, because a comma may introduce this unit's phone name or the
            // next unit. In "12,'a',15" the first comma and the name are dropped; in "12,15" the
            // comma stays for the next pass.
            if (At(kwComma) && in_.head->next != nullptr && in_.head->next->code == kwString) {
                Drop();
                Drop();
            }
            UnitEntry* u = nullptr;
            NewUnitEntry(ctx_, u);
            AppendItem(ctx_, rec.units, tail, u);
            // The sign carries the scope mark: -12 gives mark 1 and number 12. The value is
            // widened to 64 bits before it is negated, since the lowest int32_t has no positive
            // counterpart in 32 bits.
            u->scopeMark = n < 0 ? 1 : 0;
            u->elementId = ElementId(n < 0 ? -static_cast<int64_t>(n) : n);
        }
        Check(kwClose);
        // The first ")" ends the USELELIST, this one the unit body; ReadItem then checks the one
        // that closes the ITEM.
        Check(kwClose);
        return item;
    }

    uint32_t ElementId(int64_t nr) {
        // Without a search function the number itself serves as the id. With one, a number that is
        // not found gives 0xFFFFFFFF and a message, or no message for 0; the item is kept either
        // way.
        if (v_.elementSearch == nullptr) return static_cast<uint32_t>(nr);
        int32_t id = -1;
        if (v_.elementSearch(ctx_, ch_->firstCorpus, nr, id)) return static_cast<uint32_t>(id);
        if (nr != 0) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(nr));
            MIRTOS::WriteMsg(ctx_, "*** unknown ele nr '%s' in scunits items\n", digits);
        }
        return 0xFFFFFFFFu;
    }

    InstanceContext* ctx_;
    ItemChannel* ch_;
    ItemTextInput& in_;
    Vars& v_;
};

}  // namespace

// Replaces all voice hooks of the instance at once. The find hook is asked while a VOICE command
// is parsed, the set hook when ApplyVoiceCommands runs on the finished item.
void SetVoiceHooks(InstanceContext* ctx, const VoiceHooks& hooks) { ModVars(ctx).voices = hooks; }

// A null search is allowed and makes ElementId use the numbers of the text directly.
void SetElementSearch(InstanceContext* ctx, ElementSearch search) { ModVars(ctx).elementSearch = search; }

// Moves the records to the spare list for reuse. It leaves ok, depth and the scanner's half-read
// symbol as they are.
void ClearQueue(InstanceContext* ctx, ItemTextInput& in) {
    while (in.head != nullptr) {
        ItemSymbol* s = in.head;
        in.head = s->next;
        FreeSymbol(ctx, in, s);
    }
    in.tail = nullptr;
    in.queued = 0;
}

// Only the records are left to free, as FreeSymbol released their text. Call it after ClearQueue,
// which puts records back into the spare list.
void FreeSpare(InstanceContext* ctx, ItemTextInput& in) {
    while (in.spare != nullptr) {
        ItemSymbol* s = in.spare;
        in.spare = s->next;
        Free(ctx, s);
    }
    in.spareCount = 0;
}

void InitItemTextInput(InstanceContext* ctx, ItemChannel* channel) {
    if (channel == nullptr) return;
    if (channel->textInput == nullptr) {
        channel->textInput = NewCleared<ItemTextInput>(ctx);
    } else {
        // Both lists must be emptied before the struct is overwritten below, because that
        // assignment loses their pointers.
        ClearQueue(ctx, *channel->textInput);
        FreeSpare(ctx, *channel->textInput);
    }
    *channel->textInput = ItemTextInput{};
    // Set last, as it opens the input to text. Calling this again is also how a channel whose
    // input failed is made readable once more.
    channel->textInput->ok = true;
}

void DisposeItemTextInput(InstanceContext* ctx, ItemChannel* channel) {
    if (channel == nullptr || channel->textInput == nullptr) return;
    ClearQueue(ctx, *channel->textInput);
    FreeSpare(ctx, *channel->textInput);
    Free(ctx, channel->textInput);
}

void ScanChar(InstanceContext* ctx, ItemTextInput& in, uint8_t c) {
    // Strings come first, so brackets, commas and blanks inside quotes are plain text and do not
    // change depth. State 2 follows a backslash and stores the next byte unchanged: 'it\'s' gives
    // it's, and \n gives the letter n.
    if (in.stringState > 0) {
        if (in.stringState == 2) {
            Store(in, c);
            in.stringState = 1;
        } else if (c == '\\') {
            in.stringState = 2;
        } else if (c == in.quote) {
            // Only the quote character that opened the string closes it, so the other kind can
            // stand inside without a backslash.
            QueueString(ctx, in);
            in.count = 0;
            in.stringState = 0;
        } else {
            Store(in, c);
        }
        return;
    }
    if (in.numberState > 0) {
        const int32_t step = NumberStep(in.numberState, c);
        if (step > 0) {
            Store(in, c);
            return;
        }
        if (step < 0) {
            // An unfinished number is dropped; the byte still counts, so ")" and blanks are never lost.
            MIRTOS::WriteMsg(ctx, "*** warning: unexpected character in number\n");
        } else {
            QueueNumber(ctx, in);
        }
        // The byte that ended the number has not been used yet and falls through to the tests
        // below: in "12)" the ")" first queues 12 and is then queued itself. The count must be
        // zero by then, or the digits would be taken for a keyword.
        in.count = 0;
        in.numberState = 0;
    }
    if (IsLetter(c)) {
        Store(in, c);
        return;
    }
    // The first byte that is not a letter ends a word. An unknown word is dropped here without a
    // message; the parser only notices that a symbol is absent.
    if (in.count > 0) {
        const int32_t k = FindKeyword(ctx, std::string_view(in.buffer, static_cast<std::size_t>(in.count)));
        in.count = 0;
        if (k >= 0) Queue(ctx, in, k);
    }
    if (c <= 32) return;
    switch (c) {
        case '\'':
        case '"':
            in.quote = c;
            in.stringState = 1;
            in.count = 0;
            break;
        case '(':
            Queue(ctx, in, kwOpen);
            ++in.depth;
            break;
        case ')':
            Queue(ctx, in, kwClose);
            // Stops at 0, so a surplus ")" does not make the depth negative and upset the matching
            // of later items.
            if (in.depth > 0) --in.depth;
            break;
        case ',': Queue(ctx, in, kwComma); break;
        case '+':
        case '-':
            Store(in, c);
            in.numberState = 1;
            break;
        default:
            if (IsDigit(c)) {
                Store(in, c);
                in.numberState = 2;
                break;
            }
            const char one[2] = {static_cast<char>(c), '\0'};
            MIRTOS::WriteMsg(ctx, "*** warning: unexpected character %s\n", std::string_view(one, 1));
            break;
    }
}

bool ItemComplete(const ItemTextInput& in) {
    // The depth is also 0 before the first "(", hence the test for a closing tail. After a parse
    // the queue is empty and the tail null, so blanks between items start no second parse.
    return in.ok && in.tail != nullptr && in.tail->code == kwClose && in.depth == 0;
}

// Runs the parser until the queue is empty or the input fails, and leaves the queue empty in both
// cases. The result may be null, for instance after a version item.
void ParseQueuedItems(InstanceContext* ctx, ItemChannel* channel, ItemTextInput& in, Item*& item) {
    item = nullptr;
    Parser parser(ctx, channel, in);
    while (in.ok && in.head != nullptr) {
        const ItemSymbol* before = in.head;
        Item* read = parser.ReadItem();
        // Only the last read counts; an earlier item of the same text is malformed text's leftover.
        while (item != nullptr) {
            Item* next = item->next;
            DisposeItem(ctx, item);
            item = next;
        }
        item = read;
        // A pass that consumed no symbol would repeat forever, so it fails the input.
        if (in.ok && in.head == before) {
            MIRTOS::WriteMsg(ctx, "*** warning: unexpected sym\n");
            in.ok = false;
        }
    }
    ClearQueue(ctx, in);
}

void ApplyVoiceCommands(InstanceContext* ctx, ItemChannel* channel, const Item* item) {
    const VoiceHooks& hooks = ModVars(ctx).voices;
    if (hooks.set == nullptr || item == nullptr) return;
    Item* commands = nullptr;
    // The commands are gathered into a separate item, which belongs to this function and is
    // disposed at the end; the item passed in is not changed.
    CommandsOfItem(ctx, MemKind::dynamic, item, commands);
    if (commands == nullptr) return;
    for (const CommandRec* c = commands->data.commands; c != nullptr; c = c->next) {
        if (c->kind == CommandKind::VOICE) hooks.set(ctx, channel, View(c->str, kCmdStrLen));
    }
    DisposeItem(ctx, commands);
}

namespace {

// Marks the input busy for the time of one read and restores it after.
struct BusyGuard {
    // Keeps the earlier value instead of assuming false, and the destructor puts it back on every
    // way out of the read.
    explicit BusyGuard(ItemTextInput& in) : in_(in), was_(in.busy) { in.busy = true; }
    ~BusyGuard() { in_.busy = was_; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    ItemTextInput& in_;
    bool was_;
};

}  // namespace

// Scans one byte and parses when an item is complete; FALSE when the input
// can take no more. Shared by fed text and item files.
bool ScanAndParse(InstanceContext* ctx, ItemChannel* channel, ItemTextInput& in, uint8_t c, Item*& item) {
    item = nullptr;
    // Tested before the byte is looked at, so a symbol that exactly fills the buffer is refused
    // too, even if this byte would have ended it.
    if (in.count >= kSymbolBufferLen) {
        MIRTOS::WriteMsg(ctx, "*** warning: symbol of %d bytes or more; the rest of the item text is ignored\n", {}, {},
                         {}, kSymbolBufferLen);
        in.ok = false;
        ClearQueue(ctx, in);
        return false;
    }
    ScanChar(ctx, in, c);
    if (ItemComplete(in)) ParseQueuedItems(ctx, channel, in, item);
    // True does not mean that an item came out: it is also returned in the middle of an item and
    // after one that makes none.
    return in.ok;
}

// Takes over the list: with no channel or step to receive it, the items are disposed here, so the
// caller must not use them afterwards.
void ForwardTo(InstanceContext* ctx, ItemChannel* channel, Item* item, StepProc step, StageId next) {
    if (channel->channel == nullptr || step == nullptr) {
        while (item != nullptr) {
            Item* following = item->next;
            DisposeItem(ctx, item);
            item = following;
        }
        return;
    }
    ForwardItems(ctx, channel->channel, item, step, next);
}

void FeedItemText(InstanceContext* ctx, ItemChannel* channel, std::string_view text) {
    if (channel == nullptr || channel->textInput == nullptr || !channel->textInput->ok) return;
    ItemTextInput& in = *channel->textInput;
    // Voice hooks and the step called below run while this input is being read. Text they feed
    // into the same channel would mix with the half-scanned state, so it is refused without
    // failing the input.
    if (in.busy) {
        MIRTOS::WriteMsg(ctx, "*** warning: item text fed while the channel's item text is being read; refused\n");
        return;
    }
    BusyGuard busy(in);
    // Scanner state lives in the input, not in this call, so an item may be split anywhere between
    // two calls, even inside a string or number. A NUL byte ends the text.
    for (const char b : text) {
        if (b == '\0') break;
        Item* item = nullptr;
        const bool more = ScanAndParse(ctx, channel, in, static_cast<uint8_t>(b), item);
        if (item != nullptr) {
            // Voices are set for the whole list before it is forwarded, because the items are
            // handed over by the next call and the receiving stage should find the voice already
            // chosen.
            for (const Item* i = item; i != nullptr; i = i->next) ApplyVoiceCommands(ctx, channel, i);
            ForwardTo(ctx, channel, item, channel->entryStep, channel->entryStage);
        }
        if (!more || !in.ok) break;
    }
}

}  // namespace mirt::MIRTItemIO
