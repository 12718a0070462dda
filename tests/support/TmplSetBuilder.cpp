/*
 * Builds a prosody template set by writing it as lingware bytes and reading those back, so tests
 * get a set that went through the real reader. AddPhrase lays phones out in one word sequence and
 * enters their positions in hash tables: syllable stretches, syllable parts, and chains of single
 * phones. Build combines these with the templates and properties set on the builder. The set it
 * returns lives until the builder is destroyed.
 */
#include "tests/support/TmplSetBuilder.h"

#include <algorithm>

#include "acoustic/MIRTTmplProsoEle.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/PilWriter.h"
#include "tools/lingwrite/PilWriterTables.h"
#include "tools/lingwrite/PilWriterVoice.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

namespace KD = MIRTKnowlDef;

namespace {

constexpr size_t kMaxStretch = 9;

struct Placed {
    int16_t symbol;
    int32_t position;
};

// Folds the symbols from index from up to but not including to. The result is used directly as a
// table index.
int32_t Hash(const std::vector<Placed>& phones, size_t from, size_t to) {
    int32_t h = 0;
    for (size_t i = from; i < to; ++i) h = MIRTTmplProso::HashSymbol(h, phones[i].symbol);
    return h;
}

}  // namespace

KD::TmplRecA AnySyllTemplate(uint8_t accCl, uint8_t sentT) {
    KD::TmplRecA r{};
    r.accCl = accCl;
    r.sentT = sentT;
    r.onset = 2;
    r.coda = 2;
    r.leftToneMask = r.toneMask = r.rightToneMask = 0xFFFFFFFFu;
    r.dursc = 100;
    return r;
}

// The parameter f0 goes into h0; the record's own f0 and f1 hold the flags for a previous and a
// next phrase.
KD::TmplRecB AnyPhrTemplate(bool hasPrev, bool hasNext, int16_t f0) {
    KD::TmplRecB r{};
    r.s0 = r.s1 = r.s2 = 0xFFFFFFFFu;
    r.f0 = hasPrev ? 1 : 0;
    r.f1 = hasNext ? 1 : 0;
    r.h0 = f0;
    r.h1 = 100;
    return r;
}

TmplSetBuilder::TmplSetBuilder(InstanceContext* ctx) : ctx_(ctx) { MIRTKnowlLink::Init(ctx); }

TmplSetBuilder::~TmplSetBuilder() {
    m2_defs::RunExport(ctx_, "~TmplSetBuilder", [&](InstanceContext* c) {
        for (KD::KbListNode*& list : lists_) MIRTPIL::DisposeKbList(c, list);
    });
}

// Appends a pair to the end of the bucket's chain, so that chains keep the recording's order.
void TmplSetBuilder::AddPair(int16_t* table, int32_t h, int32_t position) {
    // Index 0 means an empty bucket or the end of a chain, so pairs_ needs a filler at 0 before
    // the first real pair. Indexes and positions are stored in 16 bits.
    const auto index = static_cast<int16_t>(pairs_.size());
    pairs_.push_back({0, static_cast<int16_t>(position)});
    if (table[h] == 0) {
        table[h] = index;
        return;
    }
    int32_t i = table[h];
    while (pairs_[static_cast<size_t>(i)].next != 0) i = pairs_[static_cast<size_t>(i)].next;
    pairs_[static_cast<size_t>(i)].next = index;
}

// Links the entry into the chain of its phone's bucket.
void TmplSetBuilder::AddPhone(int32_t h, int32_t position) {
    const auto hs = static_cast<size_t>(h);
    if (phoneTails_[hs] != 0) {
        // The word after a phone's duration is its link, so the previous tail now points to this
        // phone. Position 0 stands for an empty bucket.
        seq_[static_cast<size_t>(phoneTails_[hs]) + 1] = static_cast<int16_t>(position);
    } else {
        phoneHeads_[hs] = position;
    }
    phoneTails_[hs] = position;
}

