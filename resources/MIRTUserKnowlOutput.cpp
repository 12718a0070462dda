// MIRTUserKnowl: what rules produce: output elements (strings, numbers,
// labels, constants), the output and markup commands with their arguments,
// and the output strings of word entries.
#include "resources/MIRTUserKnowlRules.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUserKnowl {
namespace {

// Arguments of play and usesig.
constexpr int32_t kMaxPlayArgs = 5;
constexpr int32_t kMaxSpellPause = 10000;

// Without a network the result is nullptr and parsing goes on, checking the syntax alone; this is
// why the helpers below accept a missing node.
OutNode* NewNode(InstanceContext* ctx, RuleReader& r, int32_t kind) {
    OutNode* node = nullptr;
    NewOutNode(ctx, r.network, node, kind);
    return node;
}

OutNode* TextNode(InstanceContext* ctx, RuleReader& r, std::string_view text) {
    OutNode* node = NewNode(ctx, r, 0);
    if (node != nullptr) node->text = NewStringCopy(ctx, r.network, text);
    return node;
}

// Kind 5 carries written numbers as well as the codes -1 and -2 of SpellPause.
OutNode* NumberNode(InstanceContext* ctx, RuleReader& r, int32_t value) {
    OutNode* node = NewNode(ctx, r, 5);
    if (node != nullptr) node->value = value;
    return node;
}

// Appends node to the list ending in last (first := node when it is empty).
void Chain(OutNode*& first, OutNode*& last, OutNode* node) {
    if (node == nullptr) return;
    if (first == nullptr) {
        first = node;
    } else {
        last->next = node;
    }
    // last becomes node itself, so node must be a single element and not the head of a longer
    // list.
    last = node;
}

// Appends node to the output list of term.
void AppendOutput(InstanceContext* ctx, RuleReader& r, NetTerm* term, OutNode* node) {
    // The output bit of attrMask is not set here; ParseWordEntry sets it before it has strings
    // appended.
    AttrSlots* slots = TermSlots(ctx, r.network, term);
    if (slots == nullptr || node == nullptr) return;
    OutNode* last = slots->output;
    if (last == nullptr) {
        slots->output = node;
        return;
    }
    while (last->next != nullptr) last = last->next;
    last->next = node;
}

// Counts the commands being read, so that nested arguments stay within the bracket limit.
struct CommandNesting {
    // Refers to r.nesting, so commands read inside the arguments of other commands add to the same
    // count.
    int32_t& depth;
    CommandNesting(InstanceContext* ctx, RuleReader& r) : depth(r.nesting) {
        if (depth >= kMaxNesting) ParseError(ctx, "brackets nested too deeply", "", "");
        // Counted after a reported error too, because the destructor takes one off in either case.
        ++depth;
    }
    ~CommandNesting() { --depth; }
    CommandNesting(const CommandNesting&) = delete;
    CommandNesting& operator=(const CommandNesting&) = delete;
};

// One output argument appended to the argument list of a command.
void Argument(InstanceContext* ctx, RuleReader& r, OutNode*& first, OutNode*& last, VarName*& labels) {
    OutNode* node = nullptr;
    // An argument may be a command itself, as in concat<spell<"ab">, "c">. The node stays nullptr
    // after an error, without a network and for audioedit, and Chain then skips it.
    ParseOutputCommands(ctx, r, node, labels);
    Chain(first, last, node);
}

// A number written as the first argument of left, right and item.
void NumberArgument(InstanceContext* ctx, RuleReader& r, OutNode*& first, OutNode*& last) {
    int32_t value = 0;
    ParseNumberValue(ctx, r.scan, value, "number expexted", 2);
    Chain(first, last, NumberNode(ctx, r, value));
}

// The pause of spell: a number up to 10000, pb (-1) or sb (-2).
void SpellPause(InstanceContext* ctx, RuleReader& r, OutNode*& first, OutNode*& last) {
    int32_t value = 0;
    if (IsIdentSym(r, "pb") || IsIdentSym(r, "sb")) {
        value = IsIdentSym(r, "pb") ? -1 : -2;
        GetSym(ctx, r.scan);
    } else if (r.scan.sym == SymKind::SymNumber) {
        // Leading zeros go, except a last single digit, so that the length test below counts
        // significant digits: 0010000 becomes 10000 and passes, 000 becomes 0.
        std::string_view digits = SymText(r);
        while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
        value = MIRTOS::StrToInt(ctx, digits);
        // The limit has five digits, so a longer number is refused by its length, whatever
        // StrToInt made of it; 10001 is refused by its value.
        if (digits.size() > 5 || value > kMaxSpellPause) {
            ParseError(ctx, "spell pause len has to be <= 10000", "", "");
            return;
        }
        GetSym(ctx, r.scan);
    } else {
        ParseError(ctx, "number, 'pb' or 'sb' expected", "", "");
        return;
    }
    Chain(first, last, NumberNode(ctx, r, value));
}

// A keyword and the kind of the output node it produces.
struct CommandWord {
    std::string_view word;
    int32_t kind;
};

constexpr CommandWord kOutputCommands[] = {{"spell", 3}, {"romantocard", 4}, {"left", 6}, {"right", 7},
                                           {"rlz", 8},   {"concat", 26},     {"item", 2}};

constexpr CommandWord kMarkupCommands[] = {
    {"ignore", 9},   {"pitch", 10},  {"speed", 11},    {"volume", 12},    {"voice", 13},  {"context", 14},
    {"prosodycontext", 15}, {"mirtpa", 16}, {"sampa", 17}, {"play", 18}, {"usesig", 19}, {"genfile", 20},
    {"audioedit", 21}, {"paragraph", 22}, {"sentence", 23}, {"break", 24}, {"mark", 25}};

template <std::size_t N>
int32_t FindCommand(const RuleReader& r, const CommandWord (&words)[N]) {
    if (r.scan.sym != SymKind::SymIdent) return -1;
    for (const CommandWord& w : words) {
        if (SymText(r) == w.word) return w.kind;
    }
    // Kinds start above 0, so -1 cannot be mistaken for one.
    return -1;
}

// The arguments of an output command after its keyword, up to and including ">".
void ParseOutputCommandArgs(InstanceContext* ctx, RuleReader& r, int32_t kind, OutNode*& first, VarName*& labels) {
    // Tracks the end of the list for Chain; first must come in as nullptr, or Chain would follow
    // an empty last.
    OutNode* last = nullptr;
    AcceptSpecial(ctx, r, '<', "'<' expected");
    switch (kind) {
        case 3:
            Argument(ctx, r, first, last, labels);
            if (IsSpecialSym(r, ',')) {
                GetSym(ctx, r.scan);
                SpellPause(ctx, r, first, last);
            }
            break;
        case 2: case 6: case 7:
            // The number comes first in the child list: left<3, "abc"> gives a number node 3
            // followed by a text node.
            NumberArgument(ctx, r, first, last);
            AcceptSpecial(ctx, r, ',', "',' expected");
            Argument(ctx, r, first, last, labels);
            break;
        case 26:
            Argument(ctx, r, first, last, labels);
            while (IsSpecialSym(r, ',') && !ErrorReported(ctx)) {
                GetSym(ctx, r.scan);
                Argument(ctx, r, first, last, labels);
            }
            break;
        default:  // romantocard, rlz
            Argument(ctx, r, first, last, labels);
            break;
    }
    AcceptSpecial(ctx, r, '>', "'>' expected");
}

// The arguments of a markup command after its keyword; value := 1 for the
// "< end >" form of ignore, paragraph and sentence.
void ParseMarkupArgs(InstanceContext* ctx, RuleReader& r, int32_t kind, OutNode*& first, int32_t& value,
                     VarName*& labels) {
    OutNode* last = nullptr;
    switch (kind) {
        case 9: case 22: case 23:
            // The bare keyword is a complete command: the scanner stays on the symbol behind it
            // and value keeps its 0.
            if (!IsSpecialSym(r, '<')) return;
            GetSym(ctx, r.scan);
            AcceptKeyword(ctx, r.scan, "end", "'end' expected", 2);
            value = 1;
            break;
        case 21:
            // Leaves before the closing test, since this command takes no brackets.
            return;
        case 10: case 11: case 12:
            AcceptSpecial(ctx, r, '<', "'<' expected");
            // With reset no argument is added, so the child list stays empty.
            if (!AcceptKeyword(ctx, r.scan, "reset", "", 2)) Argument(ctx, r, first, last, labels);
            break;
        case 13: case 14: case 15: case 20:
            AcceptSpecial(ctx, r, '<', "'<' expected");
            // Here end shows as an empty child list with value still 0, unlike kinds 9, 22 and 23,
            // which report it through value.
            if (!AcceptKeyword(ctx, r.scan, "end", "", 2)) Argument(ctx, r, first, last, labels);
            break;
        case 16: case 17:
            AcceptSpecial(ctx, r, '<', "'<' expected");
            Argument(ctx, r, first, last, labels);
            if (IsSpecialSym(r, ',')) {
                GetSym(ctx, r.scan);
                Argument(ctx, r, first, last, labels);
            }
            break;
        case 18: case 19:
            AcceptSpecial(ctx, r, '<', "'<' expected");
            if (AcceptKeyword(ctx, r.scan, "end", "", 2)) break;
            Argument(ctx, r, first, last, labels);
            // n counts the argument already read, so four more may follow; a sixth leaves its
            // comma unread and fails at the test for '>'.
            for (int32_t n = 1; n < kMaxPlayArgs && IsSpecialSym(r, ','); ++n) {
                GetSym(ctx, r.scan);
                Argument(ctx, r, first, last, labels);
            }
            break;
        default:  // break, mark
            AcceptSpecial(ctx, r, '<', "'<' expected");
            Argument(ctx, r, first, last, labels);
            break;
    }
    AcceptSpecial(ctx, r, '>', "'>' expected");
}

}  // namespace

