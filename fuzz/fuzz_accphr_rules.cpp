// Runs the accentuation and phrasing rules with an arbitrary rule set (written
// and read back through the lingware reader) over an arbitrary reduced tree of
// the English fixture voice: no crash, no access outside the data, no hang.
// Input: the trace level and nucleus setting; the preference and no-accent
// lists; scenarios; domains; rules (identifier, category, priority, ranges,
// parents, left and right definitions, children entries, instructions and
// templates); the domain to use; the sentence's commands; the rest is the
// tree, node by node in prefix order.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "lingware/MIRTSymTab.h"
#include "linguistic/MIRTAccPhrRules.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/AccPhrRuleSet.h"
#include "tools/voicebuild/english/EnglishPhoneSet.h"
#include "tests/support/FuzzBytes.h"

using namespace mirt;
using namespace mirt::testsupport;
using namespace mirt::lingwrite;

namespace {

constexpr std::array<const char*, 8> kPhones = {"d", "O:", "g", "-", "'", "\"", "b", "@"};
constexpr std::array<const char*, 6> kMarks = {",", ".", "?", "!", ";", "a"};

// Rules and tree nodes both draw from this small range of 0 to 19, so a rule's category has a fair
// chance of occurring in the tree.
int16_t Category(FuzzBytes& in) { return static_cast<int16_t>(in.U8() % 20); }

// Keeps "no list" apart from "empty list": a count of 0 gives nullopt, 1 an empty vector, 2 one
// feature and 3 two. Each feature lies between -7 and 7.
std::optional<std::vector<int16_t>> Features(FuzzBytes& in) {
    const int32_t n = in.U8() % 4;
    if (n == 0) return std::nullopt;
    std::vector<int16_t> f;
    for (int32_t i = 0; i < n - 1; ++i) f.push_back(static_cast<int16_t>(static_cast<int8_t>(in.U8()) % 8));
    return f;
}

// One byte sets three fields whose bits overlap. Byte 0x8A (138), for example, gives kind 138 % 5
// = 3, negated because bit 7 is set, and ops 17 & 7 = 1.
PilValueTerm Definition(FuzzBytes& in) {
    PilValueTerm t{};
    const uint8_t b = in.U8();
    t.kind = b % 5;  // 4: a kind the engine does not know
    t.negated = (b & 0x80) != 0;
    t.ops = (b >> 3) & 0x7;
    // The range depends on the kind: 0 to 5 for kind 3, 0 to 7 for kind 1, and a category for the
    // rest, the unknown kind 4 included.
    t.value = t.kind == 3 ? in.U8() % 6 : t.kind == 1 ? in.U8() % 8 : Category(in);
    // Other kinds read no feature bytes, so the kind also decides how much input a definition
    // uses.
    if (t.kind == 2) t.feat = Features(in);
    t.int1 = static_cast<int8_t>(in.U8());
    return t;
}

// A byte divisible by 3 leaves the definition out; otherwise the definition starts with the next
// byte.
std::optional<PilValueTerm> MaybeDefinition(FuzzBytes& in) {
    if (in.U8() % 3 == 0) return std::nullopt;
    return Definition(in);
}

// Gives up to two alternatives of up to three terms each; an alternative without terms is possible
// too.
std::vector<PilAlternative> Alternatives(FuzzBytes& in) {
    std::vector<PilAlternative> out;
    for (int32_t n = in.U8() % 3; n > 0; --n) {
        PilAlternative a{in.U8() % 4, {}};
        for (int32_t k = in.U8() % 4; k > 0; --k) a.terms.push_back(Definition(in));
        out.push_back(std::move(a));
    }
    return out;
}

PilAccPhrRule Rule(FuzzBytes& in) {
    // Identifiers run from 0 to 7 and a set has up to six rules, so two rules can share one.
    // NewRule has to fill terms[0], since the next line writes through it.
    PilAccPhrRule r = NewRule(in.U8() % 8, Category(in));
    r.terms[0]->feat = Features(in);
    // These six keep their sign and run from -5 to 5; the seventh, below, is 0 to 3.
    for (int32_t i = 0; i < 6; ++i) r.params[static_cast<size_t>(i)] = static_cast<int8_t>(in.U8()) % 6;
    r.params[6] = in.U8() % 4;
    for (size_t i = 1; i < 4; ++i) r.terms[i] = MaybeDefinition(in);
    r.alternatives = Alternatives(in);
    for (int32_t n = in.U8() % 4; n > 0; --n) {
        // The first value runs from -1 to 7, so a negative one occurs as well.
        r.props.push_back(Instruction(in.U8() % 9 - 1, static_cast<int8_t>(in.U8()), in.U8() % 2 != 0, in.U8() % 4,
                                      MaybeDefinition(in)));
    }
    r.alternatives2 = Alternatives(in);
    return r;
}

std::vector<PilCat> Cats(FuzzBytes& in) {
    std::vector<PilCat> out;
    for (int32_t n = in.U8() % 3; n > 0; --n) out.push_back(PilCat{Category(in), Features(in)});
    return out;
}

// The records lie in working memory, so this may only be called under a WorkingMark, whose release
// frees them.
MIRTData::CommandRec* Commands(InstanceContext* c, FuzzBytes& in, const FixtureWords& words) {
    MIRTData::CommandRec* head = nullptr;
    MIRTData::CommandRec* tail = nullptr;
    for (int32_t n = in.U8() % 3; n > 0; --n) {
        const uint8_t b = in.U8();
        MIRTData::AppendNewCommandRec(c, MIRTMem::MemKind::working, head, tail);
        // Bit 0 picks the kind and the bits above it the mark: byte 4 is a PUNCT with "?", byte 5
        // a MARKER with the same symbol.
        tail->kind = b % 2 == 0 ? MIRTData::CommandKind::PUNCT : MIRTData::CommandKind::MARKER;
        tail->val1 = words.Sym(kMarks[(b >> 1) % kMarks.size()]);
    }
    return head;
}

// A node and, below it, its children; word nodes have up to six phones.
MIRTData::TreeNode* Tree(InstanceContext* c, FuzzBytes& in, const FixtureWords& words, int32_t depth) {
    MIRTData::TreeNode* n = nullptr;
    MIRTData::CatAttributes attributes{};
    const uint8_t b = in.U8();
    // The top three bits give 0 to 2 attributes: 0x40 gives 2, while 0x60 wraps round to 0.
    attributes.count = static_cast<int16_t>((b >> 5) % 3);
    for (int16_t i = 0; i < attributes.count; ++i) attributes.features[i] = static_cast<int16_t>(static_cast<int8_t>(in.U8()) % 8);
    MIRTData::NewTreeNode(c, MIRTMem::MemKind::working, static_cast<uint16_t>(Category(in)), attributes, n);
    // Three things make a node a word: depth 8, an odd first byte, or the end of the input.
    // Without the last, nodes already asked for could go on branching after the bytes ran out.
    if (depth >= 8 || (b & 1) != 0 || !in.More()) {
        n->mark = 1;
        MIRTData::PhoneEle* tail = nullptr;
        for (int32_t k = in.U8() % 7; k > 0; --k) {
            const uint8_t p = in.U8();
            if (p == 0xFF) {
                MIRTData::NewBoundaryEle(c, MIRTMem::MemKind::working, n->phones, tail, true,
                                         MIRTData::BoundaryType::BOUNDSYLL, -1, MIRTData::PhraseType::PHRANIL, 0);
            } else {
                MIRTData::NewPhoneEle(c, MIRTMem::MemKind::working, n->phones, tail, true,
                                      static_cast<uint16_t>(EnglishPhoneSym(kPhones[p % kPhones.size()])));
            }
        }
        n->commands = Commands(c, in, words);
        return n;
    }
    MIRTData::TreeNode* tail = nullptr;
    // Up to four children: byte 6 gives 3. A count of 0 leaves an inner node that has neither
    // children nor the word mark.
    for (int32_t k = (b >> 1) % 5; k > 0; --k) {
        MIRTData::TreeNode* child = Tree(c, in, words, depth + 1);
        (tail == nullptr ? n->child : tail->next) = child;
        tail = child;
    }
    return n;
}

// The instance and voice, made again every kRenew inputs: every rule set read
// stays in the instance's permanent memory until the instance goes.
struct Session {
    static constexpr int32_t kRenew = 200;
    InstanceContext* ctx = nullptr;
    // Built on ctx, so it must not outlive it; Renew keeps to that order.
    std::unique_ptr<AccPhrRig> rig;
    int32_t uses = 0;

