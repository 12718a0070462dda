/*
 * Converts between the compact stored forms of elements and feature words and their unpacked
 * fields. Feature words are read and written through one table of bit positions, shared by
 * packing, unpacking and the single-field functions. The two stored element forms are decoded
 * separately, but both fill an Ele and then derive the short form from it in Shorten. An index
 * outside the table yields an element with number -1 instead of an error, so callers can test for
 * that.
 */
#include "acoustic/MIRTFastLib.h"

#include <algorithm>

#include "acoustic/MIRTCorp.h"

namespace mirt::MIRTFastLib {

namespace {

namespace KD = MIRTKnowlDef;

struct Vars {};

// Bit position and width of each packed field.
struct Field {
    int32_t shift;
    int32_t bits;
};
// The fields adjoin without gaps from bit 0 to bit 30. Widening one shifts those above it, and
// context words already stored in element records would then be misread.
constexpr Field kTone{27, 4};
constexpr Field kToneL{23, 4};
constexpr Field kToneR{19, 4};
constexpr Field kNextBInd{16, 3};  // holds nextBInd + 2
constexpr Field kBBef{14, 2};
constexpr Field kBAft{12, 2};
constexpr Field kPreNuc{11, 1};
constexpr Field kAccCode{8, 3};
constexpr Field kPhrType{4, 4};
constexpr Field kNextBnd{2, 2};
constexpr Field kFstPhr{1, 1};
constexpr Field kAftMain{0, 1};

// For kBBef, 2 bits at position 14, this is 3 << 14 = 0xC000.
constexpr uint32_t Mask(Field f) { return ((1u << f.bits) - 1u) << f.shift; }
constexpr int32_t Get(FeatWord w, Field f) { return static_cast<int32_t>((w & Mask(f)) >> f.shift); }
// Clears the field, then sets it. The mask on the new value keeps an oversized one out of the
// neighbouring fields: tone 17 is stored as 1, and -1 as 15.
constexpr void Put(FeatWord& w, Field f, int32_t v) {
    w = (w & ~Mask(f)) | ((static_cast<uint32_t>(v) << f.shift) & Mask(f));
}

// In-memory record, word d1.
constexpr int32_t kGlottBit = 20;
constexpr int32_t kQualShift = 21;
constexpr int32_t kPf0EndBit = 23;
constexpr int32_t kPf0MidBit = 24;
constexpr int32_t kPf0BegBit = 25;
constexpr int32_t kEleFlagBit = 26;

constexpr uint8_t Bit(uint32_t w, int32_t b) { return static_cast<uint8_t>((w >> b) & 1u); }

// The bytes are widened to unsigned before shifting, so a first byte of 128 or more does not shift
// into the sign of an int.
int32_t Be32(const uint8_t* b) {
    return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}
uint16_t Be16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

// Copies from the finished Ele, so it must run after the last of its fields is set. Fields changed
// later, such as the corpus number in UnpackDefEle, have to be set in both forms.
void Shorten(const Ele& e, EleShort& s) {
    s.corpus = e.corpus;
    s.number = e.number;
    s.length = e.length;
    s.f0Beg = e.f0Beg;
    s.f0Mid = e.f0Mid;
    s.f0End = e.f0End;
    s.voicedAtEnd = e.pf0End > 0 ? 1 : 0;
    s.eleFlag = e.eleFlag;
    s.leftFlag = e.leftFlag;
    s.rightFlag = e.rightFlag;
}

void Empty(Ele& ele, EleShort& es) {
    ele = Ele{};
    es = EleShort{};
}

}  // namespace

void Init(InstanceContext* ctx) { m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTFastLib); }

// --- element ids ----------------------------------------------------------------------

void SetElePair(int32_t corpus, int32_t number, int32_t& corpusOut, int32_t& numberOut) {
    corpusOut = corpus;
    numberOut = number;
}

void ClearElePair(ElePair& pair) { pair = ElePair{}; }

int32_t MakeEleId(const ElePair& pair) {
    // Numbers must stay below the factor, or they would run into the corpus digit. Corpus 3 with
    // number 1234 gives 30001234, and the largest id is 99999999.
    if (pair.number < 0 || pair.number >= kEleIdFactor || pair.corpus < 0 || pair.corpus > kMaxCorpusNr) return kNoEle;
    return pair.corpus * kEleIdFactor + pair.number;
}

void SplitEleId(int32_t id, int32_t& corpus, int32_t& number) {
    // The empty pair is set first and stays when the id is refused, as 100000000 is, because it
    // would mean corpus 10.
    corpus = 0;
    number = kNoEle;
    if (id < 0 || id / kEleIdFactor > kMaxCorpusNr) return;
    corpus = id / kEleIdFactor;
    number = id % kEleIdFactor;
}

