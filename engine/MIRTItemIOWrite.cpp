// The item text writer: every piece of text goes through one output
// primitive, which drops it, prints it, appends it to the text file or hands
// it to the host procedure.
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/MIRTCallState.h"
#include "engine/MIRTData.h"
#include "engine/MIRTItemIO.h"
#include "engine/MIRTItemIOVars.h"
#include "lingware/MIRTSymTab.h"
#include "lingware/MIRTVersion.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTItemIO {

namespace {

using namespace MIRTData;

// Escaped sends its buffer on once 127 bytes are in it, so there are at most 126 before a
// character is added. An escaped character takes two bytes, which fills the 128 exactly and never
// overruns.
inline constexpr int32_t kEscapeBuffer = 128;
inline constexpr int32_t kNameLen = 32;

// Contexts of a command list: the item kind that holds it.
enum Context : int32_t { inTree = 5, inPhone = 6, inSigSynth = 7, inCommandItem = 11 };

// A command can be written when its kind has a keyword and, for AUDIO_EDIT, when the operation
// number in val1 has a name. Command relies on this test having passed: it uses the keyword index
// unchecked, and a negative one would read outside the keyword table.
bool Writable(InstanceContext* ctx, const CommandRec* c) {
    const int32_t kind = static_cast<int32_t>(c->kind);
    if (CommandKindKeyword(kind) < 0) return false;
    if (c->kind == CommandKind::AUDIO_EDIT) {
        std::string_view name;
        bool found = false;
        AudioEditOpName(ctx, kind, c->val1, name, found);
        return found;
    }
    return true;
}

// Callers ask this before CommandList, so that a list with nothing to write becomes NIL, or is
// passed over in a SIGSYN list, instead of leaving an incomplete CMD.
bool AnyWritable(InstanceContext* ctx, const CommandRec* list) {
    for (; list != nullptr; list = list->next) {
        if (Writable(ctx, list)) return true;
    }
    return false;
}

// Turns one item into text through Emit. A Writer lives for a single call; what must outlast it,
// namely the indentation level, the pending text and the open file, is kept in the descriptor.
// SwitchTo depends on that, because the header and settings of a new file are written by further
// Writers on the same descriptor.
class Writer {
public:
    Writer(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d)
        : ctx_(ctx), ch_(channel), d_(d), v_(ModVars(ctx)), trace_(MIRTData::Switches(ctx).traceLevel > 0) {}

    // The closing parenthesis does not always match the opening one written here: when a file
    // command switches the output, CommandList closes this ITEM in the old output and opens
    // another, which is then closed here.
    void Item(const MIRTData::Item* item) {
        Key(kwITEM);
        Key(kwOpen);
        Body(item);
        Key(kwClose);
        NewLine();
    }

    void Header() {
        Key(kwITEM);
        Key(kwOpen);
        Key(kwVERS);
        Key(kwOpen);
        Int(MIRTVersion::MajorVersion(ctx_));
        Key(kwComma);
        Int(MIRTVersion::MinorVersion(ctx_));
        Key(kwClose);
        Key(kwClose);
        NewLine();
    }

private:
    // --- the output primitive ---

