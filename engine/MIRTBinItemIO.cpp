// The binary item writer: every value goes to the descriptor's current file,
// which a file command may change or close while an item is written.
#include "engine/MIRTBinItemIO.h"

#include <cmath>

#include "engine/MIRTBinItemIOVars.h"
#include "engine/MIRTData.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTBinItemIO {

namespace {

using namespace MIRTData;
namespace BF = MIRTBinFiles;
using MIRTItemIO::ItemChannel;
using MIRTItemIO::ItemOutputDescr;

// The traced warning for an item kind without a binary form.
std::string_view NoBinaryForm(ItemKind kind) {
    switch (kind) {
        case ItemKind::CHAR: return "*** warning: binary output for CHAR item not implemented\n";
        case ItemKind::STOK: return "*** warning: binary output for STOKEN item not implemented\n";
        case ItemKind::TOK: return "*** warning: binary output for TOKEN item not implemented\n";
        case ItemKind::READ: return "*** warning: binary output for READINGS item not implemented\n";
        case ItemKind::PUNCT: return "*** warning: binary output for PUNCT item not implemented\n";
        case ItemKind::TREE: return "*** warning: binary output for SYNTTREE item not implemented\n";
        case ItemKind::PHON: return "*** warning: binary output for PHONLIST item not implemented\n";
        case ItemKind::DATA: return "*** warning: binary output for SAMPLEDDATA item not implemented\n";
        case ItemKind::RESETMARKUP: return "*** warning: binary output for RESETMARKUP item not implemented\n";
        default: return "*** warning: unknown item type\n";
    }
}

// Writes one item as a stream of typed values. The reader has no lengths or tags to resynchronise
// on, so the order of the values here must match the order in which Reader takes them, value for
// value.
class Writer {
public:
    Writer(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d) : ctx_(ctx), ch_(channel), d_(d) {}

    // The kind goes out first, even for an item without a binary form. Such an item is then a bare
    // kind, which ReadBinItem recognises by its number and skips without losing its place. FINISH
    // is complete with its kind.
    void Item(const MIRTData::Item* item) {
        Int(static_cast<int32_t>(item->kind));
        switch (item->kind) {
            case ItemKind::SIGSYN: SigSynthList(item->data.sigSynth); break;
            case ItemKind::SIL: Int(item->data.silence); break;
            case ItemKind::CMD: CommandList(item->data.commands, kCmdItem); break;
            case ItemKind::FINISH: break;
            default: MIRTOS::TraceMsg(ctx_, NoBinaryForm(item->kind)); break;
        }
    }

private:
    // The file is looked up afresh for every value: a switch replaces it.
    BF::BinFile* File() const { return d_->binFile; }
    void Int(int32_t n) { BF::WriteInt(ctx_, File(), n); }
    // A negative word travels as its unsigned bit pattern, -1 as 4294967295, and the reader's cast
    // turns it back.
    void Card(int32_t n) { BF::WriteCard(ctx_, File(), static_cast<uint32_t>(n)); }
    void Real(float x) {
        // The reader rebuilds a real from an integer mantissa and exponent, which cannot express
        // NaN or infinity. The 0 still takes up the field's place, so the fields after it stay
        // aligned.
        if (!std::isfinite(x)) {
            MIRTOS::TraceMsg(ctx_, "*** warning: real value not finite; written as 0\n");
            x = 0.0f;
        }
        BF::WriteReal(ctx_, File(), x);
    }
    void String(const char* s, int32_t cap) { BF::WriteBinString(ctx_, File(), View(s, cap)); }

    void Command(const CommandRec& c) {
        const int32_t kind = static_cast<int32_t>(c.kind);
        Int(kind);
        // The reader passes its own callbacks to the same visitor, so both sides agree on which
        // fields a kind has and in what order. A change to a command's field set therefore changes
        // the file format.
        VisitCommandFields(
            GetCommandFieldSet(ctx_, kind), c, [this](int32_t n) { Int(n); }, [this](float x) { Real(x); },
            [this](const char* s, int32_t cap) { String(s, cap); });
    }