// Each syllable needs at least one phone, since its first phone is read without a check.
void TmplSetBuilder::AddPhrase(const std::vector<TmplSyllable>& syllables) {
    std::vector<Placed> phones;
    std::vector<size_t> starts;  // index of each syllable's first phone
    for (const TmplSyllable& syllable : syllables) {
        starts.push_back(phones.size());
        for (const TmplPhone& p : syllable) {
            const auto position = static_cast<int32_t>(seq_.size());
            // Three words per phone: negated duration, link, symbol. Symbol 5 at 80 ms gives -80,
            // 0, 5, and the phone's position is that of the -80.
            seq_.insert(seq_.end(), {static_cast<int16_t>(-p.ms), 0, p.symbol});
            phones.push_back({p.symbol, position});
            positions.push_back(position);
            AddPhone(MIRTTmplProso::HashSymbol(0, p.symbol), position);
        }
        seq_.push_back(-1);
    }
    // The extra entry lets starts[i + 1] serve as the end of the last syllable too.
    starts.push_back(phones.size());
    const size_t n = syllables.size();
    for (size_t i = 0; i < n; ++i) {
        // Enters every stretch of one to nine syllables from i: three syllables give six stretches
        // in all.
        for (size_t k = i + 1; k <= std::min(n, i + kMaxStretch); ++k) {
            AddPair(tables_.tab2, Hash(phones, starts[i], starts[k]), phones[starts[i]].position);
        }
        size_t nucleus = starts[i];
        while (nucleus < starts[i + 1] && nuclei.count(phones[nucleus].symbol) == 0) ++nucleus;
        // A syllable without a nucleus is found through the stretches in tab2 alone.
        if (nucleus == starts[i + 1]) continue;
        // The nucleus belongs to both parts: for s t a n, tab1 gets s t a at the position of s,
        // and tab3 gets a n at the position of a.
        AddPair(tables_.tab1, Hash(phones, starts[i], nucleus + 1), phones[starts[i]].position);
        AddPair(tables_.tab3, Hash(phones, nucleus, starts[i + 1]), phones[nucleus].position);
    }
    // A diphone's bucket leads into the chain of its first phone, from its first occurrence on.
    for (size_t i = 0; i + 1 < phones.size(); ++i) {
        const auto h = static_cast<size_t>(Hash(phones, i, i + 2));
        // Fills an untouched bucket only, so a phone chain or an earlier diphone with the same
        // hash keeps its head.
        if (phoneHeads_[h] == 0 && phoneTails_[h] == 0) phoneHeads_[h] = phones[i].position;
    }
}

const KD::ProsoTmplSet* TmplSetBuilder::Build() {
    ProsoTmplSpec spec;
    // Works on a copy, so more phrases can be added and Build called again.
    spec.scalars = tables_;
    spec.scalars.i0 = kind;
    BoundedText(spec.scalars.name, KD::kTmplNameLen).AssignTerminated(name);
    spec.scalars.s0 = alphabetSym;
    spec.scalars.s1 = languageSym;
    spec.scalars.i1 = baseF0;
    spec.recs1 = syllTemplates;
    spec.recs2 = phrTemplates;
    spec.seq3 = seq_;
    spec.pairs = pairs_;
    // The file holds every position with 32768 added.
    for (int32_t h = 0; h < KD::kTmplHashSize; ++h) {
        // Head 5 is written as 32773 and an empty bucket as 32768; 40000 wraps to 7232.
        spec.tab4[static_cast<size_t>(h)] = (phoneHeads_[static_cast<size_t>(h)] + 32768) & 0xFFFF;
    }
    std::vector<PropSpec> nucleusProps;
    // The nuclei that split syllables in AddPhrase are also written as properties, so both come
    // from the same set.
    for (int16_t s : nuclei) nucleusProps.push_back({s, nucleusProp, 1});
    nucleusProps.insert(nucleusProps.end(), ipaProps.begin(), ipaProps.end());
    if (!nucleusProps.empty()) spec.props1 = [nucleusProps](PilWriter& w) { WritePropTable(w, nucleusProps); };
    if (!classProps.empty()) spec.props2 = [this](PilWriter& w) { WritePropTable(w, classProps); };

    PilWriter w(ctx_);
    w.KbArray(2);
    w.Entry(0, KD::KBType::KBTypeProsoTmpl);
    WriteProsoTmplSet(w, spec);
    w.NilEntry();
    files_.push_back(w.Bytes());
    std::string& file = files_.back();
    KD::KbListNode* list = nullptr;
    const int32_t status = ReadPilBytes(ctx_, file, list);
    if (status != 0 || list == nullptr) return nullptr;
    // Kept for the destructor, which disposes of every list; the returned pointer is the list's
    // first entry.
    lists_.push_back(list);
    return reinterpret_cast<const KD::ProsoTmplSet*>(list->words[0]);
}

}  // namespace mirt::testsupport