    void Emit(const char* piece, int32_t len, int32_t capacity) {
        // Text for an output of kind none or binaryFile falls to the default case and is dropped,
        // while the callers above carry on as usual. That is how an unopened output can still meet
        // the command that opens a file.
        switch (d_->kind) {
            case OutputKind::console: MIRTOS::WriteStr(ctx_, std::string_view(piece, len)); break;
            case OutputKind::textFile:
                // Flushing comes before the size test, so a piece longer than the whole buffer,
                // which is written directly, still lands after the text collected earlier. Shorter
                // pieces are then certain to fit behind pendingCount.
                if (d_->pendingCount + len > kPendingLen) FlushPending(ctx_, *d_);
                if (len > kPendingLen) {
                    if (d_->textFile != nullptr) MIRTOS::WriteTextString(ctx_, d_->textFile, std::string_view(piece, len));
                    break;
                }
                std::memcpy(d_->pending + d_->pendingCount, piece, static_cast<std::size_t>(len));
                d_->pendingCount += len;
                break;
            case OutputKind::procedure:
                // The procedure is given the capacity, not len. The two are equal except for a
                // quote, which comes with capacity 0 although it is one byte long.
                if (d_->proc != nullptr) {
                    const MIRTCallState::CallbackScope host(ctx_);
                    d_->proc(ctx_, piece, capacity, d_->words);
                }
                break;
            default: break;
        }
    }
    void Raw(std::string_view s) { Emit(s.data(), static_cast<int32_t>(s.size()), static_cast<int32_t>(s.size())); }
    // The index is not checked here. Callers that compute a keyword from an enum value must bring
    // that value into range first, as SimpleToken and Phone do.
    void Key(int32_t keyword) { Raw(View(v_.keywords[keyword], kKeywordLen)); }
    // Delimiting quotes go straight to Emit; sent through Escaped they would gain a backslash and
    // read as part of the text.
    void Quote() { Emit("'", 1, 0); }

    // A text value (quoted) or the graphemes of a token (not quoted), escaped
    // and handed out in runs of at most 128 bytes.
    void Escaped(std::string_view s, bool quoted) {
        if (quoted) Quote();
        char buf[kEscapeBuffer];
        int32_t n = 0;
        // Text ends at the first zero byte, or at the end of the view when there is none.
        for (char c : s.substr(0, s.find('\0'))) {
            // Quotes and backslashes get a backslash in front, so it's is written as 'it\'s' and
            // the inner quote cannot end the value early.
            if (c == '\'' || c == '\\') buf[n++] = '\\';
            buf[n++] = c;
            if (n >= kEscapeBuffer - 1) {
                Emit(buf, n, n);
                n = 0;
            }
        }
        if (n > 0) Emit(buf, n, n);
        if (quoted) Quote();
    }
    void Text(const char* s, int32_t cap) { Escaped(View(s, cap), true); }

    void NewLine() {
        Emit("\n", 1, 1);
        // Indentation is two spaces per level and is written right after the line break, so Deeper
        // or Shallower must be called before NewLine to affect the new line.
        for (int32_t k = 0; k < d_->level; ++k) Emit("  ", 2, 2);
    }
    void Deeper() { ++d_->level; }
    void Shallower() {
        if (d_->level > 0) --d_->level;
    }