void ParseOutputCommands(InstanceContext* ctx, RuleReader& r, OutNode*& place, VarName*& labels) {
    place = nullptr;
    if (const int32_t kind = FindCommand(r, kOutputCommands); kind >= 0) {
        // Lives until the return, so the level stays counted while the arguments are read.
        const CommandNesting nest(ctx, r);
        GetSym(ctx, r.scan);
        OutNode* args = nullptr;
        ParseOutputCommandArgs(ctx, r, kind, args, labels);
        place = NewNode(ctx, r, kind);
        if (place != nullptr) place->child = args;
        return;
    }
    if (r.scan.sym == SymKind::SymString) {
        place = TextNode(ctx, r, SymText(r));
    } else if (r.scan.sym == SymKind::SymNumber) {
        place = NumberNode(ctx, r, MIRTOS::StrToInt(ctx, SymText(r)));
    } else if (ParseMarkupCommand(ctx, r, place, labels)) {
        // ParseMarkupCommand has already moved past its last symbol; falling through to the GetSym
        // at the end would lose the next one.
        return;
    } else if (r.scan.sym == SymKind::SymIdent) {
        // Looked up without creating it, so the label must have been mentioned before. A label
        // hides a constant of the same name, and a command word hides both.
        const int32_t label = VarIndex(ctx, labels, SymText(r), false);
        // AddConst cuts values to kRuleNameLen bytes, so this holds the longest one with its NUL.
        char value[kRuleNameLen + 1];
        if (label >= 0) {
            place = NewNode(ctx, r, 1);
            if (place != nullptr) place->value = label;
        } else if (LookupConst(ctx, r.constants, SymText(r), value, sizeof value)) {
            place = TextNode(ctx, r, View(value, sizeof value));
        } else {
            ParseError(ctx, "unknown ident ", SymText(r), "");
            return;
        }
    } else {
        ParseError(ctx, "one of the output commands or '>' expected", "", "");
        return;
    }
    GetSym(ctx, r.scan);
}