    static Session& Get() {
        static Session session;
        // Renew sets uses to 0 for the first input and the count reaches 199 on the last, so one
        // instance serves exactly 200 inputs.
        if (session.ctx == nullptr || ++session.uses >= kRenew) session.Renew();
        return session;
    }
    void Renew() {
        // The old rig goes before the instance it was built on, and the modules are set up before
        // the new rig is made.
        rig.reset();
        if (ctx != nullptr) m2_defs::DisposeInstance(ctx);
        ctx = m2_defs::NewInstance();
        AccPhrRig::InitModules(ctx);
        rig = std::make_unique<AccPhrRig>(ctx);
        uses = 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in(data, size);
    platform::ConsoleCapture quiet;
    Session& session = Session::Get();
    AccPhrRig& rig = *session.rig;
    InstanceContext* ctx = session.ctx;
    {
        const int16_t trace = static_cast<int16_t>(in.U8() % 3);
        AccPhrRuleSet set;
        set.nucleus = in.U8() % 4;
        set.preference = Cats(in);
        set.noAccent = Cats(in);
        for (int32_t n = in.U8() % 4; n > 0; --n) {
            std::vector<int32_t> ids;
            // Same range as the rule identifiers, but the rules are drawn separately, so a
            // scenario can name a rule that the set lacks, or one rule twice.
            for (int32_t k = in.U8() % 4; k > 0; --k) ids.push_back(in.U8() % 8);
            set.Scenario("s", in.U8() % 4, ids);
        }
        for (int32_t n = in.U8() % 3; n > 0; --n) {
            std::vector<std::pair<int32_t, int32_t>> costs;
            for (int32_t k = in.U8() % 4; k > 0; --k) costs.emplace_back(in.U8() % 4, in.I16());
            set.Domain("d", in.U8() % 3, costs);
        }
        for (int32_t n = in.U8() % 7; n > 0; --n) set.Add(Rule(in));
        const bool withDomain = in.U8() % 2 != 0;
        // A set that the rig does not accept ends the input here, with the tree bytes unread.
        if (rig.Use(set)) {
            m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
                MIRTData::Switches(c).traceLevel = trace;
                // Must come before the commands and the tree, which are allocated in working
                // memory after it.
                MIRTData::WorkingMark mark(c);
                // The sentence and the tree are read in separate statements, which fixes the order
                // in which they take their bytes.
                MIRTData::CommandRec* sentence = Commands(c, in, rig.words);
                MIRTData::TreeNode* tree = Tree(c, in, rig.words, 0);
                MIRTData::PhoneEle* head = nullptr;
                MIRTData::PhoneEle* tail = nullptr;
                MIRTData::CommandRec* leftover = nullptr;
                MIRTAccPhrRules::AccPhrByRules(c, &rig.knowledge,
                                               withDomain ? rig.knowledge.accPhrRules->namedList2 : nullptr, tree,
                                               sentence, head, tail, leftover);
                int32_t peak = 0;
                // Gives back the working memory of this input. The instance lives on for later
                // inputs, so it would pile up otherwise; the peak value is not used.
                mark.Release(peak);
            });
        }
    }
    return 0;
}