    void Int(int64_t value) {
        // The longest 64-bit value, -9223372036854775808, has 20 characters, so 24 bytes are
        // enough. to_chars adds no terminator, which is why the length is taken from r.ptr.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        Raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    }
    void Real(float value) {
        // An infinity or NaN would come out as letters instead of a number, so it is replaced by 0
        // after a trace message and the field keeps its place in the list.
        if (!std::isfinite(value)) {
            MIRTOS::TraceMsg(ctx_, "*** warning: real value not finite; written as 0\n");
            value = 0.0f;
        }
        char buf[40];
        // Six decimals and an exponent, independent of the locale; 1.5 first gives 1.500000e+00
        // and, after the loop below, 1.500000E+00.
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::scientific, 6);
        for (char* p = buf; p < r.ptr; ++p) {
            if (*p == 'e') *p = 'E';
        }
        Raw(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    }
    void Bool(bool b) { Key(b ? kwTRUE : kwFALSE); }
    void Name(const MIRTSymTabDef::SymTable* table, int32_t sym) {
        // Zero or a negative number means no symbol and is written as an empty quoted name,
        // without a table lookup. Phone uses this for a missing second phone.
        if (sym <= 0) {
            Escaped({}, true);
            return;
        }
        char buf[kNameLen];
        MIRTSymTab::SymString(ctx_, table, sym, buf, kNameLen);
        Escaped(View(buf, kNameLen), true);
    }

    // --- item bodies ---

    void Body(const MIRTData::Item* item) {
        const MIRTData::Item::Data& d = item->data;
        const int32_t keyword = ItemKindKeyword(static_cast<int32_t>(item->kind));
        // The kind decides which member of data is read, so it must agree with what the item
        // holds. Kinds without a case of their own are written as NIL.
        switch (item->kind) {
            case ItemKind::CHAR:
                Key(keyword);
                Key(kwOpen);
                // The character is handled as a text of length one, so a quote or backslash is
                // escaped, and a zero byte yields just the two quotes.
                Escaped(std::string_view(reinterpret_cast<const char*>(&d.ch), 1), true);
                Key(kwClose);
                break;
            case ItemKind::STOK: SimpleToken(d.stok); break;
            case ItemKind::TOK: Token(d.tok); break;
            case ItemKind::READ:
                if (d.read.readings == nullptr) break;
                Key(keyword);
                Key(kwOpen);
                Key(kwClose);
                break;
            case ItemKind::PUNCT: Call(keyword, d.punct); break;
            case ItemKind::TREE: Tree(d.tree); break;
            case ItemKind::PHON: PhoneList(d.phones); break;
            case ItemKind::SIGSYN: SigSynthList(d.sigSynth); break;
            case ItemKind::SCUNITS: ScUnitsRec(d.scUnits); break;
            case ItemKind::DATA: Samples(d.samples); break;
            case ItemKind::SIL: Call(keyword, d.silence); break;
            case ItemKind::CMD:
                if (!AnyWritable(ctx_, d.commands)) {
                    Key(kwNIL);
                    break;
                }
                CommandList(d.commands, inCommandItem, false);
                break;
            case ItemKind::RESETMARKUP:
            case ItemKind::FINISH: Key(keyword); break;
            default: Key(kwNIL); break;
        }
    }

    void Call(int32_t keyword, int64_t value) {
        Key(keyword);
        Key(kwOpen);
        Int(value);
        Key(kwClose);
    }

    void SimpleToken(const SimpleTokenRec* t) {
        if (t == nullptr) {
            Key(kwNIL);
            return;
        }
        int32_t type = static_cast<int32_t>(t->type);
        // The type is added to kwSTSPACE to find its keyword, so those keywords must stand in the
        // order of SimpleTokenType. Values outside the enum become UNDEF and cannot reach an
        // unrelated keyword.
        if (type < 0 || type > static_cast<int32_t>(SimpleTokenType::UNDEF)) type = static_cast<int32_t>(SimpleTokenType::UNDEF);
        Key(kwSTOK);
        Key(kwOpen);
        Key(kwSTSPACE + type);
        Key(kwComma);
        Int(t->subType);
        Key(kwComma);
        Text(t->text, kTokenTextLen);
        Key(kwComma);
        Int(t->value);
        Key(kwClose);
    }

    void Token(const TokenRec* t) {
        if (t == nullptr) {
            Key(kwNIL);
            return;
        }
        Key(kwTOK);
        Key(kwOpen);
        Quote();
        char buf[kNameLen];
        // Symbols are read up to the first 0 or the end of the array. Their names share one pair
        // of quotes, so the graphemes a and b give 'ab'; that is why Escaped is called without
        // quoting.
        for (int32_t i = 0; i < kTokenSymbols && t->symbols[i] != 0; ++i) {
            MIRTSymTab::SymString(ctx_, ch_->graphemes, t->symbols[i], buf, kNameLen);
            Escaped(View(buf, kNameLen), false);
        }
        Quote();
        Key(kwClose);
    }

    void Features(const CatAttributes& a) {
        int32_t count = a.count;
        if (count < 0) count = 0;
        // The count is limited before it is written, so the number in the text agrees with the
        // features that follow and the loop stays within kMaxFeatures.
        if (count > kMaxFeatures) count = kMaxFeatures;
        Key(kwFT);
        Key(kwOpen);
        Int(count);
        for (int32_t i = 0; i < count; ++i) {
            Key(kwComma);
            const int16_t f = a.features[i];
            // A feature that is not negative is a plain number; a negative one is a symbol number
            // with its sign turned, so -7 is written as the name of symbol 7. Widening first lets
            // -32768 become 32768.
            if (f >= 0) {
                Int(f);
            } else {
                Name(ch_->features, -static_cast<int32_t>(f));
            }
        }
        Key(kwClose);
    }

    // A sibling chain: each next sibling stands inside its predecessor's
    // parentheses but on a line of the predecessor's depth.
    void Tree(const TreeNode* node) {
        if (node == nullptr) {
            Key(kwNIL);
            return;
        }
        // Counts the TREE parentheses left open along the sibling chain. Two childless siblings A
        // and B give TREE('A', ..., NIL, TREE('B', ..., NIL, NIL)), with both closed together at
        // the end. Siblings are handled by the loop and children by recursion, so call depth
        // follows the depth of the tree, not its width.
        int32_t open = 0;
        for (const TreeNode* n = node; n != nullptr; n = n->next) {
            Key(kwTREE);
            Key(kwOpen);
            Deeper();
            Name(ch_->categories, n->category);
            Key(kwComma);
            NewLine();
            Features(n->attributes);
            Key(kwComma);
            NewLine();
            PhoneList(n->phones);
            Key(kwComma);
            NewLine();
            Int(n->number);
            Key(kwComma);
            // Just the low byte of the mark counts: 0x0001 gives TRUE, 0x0100 gives FALSE.
            Bool((static_cast<uint16_t>(n->mark) & 0xFFu) != 0);
            Key(kwComma);
            NodeCommands(n->commands, inTree);
            Key(kwComma);
            NewLine();
            Tree(n->child);
            Key(kwComma);
            Shallower();
            NewLine();
            // The last argument of a TREE is its next sibling. NIL fills that place for the last
            // node; for the others the next turn of the loop does.
            if (n->next == nullptr) Key(kwNIL);
            ++open;
        }
        for (int32_t k = 0; k < open; ++k) Key(kwClose);
    }

    void NodeCommands(const CommandRec* list, Context context) {
        if (!AnyWritable(ctx_, list)) {
            Key(kwNIL);
            return;
        }
        // The contexts passed here are inTree and inPhone, for which CommandList does not switch
        // files, so its result has no use.
        CommandList(list, context, false);
    }

    void PhoneList(const PhoneEle* list) {
        if (list == nullptr) {
            Key(kwNIL);
            return;
        }
        Key(kwPHON);
        Key(kwOpen);
        Deeper();
        for (const PhoneEle* e = list; e != nullptr; e = e->next) {
            if (e != list) {
                Key(kwComma);
                NewLine();
            }
            Phone(*e);
        }
        Shallower();
        Key(kwClose);
    }

    void Phone(const PhoneEle& e) {
        if (e.isBoundary == 0) {
            Name(ch_->phones, e.symbol);
            Key(kwComma);
            // The marker for a missing second phone becomes 0, which Name writes as ''. The field
            // is present either way, so the number of arguments stays the same.
            Name(ch_->phones, e.secondSymbol == kNoSecondPhone ? 0 : e.secondSymbol);
        } else {
            // As an unsigned number a negative type is very large, so one comparison catches bad
            // values at both ends. They are written as the first boundary keyword.
            uint32_t type = static_cast<uint32_t>(e.type);
            if (type > static_cast<uint32_t>(BoundaryType::BOUNDPHRASE)) type = 0;
            Key(kwBOUNDNIL + static_cast<int32_t>(type));
            // Phrase boundaries carry two extra fields, the index and the phrase type, ahead of
            // the accent that other boundaries have as well.
            if (type == static_cast<uint32_t>(BoundaryType::BOUNDPHRASE)) {
                uint32_t phrase = static_cast<uint32_t>(e.phraseType);
                if (phrase >= static_cast<uint32_t>(kPhraseTypeCount)) phrase = 0;
                Key(kwComma);
                Int(e.index);
                Key(kwComma);
                Key(kwPHRANIL + static_cast<int32_t>(phrase));
            }
            Key(kwComma);
            Int(e.accent);
        }
        Key(kwComma);
        NodeCommands(e.commands, inPhone);
    }

    // An element id, with the phone name of its unit while tracing.
    void Unit(int32_t id, int32_t written) {
        // The lookup uses id while written is what appears in the text; ScUnitsRec passes
        // different values for them. With tracing on, a phone name follows as an additional
        // argument if the corpus hook finds one, so the text then has more fields.
        Int(written);
        if (!trace_ || id < 0 || v_.corpus.elePhone == nullptr) return;
        int32_t phone = 0;
        if (!v_.corpus.elePhone(ctx_, ch_->firstCorpus, id, phone)) return;
        Key(kwComma);
        Name(ch_->phones, phone);
    }

    void Scope(const int32_t* values, int32_t count) {
        if (count < 0) count = 0;
        if (count > kMaxScopeParts) count = kMaxScopeParts;
        Key(kwNUMPERSCOPE);
        Key(kwOpen);
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0) Key(kwComma);
            Int(values[i]);
        }
        Key(kwClose);
    }

