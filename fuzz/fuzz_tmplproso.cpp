// Template prosody over arbitrary template sets and feature lists of the
// unit-selection fixture voice. The input gives: a set made by the template-set
// builder from recorded phrases, or one of raw values; arbitrary changes of its
// template phones, hash tables and pairs; syllable and phrase templates; the
// context slots, base F0 values and trace switches; then a phone list with
// boundaries and context commands whose records may get any context word and
// targets. Nothing may be left in dynamic memory, and no record may keep a link
// into the released working memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "acoustic/MIRTTmplProso.h"
#include "acoustic/MIRTUSel.h"
#include "acoustic/MIRTUSelAux.h"
#include "fuzz/TmplProsoRun.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/platform/Platform.h"
#include "tests/support/FixtureUSel.h"
#include "tests/support/FuzzBytes.h"
#include "tests/support/ItemBuilders.h"
#include "tools/lingwrite/SymTabBuilder.h"
#include "tests/support/TmplSetBuilder.h"

using namespace mirt;
namespace KD = MIRTKnowlDef;
using testsupport::FuzzBytes;
using V = testsupport::USelVoice;

namespace {

constexpr int32_t kClassProp = 20;  // class properties are 20..26 (slots 83..89)

// Gives 1 to 8: a byte of 7 gives 8, a byte of 8 wraps to 1. Zero is never drawn.
int16_t Phone(FuzzBytes& in) { return static_cast<int16_t>(1 + in.U8() % 8); }

// The set: either built from phrases or of raw values; then changed at random places.
KD::ProsoTmplSet* MakeSet(InstanceContext* ctx, FuzzBytes& in, testsupport::TmplSetBuilder& builder,
                          KD::ProsoTmplSet& raw, std::vector<int16_t>& seq, std::vector<KD::TmplPair>& pairs) {
    // The result is never null: raw, zeroed by the caller, stands in when Build returns nothing.
    // The set points into builder, raw, seq and pairs, which is why the caller owns them all; they
    // must outlive the set.
    KD::ProsoTmplSet* set = &raw;
    if (in.U8() % 2 == 0) {
        builder.nuclei = {V::kA, V::kE, V::kA3};
        builder.nucleusProp = V::kNucleusProp;
        const int32_t phrases = in.U8() % 4;
        for (int32_t p = 0; p < phrases; ++p) {
            std::vector<testsupport::TmplSyllable> syllables(in.U8() % 5);
            for (auto& s : syllables) {
                s.resize(1 + in.U8() % 4);
                for (auto& phone : s) phone = {Phone(in), static_cast<int16_t>(in.U8())};
            }
            builder.AddPhrase(syllables);
        }
        const KD::ProsoTmplSet* built = builder.Build();
        // Build returns a const set, but the random changes below and AddTemplates write into it,
        // hence the cast.
        if (built != nullptr) set = const_cast<KD::ProsoTmplSet*>(built);
    } else {
        seq.resize(in.U8());
        // A control byte divisible by 4 lets the value span all 16 bits; otherwise it stays within
        // -128..127, so small numbers of either sign are the more frequent ones.
        for (int16_t& v : seq) v = static_cast<int16_t>(in.U8() % 4 == 0 ? in.I16() : static_cast<int8_t>(in.U8()));
        pairs.resize(in.U8() % 32);
        for (KD::TmplPair& p : pairs) p = {static_cast<int16_t>(in.I16()), static_cast<int16_t>(in.I16())};
        // An empty vector gives a null pointer together with a count of 0. From here on seq and
        // pairs must not be resized, as the set holds their addresses.
        raw.seq3 = seq.empty() ? nullptr : seq.data();
        raw.count3 = static_cast<int32_t>(seq.size());
        raw.pairs = pairs.empty() ? nullptr : pairs.data();
        raw.count4 = static_cast<int32_t>(pairs.size());
        // The raw set has two nuclei, while the builder is given kA3 as a third.
        raw.props1 = lingwrite::BuildPropTable(ctx, {{V::kA, V::kNucleusProp, 1}, {V::kE, V::kNucleusProp, 1}});
    }
    set->i0 = in.U8() % 3 == 0 ? 1 : 0;
    set->i1 = in.I16();
    // Makes up to 15 changes. Table, bucket and value are all drawn before the switch, so a change
    // uses the same draws whichever table it hits.
    for (int32_t n = in.U8() % 16; n > 0; --n) {
        const int32_t table = in.U8() % 5;
        // The mask makes the number non-negative before the remainder is taken: -1 becomes 65535.
        // Without it a negative draw would give a negative remainder and an index in front of the
        // table.
        const int32_t bucket = (in.I16() & 0xFFFF) % KD::kTmplHashSize;
        const int32_t value = in.I16();
        switch (table) {
            case 0: set->tab1[bucket] = static_cast<int16_t>(value); break;
            case 1: set->tab2[bucket] = static_cast<int16_t>(value); break;
            case 2: set->tab3[bucket] = static_cast<int16_t>(value); break;
            case 3: set->tab4[bucket] = static_cast<uint16_t>(value); break;
            default:
                // A set without phones is skipped, since the remainder by a count of 0 is
                // undefined. The index is kept unsigned: value -1 with 10 entries gives 65535 % 10
                // = 5. Subtracting 500 from the bucket makes negative entries possible, -500 for
                // bucket 0.
                if (set->count3 > 0) set->seq3[static_cast<uint32_t>(value & 0xFFFF) % set->count3] = static_cast<int16_t>(bucket - 500);
                break;
        }
    }
    // Up to seven entries of phone 1..8, property 20..26 and value 0..11; a phone and property may
    // come up twice with different values. The table is set on both paths, so it also replaces the
    // one in a built set.
    std::vector<lingwrite::PropSpec> classes;
    for (int32_t n = in.U8() % 8; n > 0; --n) classes.push_back({Phone(in), kClassProp + in.U8() % 7, in.U8() % 12});
    set->props2 = lingwrite::BuildPropTable(ctx, classes);
    return set;
}

// Gives the set up to three syllable and three phrase templates, in place of those it had. The set
// keeps pointers into a and b, so the caller must hold both vectors, without resizing them, until
// the run is over.
void AddTemplates(FuzzBytes& in, KD::ProsoTmplSet& set, std::vector<KD::TmplRecA>& a, std::vector<KD::TmplRecB>& b) {
    a.resize(in.U8() % 4);
    for (KD::TmplRecA& r : a) {
        r = testsupport::AnySyllTemplate(in.U8() % 4, in.U8() % 5);
        r.onset = in.U8() % 3;
        r.coda = in.U8() % 3;
        // When the byte is even the mask from AnySyllTemplate stays, so that templates with the
        // helper's own mask turn up next to arbitrary ones. The same is done for s0 and s1 below.
        if (in.U8() % 2 != 0) r.toneMask = static_cast<uint32_t>(in.I32());
        r.dursc = static_cast<int16_t>(in.I16());
        r.rndd = static_cast<int16_t>(in.I16());
        r.rndf = static_cast<int16_t>(in.I16());
        testsupport::FillF0Points(r, [&](int32_t) { return in.I16(); });
    }
    b.resize(in.U8() % 4);
    for (KD::TmplRecB& r : b) {
        r = testsupport::AnyPhrTemplate(in.U8() % 2 != 0, in.U8() % 2 != 0, static_cast<int16_t>(in.I16()));
        if (in.U8() % 2 != 0) r.s0 = static_cast<uint32_t>(in.I32());
        if (in.U8() % 2 != 0) r.s1 = static_cast<uint32_t>(in.I32());
        r.h1 = static_cast<int16_t>(in.I16());
    }
    set.recs1 = a.empty() ? nullptr : a.data();
    set.count1 = static_cast<int32_t>(a.size());
    set.recs2 = b.empty() ? nullptr : b.data();
    set.count2 = static_cast<int32_t>(b.size());
}

// Remainders 0 to 2 give a boundary, 3 a phone with a context command and 4 to 6 a plain phone. A
// boundary may open the list or follow another one, and spent input gives a list without elements.
MIRTData::PhoneEle* PhoneList(InstanceContext* ctx, FuzzBytes& in) {
    testsupport::PhoneListBuilder b(ctx);
    static const char* const kNames[] = {"news", "NONE", "other"};
    for (int32_t n = 0; n < 64 && in.More(); ++n) {
        switch (in.U8() % 7) {
            case 0: b.Syll(static_cast<int16_t>(in.U8() % 5)); break;
            case 1: b.Word(static_cast<int16_t>(in.U8() % 5)); break;
            case 2:
                b.Phrase(static_cast<int16_t>(in.U8() % 4), static_cast<MIRTData::PhraseType>(in.U8() % 10));
                break;
            case 3:
                b.Phone(static_cast<uint16_t>(Phone(in)));
                // The slot number runs from -1 to 2, and the name may be one that is neither
                // "news" nor "NONE".
                b.With({{MIRTData::CommandKind::PROSODYCONTEXT, static_cast<int32_t>(in.U8() % 4) - 1,
                         kNames[in.U8() % 3]}});
                break;
            default: b.Phone(static_cast<uint16_t>(Phone(in))); break;
        }
    }
    return b.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzBytes in(data, size);
    platform::ConsoleCapture quiet;
    InstanceContext* ctx = m2_defs::NewInstance();
    m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTUSel::Init(c); });
    {
        V voice(ctx, false);
        testsupport::USelChannel ch(ctx, &voice.voice);
        testsupport::TmplSetBuilder builder(ctx);
        // Maps slot 83 to property 20, 86 to 23 and 89 to 26. These are the seven properties that
        // MakeSet draws for its classes, so the two ranges have to change together.
        for (int32_t s = 83; s <= 89; ++s) voice.ids.slots[s] = static_cast<int16_t>(kClassProp + s - 83);
        // The storage behind the set is declared ahead of the run and in the same block as the
        // voice, so the set's pointers hold until the run has returned.
        KD::ProsoTmplSet raw{};
        std::vector<int16_t> seq;
        std::vector<KD::TmplPair> pairs;
        std::vector<KD::TmplRecA> syll;
        std::vector<KD::TmplRecB> phr;
        KD::ProsoTmplSet* set = MakeSet(ctx, in, builder, raw, seq, pairs);
        m2_defs::RunExport(ctx, "Fuzz", [&](InstanceContext* c) {
            AddTemplates(in, *set, syll, phr);
            voice.voice.tmplContexts[1] = set;
            voice.voice.tmplContextCount = 2;
            // The draw reaches 2 although the voice's count is 2, so a channel slot may also hold
            // an index just past the voice's last context.
            ch.channel.tmplContexts[0] = in.U8() % 3;
            ch.channel.tmplContexts[1] = in.U8() % 3;
            ch.channel.randomSeed = in.I32();
            voice.knowledge.baseF0 = in.I16();
            MIRTData::Switches(c).traceLevel = static_cast<int16_t>(in.U8() % 3);
            MIRTOS::SetTraceSwitch(c, in.U8() % 2 != 0);
            MIRTUSelAux::SetUSelKnowledge(c, &voice.knowledge);
            MIRTUSelAux::SetUSelParams(c, &voice.params[0]);
            // The list stops at 64 elements or when the input is spent. Just an input that is
            // longer than its list needs still has bytes for the changes to the records.
            fuzzsupport::RunTmplProso(
                c, ch.channel, 3, [&] { return PhoneList(c, in); },
                [&](MIRTUSelAux::FeatEle* feats) {
                    for (MIRTUSelAux::FeatEle* r = feats; r != nullptr; r = r->next) {
                        // An even byte leaves the record as it was computed, which mixes untouched
                        // and overwritten records in one list.
                        if (in.U8() % 2 == 0) continue;
                        r->context = static_cast<MIRTFastLib::FeatWord>(in.I32());
                        // The cast makes large values out of negative draws: -1 becomes 65535.
                        r->duration = static_cast<uint16_t>(in.I16());
                        // One draw serves the start, middle and end, so an overwritten record has
                        // a level F0 target.
                        r->f0Beg = r->f0Mid = r->f0End = static_cast<uint16_t>(in.I16());
                        r->f0Given = in.U8() % 2;
                    }
                });
        });
    }
    // The voice, channel and builder were made with ctx and are destroyed at the end of the block,
    // before the instance is disposed of.
    m2_defs::DisposeInstance(ctx);
    return 0;
}
