// The binary item reader. It decodes the typed values itself, so that a
// corrupt file ends the item with a message instead of an error of the call;
// only kinds outside their ranges are refused with -302.
#include <cstdint>

#include "engine/MIRTBinItemIO.h"
#include "engine/MIRTBinItemIOVars.h"
#include "engine/MIRTData.h"
#include "engine/MIRTItemIOVars.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMath.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTBinItemIO {

namespace {

using namespace MIRTData;
namespace BF = MIRTBinFiles;
using MIRTItemIO::ItemChannel;

constexpr std::string_view kUntreatable = "*** warning: untreatable item encountered";

// The traced warning for an item kind that is skipped.
std::string_view NotSynthesised(int32_t kind) {
    // Kinds 7, 10 and 11 have no case because ReadBinItem reads their bodies instead. The default
    // also serves numbers beyond the known kinds.
    switch (kind) {
        case 0: return "*** warning: synthesis for binary CHAR item not implemented";
        case 1: return "*** warning: synthesis for binary STOKEN item not implemented";
        case 2: return "*** warning: synthesis for binary TOKEN item not implemented";
        case 3: return "*** warning: synthesis for binary READINGS item not implemented";
        case 4: return "*** warning: synthesis for binary PUNCT item not implemented";
        case 5: return "*** warning: synthesis for binary SYNTTREE item not implemented";
        case 6: return "*** warning: synthesis for binary PHONLIST item not implemented";
        case 9: return "*** warning: synthesis for binary SAMPLEDDATA item not implemented";
        case 12: return "*** warning: synthesis for binary RESETMARKUP item not implemented";
        default: return "*** warning: illegal input item type encountered";
    }
}

// Decodes the values of one item. The state is sticky: once it leaves good, Byte, and with it each
// number, fails without touching the file. Callers can therefore read several fields in a row and
// leave the check to ReadBinItem, and the list loops end by themselves.
class Reader {
public:
    // atEnd means the file ran out, failed that its content was refused. ReadBinItem needs the
    // difference only at an item's kind, where running out is the normal end; inside a body both
    // discard the item.
    enum class State { good, atEnd, failed };

    Reader(InstanceContext* ctx, BF::BinFile* f, ItemChannel* channel) : ctx_(ctx), f_(f), ch_(channel) {}

    State state() const { return state_; }

    // n is assigned even when the read fails, so its value counts only if the result is TRUE or
    // the state is still good.
    bool Int(int32_t& n) {
        uint32_t v = 0;
        const bool got = Card(v);
        n = BF::ZigzagDecode(v);
        return got;
    }

    // Reads the body of an item of kind 7, 10 or 11 into item.
    void Body(MIRTData::Item& item) {
        switch (item.kind) {
            case ItemKind::SIGSYN: SigSynthList(item.data.sigSynth); break;
            case ItemKind::SIL: Int(item.data.silence); break;
            case ItemKind::CMD: CommandList(item.data.commands); break;
            default: break;
        }
    }

private:
    bool Byte(uint8_t& b) {
        b = 0;
        if (state_ != State::good) return false;
        int32_t n = 1;
        // ReadBytes takes the wanted count in n and leaves the count it got there; anything but 1
        // is the end of the file.
        BF::ReadBytes(ctx_, f_, &b, n);
        if (n == 1) return true;
        state_ = State::atEnd;
        return false;
    }

    // Reads a number in groups of seven bits, highest group first; a byte of 128 or more says that
    // another follows. The bytes 129 and 72 give 1, then 1 * 128 + 72 = 200.
    bool Card(uint32_t& v) {
        v = 0;
        uint8_t b = 0;
        for (int32_t count = 1; Byte(b); ++count) {
            // Tested before the shift, since a value above 33554431 would lose its top bits in it.
            // The count stops a run of leading 128 bytes, which keeps the value at 0 and would
            // otherwise go on without end.
            if (count > 5 || v > (UINT32_MAX >> 7)) return Fail("number too long");
            v = v << 7 | (b & 127u);
            if (b < 128) return true;
        }
        return false;
    }

    bool Real(float& x) {
        int32_t mant = 0;
        int32_t exp = 0;
        x = 0.0f;
        // The exponent is read only if the mantissa was there; on failure x stays 0.
        if (!Int(mant) || !Int(exp)) return false;
        MIRTMath::MantExpToReal(ctx_, mant, exp, x);
        return true;
    }

    // A string of at most cap bytes, terminated when shorter.
    bool String(char* text, int32_t cap) {
        int32_t length = 0;
        text[0] = '\0';
        if (!Int(length)) return false;
        // The length comes from the file, so it is checked before any byte is stored in the
        // caller's buffer.
        if (length < 0 || length > cap) return Fail("string too long");
        if (length > 0) {
            int32_t n = length;
            BF::ReadBytes(ctx_, f_, text, n);
            if (n != length) {
                state_ = State::atEnd;
                return false;
            }
        }
        // A string of exactly cap bytes fills its field and gets no terminator. Users of the text
        // must bound it by the capacity, as FindVoice does, or add a terminator, as PhoneElement
        // does.
        if (length < cap) text[length] = '\0';
        return true;
    }