    void SigSynthList(const SigSynthEle* list) {
        Key(kwSIGSYN);
        Key(kwOpen);
        Deeper();
        // True while nothing stands in the SIGSYN that is currently open, meaning no comma is due.
        // It becomes true again when CommandList has just opened a fresh SIGSYN in another output.
        bool first = true;
        for (const SigSynthEle* e = list; e != nullptr; e = e->next) {
            if (!MIRTData::WritableSigSynthKind(ctx_, *e)) continue;
            if (e->kind == SigSynthKind::CMD) {
                if (AnyWritable(ctx_, e->commands)) first = CommandList(e->commands, inSigSynth, !first);
                continue;
            }
            if (!first) {
                Key(kwComma);
                NewLine();
            }
            first = false;
            SigSynthElement(*e);
        }
        Shallower();
        Key(kwClose);
    }

    void SigSynthElement(const SigSynthEle& e) {
        const int32_t* w = e.word;
        switch (e.kind) {
            case SigSynthKind::SYNSTART:
                Key(kwSYNSTART);
                Key(kwOpen);
                Int(w[1]);
                Key(kwComma);
                Bool(StartFlag(w[2]));
                Key(kwClose);
                break;
            case SigSynthKind::SYNFIN: Key(kwSYNFIN); break;
            case SigSynthKind::SYNUSEL:
                Key(kwSYNUSEL);
                Key(kwOpen);
                Unit(w[1], w[1]);
                // Word 4 is written second, ahead of words 2 and 3, and the rest follow from word
                // 5 on. The order in the text therefore differs from the order in the record.
                Key(kwComma);
                Int(w[4]);
                Key(kwComma);
                Unit(w[2], w[2]);
                Key(kwComma);
                Unit(w[3], w[3]);
                for (int32_t k = 5; k <= kSigSynthWords; ++k) {
                    Key(kwComma);
                    Int(w[k]);
                }
                Key(kwClose);
                break;
            // Word 1 holds the count and the values start at word 2.
            case SigSynthKind::NUMPERSCOPE: Scope(&w[2], w[1]); break;
            case SigSynthKind::SYNSIL: Call(kwSYNSIL, w[1]); break;
            case SigSynthKind::SYNPPS:
                Key(kwSYNPPS);
                Key(kwOpen);
                // One word holds both the phone and the duration; the two helpers take it apart.
                Name(ch_->phones, PPSPhone(w[1]));
                Key(kwComma);
                Int(PPSDuration(w[1]));
                Key(kwClose);
                break;
            case SigSynthKind::SYNSSL: Call(kwSYNSSL, w[1]); break;
            default: break;
        }
    }