    // Ends the open lists in the file being left and opens the file the
    // command names in the same descriptor, with the initial settings.
    void SwitchTo(const CommandRec& c) {
        // Two end marks close whichever item is open. In a signal-synthesis item the first ends
        // the command list and the second the element list. In a command item the first ends the
        // list and the second is read as a negative item kind, which ReadBinItem passes over.
        Int(kEndOfList);
        Int(kEndOfList);
        bool opened = false;
        ItemOutputDescr* d = d_;
        MIRTItemIO::OpenItemOutput(ctx_, ch_, d, View(c.str, kCmdStrLen), true, d_->follows, opened,
                                   ModFiles::NameOrigin::Text);
        // The settings are items of their own, so they must be in the new file before CommandList
        // begins the continued item there.
        if (opened) MIRTItemIO::WriteInitialSettings(ctx_, ch_, d_);
    }

    // Writes a command list ended by -1; returns TRUE when a file command
    // ended the list being written and began a new one.
    bool CommandList(const CommandRec* list, int32_t context) {
        // The context is the kind of the item that holds the list; it is what has to be reopened
        // after a file switch.
        bool switched = false;
        for (const CommandRec* c = list; c != nullptr; c = c->next) {
            const int32_t kind = static_cast<int32_t>(c->kind);
            // A kind out of range would make the reader refuse the whole item, so the command is
            // dropped before anything of it is written.
            if (kind < 0 || kind >= kCommandKindCount) {
                MIRTOS::TraceMsg(ctx_, "*** warning: command of kind %d not written\n", {}, {}, {}, kind);
                continue;
            }
            Command(*c);
            // Without following, file commands are plain data and the list stays in one file.
            if (!d_->follows) continue;
            if (c->kind == CommandKind::OUTFILESTART) {
                SwitchTo(*c);
                // The new file needs the opening that the old one already had. For a list inside a
                // signal-synthesis item it gets 7 for the item, 7 for the command element, then
                // the OUTFILESTART command again, so that both files hold it. The rest of the list
                // follows there.
                Int(context);
                if (context == kSigSynItem) Int(kCmdElement);
                Command(*c);
                switched = true;
            } else if (c->kind == CommandKind::OUTFILEEND) {
                // The marks must be written before the close, while there is still a file to take
                // them.
                Int(kEndOfList);
                Int(kEndOfList);
                // The descriptor stays a binary output without a file until the next OUTFILESTART.
                if (d_->binFile != nullptr) BF::Close(ctx_, d_->binFile);
                switched = true;
            }
        }
        // After a switch this mark ends the list in the new file; after OUTFILEEND there is no
        // file and it goes nowhere.
        Int(kEndOfList);
        return switched;
    }

    // Writes a mask of the words that differ from their prediction, then those words only. Words 5
    // and 7 have no mask bit and are written each time. With a fresh prediction, an element with
    // unit 2, neighbours 1 and 3, part 1, word 6 of 100, word 7 of 180 and the remaining words as
    // predicted gives mask 0, word 5 and the difference 80.
    void UnitElement(const int32_t (&w)[kSigSynthWords + 1]) {
        int32_t predicted[kPredictedFields];
        // The neighbours are predicted from the real unit, not the predicted one. A jump to unit
        // 50 thus sets bit 0 alone if its neighbours are 49 and 51.
        prediction_.Fields(w[1], predicted);
        uint32_t differs = 0;
        for (int32_t k = 0; k < kPredictedFields; ++k) {
            if (w[kFieldWord[k]] != predicted[k]) differs |= 1u << k;
        }
        auto has = [differs](int32_t bit) { return (differs & (1u << bit)) != 0; };
        // The mask comes first because the reader needs it to know which words follow.
        BF::WriteSet(ctx_, File(), differs);
        if (has(0)) Int(w[1]);
        if (has(1)) Int(w[2]);
        if (has(2)) Int(w[3]);
        if (has(3)) Card(w[4]);
        Int(w[5]);
        // Word 6 is sent as its distance from the previous element's word 7, and word 7 as its
        // distance from word 6.
        if (has(4)) Int(Prediction::Sub(w[6], prediction_.p6));
        Int(Prediction::Sub(w[7], w[6]));
        for (int32_t k = 5; k < kPredictedFields; ++k) {
            if (has(k)) Card(w[kFieldWord[k]]);
        }
        // This must come last: the difference for word 6 is still taken from the old p6.
        prediction_.Update(w);
    }