    // A failure inside the item; the reason is traced.
    bool Fail(std::string_view reason) {
        // Only the first failure is traced, and an end of file already noted is not turned into a
        // corruption.
        if (state_ == State::good) {
            MIRTOS::TraceMsg(ctx_, "*** corrupted binary item file (%s)\n", reason);
            state_ = State::failed;
        }
        return false;
    }

    // A kind outside its range: the file is corrupt.
    bool Refuse(std::string_view what, int32_t kind) {
        // Unlike Fail, this raises an error in the call as well as ending the item.
        MIRTOS::RaiseError(ctx_, -302, "corrupted binary item file (illegal %s kind %d)", what, {}, {}, kind);
        state_ = State::failed;
        return false;
    }

    // Counts one more record of the item against its limit.
    bool Within(int32_t& count, int32_t max, std::string_view what) {
        // The count goes up before the test, so record number max still passes and the next one
        // fails the item.
        if (++count <= max) return true;
        MIRTOS::WriteMsg(ctx_, "*** warning: too many %s in item; maximum is %d\n", what, {}, {}, max);
        state_ = State::failed;
        return false;
    }

    void Fields(CommandRec& c) {
        // Uses the writer's visitor with references, so each field is filled in the position where
        // it was written. A failure part way leaves the remaining fields to reads that do nothing.
        VisitCommandFields(
            GetCommandFieldSet(ctx_, static_cast<int32_t>(c.kind)), c, [this](int32_t& n) { Int(n); },
            [this](float& x) { Real(x); }, [this](char* s, int32_t cap) { String(s, cap); });
    }

    // A VOICE command must name a voice of the engine; the item inputs make
    // it current once the item is read, as for item text.
    void FindVoice(const CommandRec& c) {
        const auto find = MIRTItemIO::ModVars(ctx_).voices.find;
        const std::string_view name = View(c.str, kCmdStrLen);
        // Without a find hook no name can be confirmed, so the item fails just as for an unknown
        // voice.
        if (find != nullptr && find(ctx_, ch_, name)) return;
        MIRTOS::WriteMsg(ctx_, "*** warning: voice '%s' not found\n", name);
        state_ = State::failed;
    }

    // Reads commands into the list until -1; the list belongs to the item being read.
    void CommandList(CommandRec*& head) {
        CommandRec* tail = LastListElement(ctx_, head);
        int32_t kind = 0;
        // Any negative kind ends the list, and so does a failed read; the caller tells them apart
        // by the state.
        while (Int(kind) && kind >= 0) {
            if (kind >= kCommandKindCount) {
                Refuse("command", kind);
                return;
            }
            // Checked before the record is made, so a corrupt file cannot grow the list past the
            // limit.
            if (!Within(commands_, kMaxCommandsPerItem, "commands")) return;
            // The record is linked into the item before its fields are read. If they fail, it is
            // still reached when ReadBinItem disposes of the item.
            AppendNewCommandRec(ctx_, MemKind::dynamic, head, tail);
            tail->kind = static_cast<CommandKind>(kind);
            Fields(*tail);
            // The name is looked up only after a clean read, as a broken one may hold part of a
            // string.
            if (state_ == State::good && tail->kind == CommandKind::VOICE) FindVoice(*tail);
        }
    }

    // The mirror of the writer's UnitElement: predicted words are filled in and those with their
    // bit set are read over them. Both must take the words in the same order and update the
    // prediction at the same point.
    void UnitElement(int32_t (&w)[kSigSynthWords + 1]) {
        uint32_t differs = 0;
        if (!Card(differs)) return;
        auto has = [differs](int32_t bit) { return (differs & (1u << bit)) != 0; };
        int32_t part = 0;
        // Word 1 must be settled before the other predictions are made, since words 2 and 3 are
        // predicted as its neighbours. The part delivered here is not used; word 4 takes it from
        // predicted[3].
        prediction_.UnitAndPart(w[1], part);
        if (has(0)) Int(w[1]);
        int32_t predicted[kPredictedFields];
        prediction_.Fields(w[1], predicted);
        w[2] = predicted[1];
        w[3] = predicted[2];
        w[4] = predicted[3];
        if (has(1)) Int(w[2]);
        if (has(2)) Int(w[3]);
        if (has(3)) {
            uint32_t v = 0;
            Card(v);
            w[4] = static_cast<int32_t>(v);
        }
        Int(w[5]);
        // Stays 0 when bit 4 is clear, so word 6 equals the prediction. With p6 at 100 and a
        // following difference of 80, word 6 becomes 100 and word 7 becomes 180, which is then the
        // next p6.
        int32_t delta = 0;
        if (has(4)) Int(delta);
        w[6] = Prediction::Add(prediction_.p6, delta);
        Int(delta);
        w[7] = Prediction::Add(w[6], delta);
        for (int32_t k = 5; k < kPredictedFields; ++k) {
            // Starts from the prediction, which stands unless the mask says that a value follows.
            uint32_t v = static_cast<uint32_t>(predicted[k]);
            if (has(k)) Card(v);
            w[kFieldWord[k]] = static_cast<int32_t>(v);
        }
        prediction_.Update(w);
    }