// --- feature words -------------------------------------------------------------------------

void PackFeatWord(const Features& f, FeatWord& word) {
    word = 0;
    Put(word, kTone, f.tone);
    Put(word, kToneL, f.toneL);
    Put(word, kToneR, f.toneR);
    // Shifted by 2 so that -2..5 fits the unsigned 3 bits as 0..7. A value of 6 would become 8, be
    // cut to 0 and come back as -2.
    Put(word, kNextBInd, f.nextBInd + 2);
    Put(word, kBBef, f.bBef);
    Put(word, kBAft, f.bAft);
    Put(word, kPreNuc, f.preNuc);
    Put(word, kAccCode, f.accCode);
    Put(word, kPhrType, f.phrType);
    Put(word, kNextBnd, f.nextBnd);
    Put(word, kFstPhr, f.fstPhr);
    Put(word, kAftMain, f.aftMain);
}

int32_t AccentClass(int32_t accCode) {
    // Codes 6 and 7 (never written by the prosody stages) count as the strongest class, like 5.
    return accCode <= 0 ? 0 : accCode >= 5 ? 3 : (accCode + 1) / 2;
}

void UnpackFeatWord(FeatWord word, Features& f) {
    f.tone = Get(word, kTone);
    f.toneL = Get(word, kToneL);
    f.toneR = Get(word, kToneR);
    // Takes off the 2 that PackFeatWord added.
    f.nextBInd = Get(word, kNextBInd) - 2;
    f.bBef = Get(word, kBBef);
    f.bAft = Get(word, kBAft);
    f.preNuc = Get(word, kPreNuc);
    f.accCode = Get(word, kAccCode);
    f.phrType = Get(word, kPhrType);
    f.nextBnd = Get(word, kNextBnd);
    f.fstPhr = Get(word, kFstPhr);
    f.aftMain = Get(word, kAftMain);
    f.accCl = AccentClass(f.accCode);
}

int32_t GetBBef(FeatWord word) { return Get(word, kBBef); }
int32_t GetBAft(FeatWord word) { return Get(word, kBAft); }
int32_t GetPreNuc(FeatWord word) { return Get(word, kPreNuc); }
int32_t GetTone(FeatWord word) { return Get(word, kTone); }
int32_t GetToneL(FeatWord word) { return Get(word, kToneL); }
int32_t GetToneR(FeatWord word) { return Get(word, kToneR); }
void SetTone(FeatWord& word, int32_t value) { Put(word, kTone, value); }
void SetToneL(FeatWord& word, int32_t value) { Put(word, kToneL, value); }
void SetToneR(FeatWord& word, int32_t value) { Put(word, kToneR, value); }

// --- element records ----------------------------------------------------------------------

uint8_t GetPackedEleFlag(const KD::Element& record) { return Bit(record.d1, kEleFlagBit); }

// The stored record has no start values and no data on its neighbours, so these are taken from the
// adjacent table entries, but only where the element numbers show that the recording runs on. The
// table must therefore keep consecutive elements side by side.
void UnpackMemEle(int32_t count, const KD::Element* table, int32_t index, Ele& ele, EleShort& es) {
    if (table == nullptr || index < 0 || index >= count) return Empty(ele, es);
    const KD::Element& r = table[index];
    ele = Ele{};
    ele.corpus = -1;
    ele.number = r.d0;
    ele.context = r.d2;
    ele.phone = r.d3;
    ele.phL = r.d4;
    ele.phR = r.d5;
    ele.length = static_cast<uint16_t>(r.d6);
    ele.f0Mid = r.d7;
    ele.f0End = r.d8;
    ele.rmsMid = r.d9;
    ele.rmsEnd = r.d10;
    ele.glott = Bit(r.d1, kGlottBit);
    // The two bits 0..3 stand for -2..1.
    ele.qual = static_cast<int32_t>((r.d1 >> kQualShift) & 3u) - 2;
    ele.eleFlag = GetPackedEleFlag(r);
    // Numbers are compared in 64 bits: d0 may be any 32-bit value.
    if (index >= 1 && int64_t{table[index - 1].d0} == int64_t{r.d0} - 1) {
        // The previous element's end is this one's beginning, so its F0 and RMS end values serve
        // as the start values here.
        const KD::Element& p = table[index - 1];
        ele.leftConsec = 1;
        ele.f0Beg = p.d8;
        ele.rmsBeg = p.d10;
        ele.lLen = static_cast<uint16_t>(p.d6);
        ele.leftFlag = GetPackedEleFlag(p);
    } else {
        // With no consecutive predecessor the element's own middle values stand in for the start,
        // while leftConsec, lLen and leftFlag stay 0.
        ele.f0Beg = r.d7;
        ele.rmsBeg = r.d9;
    }
    if (index < count - 1 && int64_t{table[index + 1].d0} == int64_t{r.d0} + 1) {
        const KD::Element& n = table[index + 1];
        ele.rightConsec = 1;
        ele.rLen = static_cast<uint16_t>(n.d6);
        ele.rightFlag = GetPackedEleFlag(n);
    }
    // Comes after both branches above, because it needs the f0Beg they chose. A clear bit gives 0,
    // which marks the signal as not periodic at that point.
    ele.pf0Beg = Bit(r.d1, kPf0BegBit) != 0 ? ele.f0Beg : 0;
    ele.pf0Mid = Bit(r.d1, kPf0MidBit) != 0 ? ele.f0Mid : 0;
    ele.pf0End = Bit(r.d1, kPf0EndBit) != 0 ? ele.f0End : 0;
    Shorten(ele, es);
}