// With false, neither the scanner nor place has been touched, so the caller can try other readings
// of the symbol. With true the command has been taken, even when place is nullptr.
bool ParseMarkupCommand(InstanceContext* ctx, RuleReader& r, OutNode*& place, VarName*& labels) {
    const int32_t kind = FindCommand(r, kMarkupCommands);
    if (kind < 0) return false;
    const CommandNesting nest(ctx, r);
    GetSym(ctx, r.scan);
    OutNode* args = nullptr;
    int32_t value = 0;
    ParseMarkupArgs(ctx, r, kind, args, value, labels);
    place = nullptr;
    if (kind == 21) return true;  // audioedit is reserved: it produces nothing
    place = NewNode(ctx, r, kind);
    if (place != nullptr) {
        place->value = value;
        place->child = args;
    }
    return true;
}

void ParseTypedOutputString(InstanceContext* ctx, RuleReader& r, NetTerm* term) {
    if (r.scan.sym != SymKind::SymString) {
        ParseError(ctx, "string expexted", "", "");
        return;
    }
    if (r.network != nullptr) {
        char text[kScanTextLen];
        bool whole = false;
        MIRTOS::AssignVal(ctx, SymText(r), text, sizeof text, whole);
        const std::string_view t = CutAtChar(View(text, sizeof text));
        // An empty string still has to leave an output element, so it gets one empty text node
        // here without relying on the cutter to deliver a piece.
        if (t.empty()) AppendOutput(ctx, r, term, TextNode(ctx, r, t));
        CutIntoTokens(ctx, r, t, [&](std::string_view piece, int32_t, int32_t) {
            AppendOutput(ctx, r, term, TextNode(ctx, r, piece));
        });
    }
    // Done with and without a network, so the scanner ends up at the same symbol in both cases.
    GetSym(ctx, r.scan);
}

void ParseOutputStringList(InstanceContext* ctx, RuleReader& r, NetTerm* term) {
    for (;;) {
        if (r.scan.sym != SymKind::SymString) {
            ParseError(ctx, "string expexted", "", "");
            return;
        }
        // Each string becomes one node as written; ParseTypedOutputString, by contrast, cuts its
        // string into tokens.
        AppendOutput(ctx, r, term, TextNode(ctx, r, SymText(r)));
        GetSym(ctx, r.scan);
        if (!IsSpecialSym(r, ',')) return;
        // A comma commits to another string: the loop goes round and reports an error when none
        // follows.
        GetSym(ctx, r.scan);
    }
}

}  // namespace mirt::MIRTUserKnowl