    void ScUnitsRec(const ScUnits* rec) {
        if (rec == nullptr) {
            Key(kwNIL);
            return;
        }
        Key(kwSCUNITS);
        Key(kwOpen);
        Deeper();
        NewLine();
        PhoneList(rec->phones);
        Key(kwComma);
        NewLine();
        Scope(rec->scope.alternatives, rec->scope.count);
        Key(kwComma);
        NewLine();
        Key(kwUSELELIST);
        Key(kwOpen);
        for (const UnitEntry* u = rec->units; u != nullptr; u = u->next) {
            if (u != rec->units) Key(kwComma);
            const int32_t id = static_cast<int32_t>(u->elementId);
            int32_t nr = id;
            // The element number from the corpus is preferred. Without a hook, or for a negative
            // id, nr keeps the id; after a failed lookup it is set back, since the call may have
            // changed it.
            if (id >= 0 && v_.corpus.eleNr != nullptr && !v_.corpus.eleNr(ctx_, ch_->firstCorpus, id, nr)) nr = id;
            Unit(id, nr);
        }
        Key(kwClose);
        Shallower();
        Key(kwClose);
    }

    void Samples(const SampledData* block) {
        // A missing or empty block leaves nothing between the parentheses of the ITEM.
        if (block == nullptr || block->count <= 0) return;
        const int32_t count = block->count > kMaxSamples ? kMaxSamples : block->count;
        Key(kwDATA);
        Key(kwOpen);
        Deeper();
        Int(count);
        for (int32_t i = 0; i < count; ++i) {
            Key(kwComma);
            // The test also holds for i = 0, so the samples begin on a line after the count and
            // continue ten to a line: 12 samples fill one line of ten and one of two.
            if (i % 10 == 0) NewLine();
            Int(block->samples[i]);
        }
        Shallower();
        Key(kwClose);
    }