void UnpackDefEle(const KD::CorpusDescr& descr, int32_t corpusNr, int32_t index, Ele& ele, EleShort& es) {
    UnpackMemEle(descr.elements.eleCount, descr.elements.eles, index, ele, es);
    // Set for an empty element as well, so after a bad index the corpus number is valid and only
    // number -1 shows that nothing was found.
    ele.corpus = corpusNr;
    es.corpus = corpusNr;
}

// A file record already carries its start values and its neighbours' lengths and flags, so no
// other record is looked at. Here an index outside the span leaves the corpus number at -1, unlike
// in UnpackDefEle.
void UnpackCorpusEle(int32_t corpusNr, std::span<const FileEleRecord> records, int32_t index, Ele& ele,
                     EleShort& es) {
    if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return Empty(ele, es);
    const uint8_t* b = records[static_cast<std::size_t>(index)].data();
    ele = Ele{};
    ele.corpus = corpusNr;
    ele.number = Be32(b);
    ele.f0Beg = b[4];
    ele.f0Mid = b[5];
    ele.f0End = b[6];
    ele.rmsBeg = b[7];
    ele.rmsMid = b[8];
    ele.rmsEnd = b[9];
    ele.length = Be16(b + 10);
    ele.lLen = Be16(b + 12);
    ele.rLen = Be16(b + 14);
    const uint8_t f = b[16];
    // Bits 0 to 2 of this byte are the periodic marks for beginning, middle and end. With f = 5
    // the middle value pf0Mid is 0 and the other two keep their F0.
    ele.pf0Beg = (f & 1u) != 0 ? ele.f0Beg : 0;
    ele.pf0Mid = (f & 2u) != 0 ? ele.f0Mid : 0;
    ele.pf0End = (f & 4u) != 0 ? ele.f0End : 0;
    ele.glott = Bit(f, 3);
    ele.qual = static_cast<int32_t>((f >> 4) & 3u) - 2;
    ele.leftConsec = Bit(f, 6);
    ele.rightConsec = Bit(f, 7);
    ele.eleFlag = Bit(b[17], 0);
    ele.leftFlag = Bit(b[17], 1);
    ele.rightFlag = Bit(b[17], 2);
    // Phone codes are signed: the bytes 0xFF 0xFF give -1, not 65535.
    ele.phone = static_cast<int16_t>(Be16(b + 18));
    ele.phL = static_cast<int16_t>(Be16(b + 20));
    ele.phR = static_cast<int16_t>(Be16(b + 22));
    ele.context = static_cast<FeatWord>(Be32(b + 24));
    Shorten(ele, es);
}

void UnpackEleIds(int32_t corpusNr, std::span<const FileEleRecord> records, int32_t first, int32_t count,
                  std::span<ElePair> pairs) {
    // A negative count makes n negative, so the loop does not run. Pairs beyond n are left as they
    // were.
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(pairs.size()));
    for (int64_t i = 0; i < n; ++i) {
        // Added in 64 bits, so that a first near the 32-bit limit cannot wrap round to a valid
        // index.
        const int64_t k = int64_t{first} + i;
        ElePair& p = pairs[static_cast<std::size_t>(i)];
        if (k < 0 || k >= static_cast<int64_t>(records.size())) {
            ClearElePair(p);
        } else {
            p.corpus = corpusNr;
            p.number = Be32(records[static_cast<std::size_t>(k)].data());
        }
    }
}

void ReadCorpusEle(InstanceContext* ctx, MIRTCorp::CorpusRec* corpus, int32_t corpusNr, int32_t n, Ele& ele,
                   EleShort& es) {
    FileEleRecord record{};
    if (!MIRTCorp::ReadEleRecord(ctx, corpus, n, record)) return Empty(ele, es);
    // The one record read is passed as a table of length 1, hence index 0 and not n.
    UnpackCorpusEle(corpusNr, std::span<const FileEleRecord>(&record, 1), 0, ele, es);
}

}  // namespace mirt::MIRTFastLib