    void PhoneElement(int32_t& word) {
        char name[kPhoneNameLen + 1];
        uint32_t value = 0;
        if (!String(name, kPhoneNameLen) || !Card(value)) return;
        // A name of the full 100 bytes comes back without a terminator; the buffer has one byte
        // more for it.
        name[kPhoneNameLen] = '\0';
        int32_t phone = 0;
        // An empty name stands for phone 0, as the writer has it, and is not looked up.
        if (name[0] != '\0') phone = MIRTSymTab::KnownSymId(ctx_, ch_ != nullptr ? ch_->phones : nullptr, name);
        word = PPSWord(static_cast<uint16_t>(static_cast<uint32_t>(phone) & 0xFFFFu),
                       static_cast<uint16_t>(value & 0xFFFFu));
    }

    void Element(SigSynthEle& e) {
        int32_t(&w)[kSigSynthWords + 1] = e.word;
        switch (e.kind) {
            case SigSynthKind::SYNSTART: {
                uint8_t flag = 0;
                // The flag is read only if the number before it was; any byte other than 1 counts
                // as off.
                if (Int(w[1]) && Byte(flag)) w[2] = flag == 1 ? 1 : 0;
                break;
            }
            case SigSynthKind::SYNUSEL: UnitElement(w); break;
            case SigSynthKind::SYNSIL:
            case SigSynthKind::SYNSSL: Int(w[1]); break;
            case SigSynthKind::SYNPPS: PhoneElement(w[1]); break;
            case SigSynthKind::CMD: CommandList(e.commands); break;
            default: break;  // SYNFIN and scope records have no body
        }
    }

    // Reads elements into the list until -1; the list belongs to the item being read.
    void SigSynthList(SigSynthEle*& head) {
        SigSynthEle* tail = LastListElement(ctx_, head);
        // A new list starts from the same initial prediction as in the writer; nothing carries
        // over from an earlier list.
        prediction_ = Prediction{};
        // New elements start with zero words, so those that the body of a kind does not fill are
        // 0.
        static constexpr int32_t kNoWords[kSigSynthWords] = {};
        int32_t kind = 0;
        while (Int(kind) && kind >= 0) {
            // CMD is the highest element kind that the format admits.
            if (kind > static_cast<int32_t>(SigSynthKind::CMD)) {
                Refuse("element", kind);
                return;
            }
            if (!Within(elements_, kMaxElementsPerItem, "elements")) return;
            AddSynEle(ctx_, MemKind::dynamic, static_cast<SigSynthKind>(kind), kNoWords, head, tail);
            Element(*tail);
        }
    }

    InstanceContext* ctx_;
    BF::BinFile* f_;
    ItemChannel* ch_;
    State state_ = State::good;
    Prediction prediction_;
    // Counted over the whole item: the commands of all command elements in one signal-synthesis
    // list share a single limit.
    int32_t commands_ = 0;
    int32_t elements_ = 0;
};

}  // namespace

// Has three outcomes: an item with ok TRUE, no item with ok TRUE (go on with the next record), and
// ok FALSE (stop reading this input).
void ReadBinItem(InstanceContext* ctx, BF::BinFile*& f, ItemChannel* channel, MIRTData::Item*& item, bool& ok) {
    item = nullptr;
    if (!ok) return;
    if (f == nullptr) {
        ok = false;
        return;
    }
    Reader r(ctx, f, channel);
    int32_t kind = 0;
    if (!r.Int(kind)) {
        // The end of the file where a kind is expected ends the file quietly.
        ok = false;
        if (r.state() == Reader::State::failed) MIRTOS::WriteMsg(ctx, kUntreatable);
        return;
    }
    // A file switch inside a command item leaves a second end mark behind, which arrives here as a
    // kind of -1. ok stays TRUE so that the caller reads on.
    if (kind < 0) return;
    switch (kind) {
        case static_cast<int32_t>(ItemKind::SIGSYN):
        case static_cast<int32_t>(ItemKind::SIL):
        case static_cast<int32_t>(ItemKind::CMD):
        case static_cast<int32_t>(ItemKind::FINISH): break;
        default:
            if (kind < kItemKindCount) {
                // A kind without a binary body: written as the kind alone, skipped.
                MIRTOS::TraceMsg(ctx, NotSynthesised(kind));
                return;
            }
            // Nothing tells how long the body of an unknown kind is, so reading cannot go on
            // behind it.
            MIRTOS::WriteMsg(ctx, NotSynthesised(kind));
            MIRTOS::WriteMsg(ctx, kUntreatable);
            ok = false;
            return;
    }
    NewItem(ctx, MemKind::dynamic, item);
    item->kind = static_cast<ItemKind>(kind);
    r.Body(*item);
    if (r.state() == Reader::State::good) return;
    // The lists read so far hang on the item, so a partly read item is given up as a whole and not
    // handed to the caller.
    DisposeItem(ctx, item);
    ok = false;
    MIRTOS::WriteMsg(ctx, kUntreatable);
}

}  // namespace mirt::MIRTBinItemIO