    // --- command lists ---

    void Command(const CommandRec& c, int32_t i, bool commaFirst) {
        // i is the position within the current CMD. Position 0 opens the parenthesis, which
        // CommandList closes later; commaFirst then separates the CMD from an element before it.
        if (i == 0) {
            if (commaFirst) Key(kwComma);
            Key(kwCMD);
            Key(kwOpen);
        } else {
            Key(kwComma);
        }
        const int32_t kind = static_cast<int32_t>(c.kind);
        Key(CommandKindKeyword(kind));
        const CommandFieldSet set = GetCommandFieldSet(ctx_, kind);
        // A kind without fields is written as its bare keyword, with no parentheses.
        if (set == 0) return;
        auto has = [set](int32_t bit) { return (set & (1u << bit)) != 0; };
        // Indexing the values lets the two loops below pick val2 to val6 by bit number. The field
        // bits after kFieldVal1 and after kFieldReals must therefore stay consecutive and in this
        // order.
        const int32_t vals[6] = {c.val1, c.val2, c.val3, c.val4, c.val5, c.val6};
        bool sep = false;
        auto next = [&] {
            if (sep) Key(kwComma);
            sep = true;
        };
        Key(kwOpen);
        if (has(kFieldAudioEditOp)) {
            std::string_view name;
            bool found = false;
            AudioEditOpName(ctx_, kind, c.val1, name, found);
            char upper[kNameLen] = {};
            // At most 31 bytes are copied into the zeroed buffer, so a terminator remains even for
            // a longer name.
            std::memcpy(upper, name.data(), name.size() < sizeof upper ? name.size() : sizeof upper - 1);
            MIRTOS::ToUpper(ctx_, upper, kNameLen);
            next();
            Text(upper, kNameLen);
        } else if (has(kFieldVal1)) {
            next();
            Int(c.val1);
        }
        for (int32_t k = 1; k <= 5; ++k) {
            if (has(kFieldVal1 + k)) {
                next();
                Int(vals[k]);
            }
        }
        if (has(kFieldStr)) {
            next();
            Text(c.str, kCmdStrLen);
        }
        if (has(kFieldStr2)) {
            next();
            Text(c.str2, kCmdStr2Len);
        }
        if (has(kFieldStr3)) {
            next();
            Text(c.str3, kCmdStr3Len);
        }
        // A single bit stands for the three reals, which are written together or not at all.
        if (has(kFieldReals)) {
            for (float r : {c.real1, c.real2, c.real3}) {
                next();
                Real(r);
            }
        }
        // The same integers under a second set of bits, for kinds whose text has them after the
        // reals instead of before the strings.
        for (int32_t k = 1; k <= 5; ++k) {
            if (has(kFieldReals + k)) {
                next();
                Int(vals[k]);
            }
        }
        Key(kwClose);
    }