    void Element(const SigSynthEle& e) {
        const int32_t* w = e.word;
        switch (e.kind) {
            case SigSynthKind::SYNSTART:
                Int(w[1]);
                BF::WriteByte(ctx_, File(), StartFlag(w[2]) ? 1 : 0);
                break;
            case SigSynthKind::SYNUSEL: UnitElement(e.word); break;
            case SigSynthKind::SYNSIL:
            case SigSynthKind::SYNSSL: Int(w[1]); break;
            case SigSynthKind::SYNPPS: {
                // Phone 0 is no phone: its name is empty.
                char name[kPhoneNameLen + 1] = {};
                // One word packs phone and duration. The phone goes out by name, since the reader
                // looks it up in the phone table of its own channel.
                const uint16_t phone = PPSPhone(w[1]);
                if (phone != 0) MIRTSymTab::SymString(ctx_, ch_->phones, phone, name, kPhoneNameLen + 1);
                String(name, kPhoneNameLen);
                // The duration is sign-extended: 40000 becomes -25536 and is written as
                // 4294941760. The reader keeps the low 16 bits and gets 40000 back.
                Card(static_cast<int16_t>(PPSDuration(w[1])));
                break;
            }
            case SigSynthKind::CMD:
                // After a switch the elements that follow belong to a list that begins in another
                // file, and its reader starts with a fresh prediction.
                if (CommandList(e.commands, kSigSynItem)) prediction_ = Prediction{};
                break;
            default: break;  // SYNFIN and scope records have no body
        }
    }

    void SigSynthList(const SigSynthEle* list) {
        prediction_ = Prediction{};
        for (const SigSynthEle* e = list; e != nullptr; e = e->next) {
            // A skipped element leaves no kind in the file and does not touch the prediction, so
            // the reader's prediction stays in step.
            if (!MIRTData::WritableSigSynthKind(ctx_, *e)) continue;
            Int(static_cast<int32_t>(e->kind));
            Element(*e);
        }
        Int(kEndOfList);
    }

    InstanceContext* ctx_;
    ItemChannel* ch_;
    ItemOutputDescr* d_;
    // Must pass through the same states as the reader's copy; a difference would garble the unit
    // elements that follow.
    Prediction prediction_;
};

// Reads the next item of an item input that is a binary item file.
void ReadInputItem(InstanceContext* ctx, ItemChannel* channel, MIRTItemIO::ItemInputDescr* input,
                   MIRTData::Item*& item, bool& active) {
    item = nullptr;
    // Clearing active tells the caller that this input has no more items.
    if (input == nullptr) {
        active = false;
        return;
    }
    ReadBinItem(ctx, input->binFile, channel, item, active);
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTBinItemIO)) return;
    MIRTMem::Init(ctx);
    MIRTData::Init(ctx);
    MIRTOS::Init(ctx);
    BF::Init(ctx);
    MIRTSymTab::Init(ctx);
    MIRTItemIO::Init(ctx);
    // Installed after MIRTItemIO::Init, because the hooks are handed to that module.
    MIRTItemIO::SetBinaryItemWriter(ctx, &WriteBinItem);
    MIRTItemIO::SetBinaryItemReader(ctx, &ReadInputItem);
    m2_defs::PrepTermination(ctx, ModuleName(ModuleId::MIRTBinItemIO), &m2_defs::EmptyTermination);
}

// Each call makes a new Writer, so no prediction carries over from one item to the next.
void WriteBinItem(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d, const MIRTData::Item* item) {
    if (channel == nullptr || d == nullptr || item == nullptr) return;
    if (d->kind != MIRTItemIO::OutputKind::binaryFile) return;
    Writer(ctx, channel, d).Item(item);
}

}  // namespace mirt::MIRTBinItemIO