    // Opens the file named by an OUTFILESTART command in this descriptor and
    // starts it with the header and the initial settings.
    void SwitchTo(const CommandRec& c) {
        // The level is kept across the switch, so the rest of the interrupted item is indented as
        // before, whatever opening the file and writing its first items did to it.
        const int32_t level = d_->level;
        bool opened = false;
        ItemOutputDescr* d = d_;
        OpenItemOutput(ctx_, ch_, d, View(c.str, kCmdStrLen), false, d_->follows, opened, ModFiles::NameOrigin::Text);
        if (opened) {
            // The header must be first in the new file, followed by the settings in force, so that
            // the file can be used on its own. The settings list holds no file command, so this
            // cannot lead to another switch.
            WriteItemHeader(ctx_, ch_, d_);
            WriteInitialSettings(ctx_, ch_, d_);
        }
        d_->level = level;
    }

    void CloseFile() {
        // Collected text has to reach the file before it is closed. Afterwards the kind is none,
        // so Emit drops what follows until another file is opened.
        FlushPending(ctx_, *d_);
        if (d_->textFile != nullptr) MIRTOS::CloseTextFile(ctx_, d_->textFile);
        if (d_->binFile != nullptr) MIRTBinFiles::Close(ctx_, d_->binFile);
        d_->kind = OutputKind::none;
    }

    // Writes a command list that holds a writable command; returns TRUE when
    // the output was switched to another file by its last file command.
    bool CommandList(const CommandRec* list, Context context, bool commaFirst) {
        // File commands act on the output just for descriptors that follow them, and just in a
        // command item or a SIGSYN list, where the open parentheses are known and can be closed.
        // Elsewhere they are written like other commands.
        const bool switching = d_->follows && (context == inSigSynth || context == inCommandItem);
        int32_t i = 0;
        bool switched = false;
        for (const CommandRec* c = list; c != nullptr; c = c->next) {
            if (!Writable(ctx_, c)) {
                // A skipped command leaves i and switched alone, so the commas around it come out
                // as if it were not in the list.
                MIRTOS::TraceMsg(ctx_, "*** warning: command of kind %d not written\n", {}, {}, {},
                                 static_cast<int32_t>(c->kind));
                continue;
            }
            if (c->kind == CommandKind::OUTFILESTART && switching) {
                bool open = i > 0;
                // A text file ends without the command that leaves it. Other outputs get the
                // command as the last one in their CMD, so that CMD is open even if it had no
                // command before.
                if (d_->kind != OutputKind::textFile) {
                    Command(*c, i, commaFirst && !switched);
                    open = true;
                }
                if (open) Key(kwClose);
                // The old output is completed from the inside out: CMD if open, SIGSYN if the list
                // stands in one, then ITEM. The same frame is opened again after the switch,
                // because Item and SigSynthList will still write their closing parentheses.
                if (context == inSigSynth) Key(kwClose);
                Key(kwClose);
                SwitchTo(*c);
                Key(kwITEM);
                Key(kwOpen);
                if (context == inSigSynth) {
                    Key(kwSIGSYN);
                    Key(kwOpen);
                }
                // The increment at the end of the loop makes this 0, so the next command opens a
                // new CMD in the new file.
                i = -1;
                switched = true;
            } else if (c->kind == CommandKind::OUTFILEEND && switching) {
                if (i > 0) Key(kwClose);
                if (context == inSigSynth) Key(kwClose);
                Key(kwClose);
                CloseFile();
                Key(kwITEM);
                Key(kwOpen);
                if (context == inSigSynth) {
                    Key(kwSIGSYN);
                    Key(kwOpen);
                }
                Key(kwCMD);
                Key(kwOpen);
                switched = true;
                i = -1;
                Command(*c, i, false);
            } else {
                // Straight after a switch the new frame is empty, so a comma asked for by the
                // caller would have nothing in front of it and is left out.
                Command(*c, i, commaFirst && !switched);
                switched = false;
            }
            ++i;
        }
        // When the list ends right after a switch, the reopened ITEM has no content, and FINISH
        // supplies one. In a SIGSYN list nothing is needed, as further elements may follow and an
        // empty SIGSYN is also written for an empty list.
        if (i == 0 && switched && context == inCommandItem) {
            Key(kwFINISH);
        } else if (i > 0) {
            Key(kwClose);
        }
        return switched;
    }

    InstanceContext* ctx_;
    ItemChannel* ch_;
    ItemOutputDescr* d_;
    Vars& v_;
    bool trace_;
};

}  // namespace

void WriteItem(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d, const MIRTData::Item* item) {
    if (channel == nullptr || d == nullptr || item == nullptr) return;
    if (d->kind == OutputKind::binaryFile) {
        // Binary items go to the installed writer; if none is installed, the item is dropped
        // without a message.
        if (BinaryItemWriter w = ModVars(ctx).binaryWriter) w(ctx, channel, d, item);
        return;
    }
    // An output of no kind writes nothing, but may still be switched to a file.
    Writer(ctx, channel, d).Item(item);
    // Flushing after the item means its text does not wait for the next one. The descriptor may
    // have been switched meanwhile, so the flush concerns the file it has now.
    FlushPending(ctx, *d);
}

void WriteItemHeader(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d) {
    if (channel == nullptr || d == nullptr || d->kind == OutputKind::binaryFile) return;
    Writer(ctx, channel, d).Header();
    FlushPending(ctx, *d);
}

void WriteInitialSettings(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d) {
    // Binary outputs are not turned away here, unlike in WriteItemHeader, because WriteItem passes
    // the two items on to the binary writer.
    if (channel == nullptr || d == nullptr) return;
    const ChannelSettings& s = channel->settings;
    MIRTData::Item* cmd = nullptr;
    MIRTData::NewItem(ctx, MemKind::dynamic, cmd);
    cmd->kind = ItemKind::CMD;
    CommandRec* tail = nullptr;
    // Appends a command of the given kind and returns it for filling in. The tail is kept between
    // calls, so the commands are written in the order of the calls below.
    auto add = [&](CommandKind kind) -> CommandRec& {
        AppendNewCommandRec(ctx, MemKind::dynamic, cmd->data.commands, tail);
        tail->kind = kind;
        return *tail;
    };
    BoundedText(add(CommandKind::VOICE).str, kCmdStrLen).AssignTerminated(View(s.voiceName, kVoiceNameLen + 1));
    BoundedText(add(CommandKind::PREPROCCONTEXT).str, kCmdStrLen)
        .AssignTerminated(View(s.preprocContext, kContextNameLen + 1));
    for (int32_t slot = 0; slot < 2; ++slot) {
        const ProsodySlot& p = s.prosody[slot];
        CommandRec& c = add(CommandKind::PROSODYCONTEXT);
        c.val1 = slot;
        const std::string_view name = View(p.name, kProsodyNameLen + 1);
        // A slot without a name is written as NONE, and its alphabet and language are then not
        // copied. The slot number, 0 or 1, is set in both cases.
        BoundedText(c.str, kCmdStrLen).AssignTerminated(name.empty() ? std::string_view("NONE") : name);
        if (!name.empty()) {
            c.val2 = p.alphabet;
            c.val3 = p.language;
        }
    }
    add(CommandKind::SIGSPEED).val1 = s.sigSpeed;
    CommandRec& pitch = add(CommandKind::SIGPITCH);
    pitch.val1 = s.pitchFactor;
    pitch.val2 = s.pitchOffset;
    CommandRec& jitter = add(CommandKind::SIGF0JITTER);
    jitter.val1 = s.jitterOn;
    jitter.real1 = s.jitterFrequency;
    jitter.real2 = s.jitterVariance;
    jitter.real3 = s.jitterWeight;
    MIRTData::Item* finish = nullptr;
    MIRTData::NewItem(ctx, MemKind::dynamic, finish);
    finish->kind = ItemKind::FINISH;
    // The settings come first and FINISH follows as an item of its own. Both are temporary items
    // of this function, so they are disposed of only after both writes.
    WriteItem(ctx, channel, d, cmd);
    WriteItem(ctx, channel, d, finish);
    DisposeItem(ctx, cmd);
    DisposeItem(ctx, finish);
}

}  // namespace mirt::MIRTItemIO
