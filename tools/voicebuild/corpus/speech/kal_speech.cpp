// Speaks a phone string with the kal corpus through the engine's signal
// synthesis alone, with every phone's two halves taken from the diphones
// around it (an "er" missing on the right of a diphone takes "ax", hh-y
// takes the cluster diphone), to hear the corpus before text analysis and
// unit selection drive it:
//   kal_speech <kal_diphone folder> <work folder/> "<phones>" <out.wav>
// The phones are kal phone names, the first and the last "pau". The work
// folder receives a voice of the corpus alone (phone table, corpus and
// unit-selection parameters), the item file and the WAV file.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/mirt.h"
#include "lingware/MIRTPIL.h"
#include "tools/lingwrite/KbListBuilder.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tests/support/VoicePil.h"
#include "tools/voicebuild/corpus/KalVoiceParts.h"

namespace {

using namespace mirt;
namespace KD = MIRTKnowlDef;

// Index into the table's implIds under which WriteVoice enters the pause's symbol.
constexpr int32_t kPauseSlot = 20;
constexpr int32_t kJoinMs = 10;

// The phone table: the pause, the alphabet and language symbols, then the other phones.
std::vector<std::string> PhoneTable() {
    // The order is fixed: a symbol's id is its position plus 1, and other code relies on "pau"
    // being 1 (WriteVoice) and the alphabet symbol being 2 (noPhone in main). New entries must go
    // after these three.
    std::vector<std::string> t = {"pau", "{V:x-MIRT-x-sampa}", "{L:en-US}"};
    for (const std::string& p : voicebuild::KalPhoneNames()) {
        if (p != "pau") t.push_back(p);
    }
    return t;
}

bool WriteVoice(InstanceContext* ctx, const voicebuild::KalVoiceParts& parts, const std::vector<std::string>& table,
                const std::string& dir) {
    lingwrite::VoiceListSpec spec;
    spec.voiceName = "kal";
    spec.language = "en-US";
    spec.sampleRates = {voicebuild::kKalSampleRate, voicebuild::kKalSampleRate};
    spec.corpora = 1;
    lingwrite::KbListBuilder builder(ctx);
    builder.VoicePackage(spec);
    KD::KbListNode* list = builder.Take();
    lingwrite::PilLingTables tables;
    tables.tables[1] = table;
    tables.implIds[kPauseSlot] = 1;
    // The callback writes the bodies this tool has data for and returns false for the other nodes,
    // among them a corpus node whose first word is 0. The parts are captured by reference, so they
    // must stay alive during this call.
    const bool ok = testsupport::WriteVoicePil(ctx, list, dir + "mirt.pil", tables,
                                               [&](lingwrite::PilWriter& w, const KD::KbListNode* n) {
        switch (n->type) {
            case KD::KBType::KBTypeCorpus:
                if (n->words[0] == 0) return false;
                WriteCorpusDescr(w, parts.corpus.descr);
                return true;
            case KD::KBType::KBTypeSymUnits: WriteSymUnits(w, parts.corpus.elements); return true;
            case KD::KBType::KBTypeAcUnits: WriteAcUnits(w, parts.corpus.units); return true;
            case KD::KBType::KBTypeUSelParams: WriteUSelParams(w, parts.uselParams); return true;
            default: return false;
        }
    });
    // Take handed the list over to this function, so it is disposed of here whether or not the
    // write succeeded.
    MIRTPIL::DisposeKbList(ctx, list);
    std::ofstream config(dir + "mirtconfig.txt", std::ios::binary);
    config << "cfg 'kal' (\n MIRTMAINFILE = 'mirt.pil'\n)\n";
    // The flush brings out write errors that buffering would hide; a config file that could not be
    // opened fails here too.
    return ok && static_cast<bool>(config.flush());
}

// The diphone that serves the pair x-y.
std::string Diphone(const std::map<std::string, int32_t>& index, const std::string& x, const std::string& y) {
    const std::string plain = x + "-" + y;
    // The exact pair wins, then "ax" for a missing "er", then the cluster form: hh and y without
    // "hh-y" give "hh_-_y". An empty result means that nothing serves the pair.
    if (index.count(plain) != 0) return plain;
    if (y == "er" && index.count(x + "-ax") != 0) return x + "-ax";
    if (index.count(x + "_-_" + y) != 0) return x + "_-_" + y;
    return "";
}

// The item text: each inner phone's left half from the diphone before it and its right half
// from the diphone after it, pauses at both ends.
bool ItemText(const std::map<std::string, int32_t>& index, const std::vector<std::string>& phones, std::string& text) {
    std::ostringstream s;
    s << "ITEM(SIGSYN(SYNSTART(" << voicebuild::kKalSampleRate << ",FALSE),SYNSIL(200)";
    // The end pauses are skipped because they have a neighbour on one side only. For "pau k r pau"
    // the loop runs for k (pau-k and k-r) and r (k-r and r-pau), so k-r serves twice, once for
    // each of its halves.
    for (std::size_t i = 1; i + 1 < phones.size(); ++i) {
        const std::string before = Diphone(index, phones[i - 1], phones[i]);
        const std::string after = Diphone(index, phones[i], phones[i + 1]);
        if (before.empty() || after.empty()) {
            std::fprintf(stderr, "kal_speech: no diphone for %s-%s or %s-%s\n", phones[i - 1].c_str(),
                         phones[i].c_str(), phones[i].c_str(), phones[i + 1].c_str());
            return false;
        }
        // The phone is the second of the diphone before it and the first of the one after it,
        // hence RightElement for its left half and LeftElement for its right half. A diphone's two
        // elements have adjacent numbers, such as 4 and 5 for the one at index 1, so left - 1 and
        // right + 1 name the other half of the same diphone as the recorded neighbour; -1 stands
        // on the side without one.
        const int32_t left = voicebuild::RightElement(index.at(before));
        const int32_t right = voicebuild::LeftElement(index.at(after));
        std::string joins(",");
        joins += std::to_string(kJoinMs);
        s << ",SYNPPS('" << phones[i] << "',80)";
        s << ",SYNUSEL(" << left << ",1," << left - 1 << ",-1,-1,0,0,100" << joins << joins << joins << joins << ",0,1)";
        s << ",SYNUSEL(" << right << ",2,-1," << right + 1 << ",-1,0,0,100" << joins << joins << joins << joins
          << ",0,1)";
    }
    s << ",SYNSIL(300),SYNFIN))\n";
    text = s.str();
    return true;
}

// Filled by TakeSamples while Synthesise runs and read by main afterwards; the callback does not
// use its user pointer, so the samples gather here.
std::vector<int16_t> gSamples;

// Appends a copy of each block, so the output may arrive in any number of calls.
void TakeSamples(MIRT_Engine, MIRT_Channel, const int16_t* samples, int32_t n, void*) {
    gSamples.insert(gSamples.end(), samples, samples + n);
}

bool Synthesise(const std::string& dir, const std::string& itemFile) {
    MIRT_System system = nullptr;
    MIRT_Lingware lingware = nullptr;
    MIRT_Engine engine = nullptr;
    MIRT_Channel channel = nullptr;
    // Each call needs the handle made before it, and the chain stops at the first failure. The
    // output callback has to be set before the item file is spoken, or no samples would reach
    // gSamples.
    const bool ok = MIRT_Initialize(dir.c_str(), &system) == MIRT_OK &&
                    MIRT_LoadLingware(system, dir.c_str(), "", &lingware) == MIRT_OK &&
                    MIRT_NewEngine(system, nullptr, &engine) == MIRT_OK &&
                    MIRT_NewChannel(engine, nullptr, &channel, nullptr) == MIRT_OK &&
                    MIRT_SetOutputCallbacks(engine, channel, &TakeSamples, nullptr, nullptr, nullptr) == MIRT_OK &&
                    MIRT_SynthItemFile(engine, channel, itemFile.c_str()) == MIRT_OK;
    // A failure before MIRT_NewChannel leaves the channel null, with nothing to close; an open one
    // is closed before the system it belongs to is terminated.
    if (channel != nullptr) MIRT_CloseChannel(engine, &channel);
    MIRT_Terminate(&system);
    return ok;
}

// Lowest byte first, as WAV needs on any host: 16000 (0x3E80) in 4 bytes becomes 80 3E 00 00.
void PutLe(std::ofstream& o, uint32_t v, int32_t bytes) {
    for (int32_t k = 0; k < bytes; ++k) o.put(static_cast<char>(v >> (8 * k)));
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
    std::ofstream o(path, std::ios::binary);
    const auto data = static_cast<uint32_t>(2 * samples.size());
    o << "RIFF";
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of
    // data chunk header, then the samples.
    PutLe(o, 36 + data, 4);
    o << "WAVEfmt ";
    // Format chunk as value and width: size 16, PCM, one channel, 16000 Hz, 32000 bytes per second
    // (16000 x 2), 2 bytes per sample frame, 16 bits. The rate is a literal and has to agree with
    // kKalSampleRate, at which the item is synthesised.
    for (const auto& [v, n] : {std::pair<uint32_t, int32_t>{16, 4}, {1, 2}, {1, 2}, {16000, 4}, {32000, 4}, {2, 2}, {16, 2}}) {
        PutLe(o, v, n);
    }
    o << "data";
    PutLe(o, data, 4);
    for (int16_t s : samples) PutLe(o, static_cast<uint16_t>(s), 2);
    return static_cast<bool>(o.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <kal_diphone folder> <work folder/> \"<phones>\" <out.wav>\n", argv[0]);
        return 2;
    }
    const std::string kal = argv[1];
    // File names are appended directly, so the argument must end with a slash.
    const std::string dir = argv[2];
    const voicebuild::KalSources sources{kal + "/group/kallpc16k.group", kal + "/festvox/kaldurtreeZ.scm"};
    std::vector<std::string> phones;
    std::istringstream words(argv[3]);
    for (std::string p; words >> p;) phones.push_back(p);
    // Three phones guarantee at least one inner phone, and the pauses give every inner phone a
    // neighbour on both sides, which ItemText relies on.
    if (phones.size() < 3 || phones.front() != "pau" || phones.back() != "pau") {
        std::fprintf(stderr, "kal_speech: the phones must start and end with pau\n");
        return 2;
    }

    const std::vector<std::string> table = PhoneTable();
    voicebuild::PhoneSymbols symbols;
    symbols.noPhone = 2;  // the alphabet symbol: no phone
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Symbols in braces get no phone id but still take up a position, so the first phone after
        // them has id 4.
        if (table[i].front() != '{') symbols.ids[table[i]] = static_cast<int16_t>(i + 1);
    }
    voicebuild::GroupFile group;
    std::string error;
    if (!voicebuild::ReadGroupFileAt(sources.groupFile, group, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::map<std::string, int32_t> index;
    // Positions count every diphone of the file, including those the corpus build skips, because
    // element numbers follow the file position and leave gaps for skipped ones. If a name occurs
    // twice, the later entry wins.
    for (std::size_t k = 0; k < group.diphones.size(); ++k) index[group.diphones[k].name] = static_cast<int32_t>(k);
    // BuildKalVoiceParts reads the group file again, so this copy is released first.
    group = voicebuild::GroupFile{};

    voicebuild::KalVoiceParts parts;
    const bool written = lingwrite::WriteInOwnInstance("kal_speech", [&](InstanceContext* ctx) {
        return voicebuild::BuildKalVoiceParts(ctx, sources, symbols, {}, dir + "kal.sig", parts, error) &&
               WriteVoice(ctx, parts, table, dir);
    });
    if (!written) {
        std::fprintf(stderr, "kal_speech: the voice could not be written %s\n", error.c_str());
        return 1;
    }
    std::string item;
    if (!ItemText(index, phones, item)) return 1;
    // The temporary stream closes at the end of this statement, so the item file is complete on
    // disk before the engine opens it.
    std::ofstream(dir + "speech.isu", std::ios::binary) << item;
    // Success without any samples counts as a failure too, so no empty WAV file is written.
    if (!Synthesise(dir, dir + "speech.isu") || gSamples.empty()) {
        std::fprintf(stderr, "kal_speech: synthesis failed\n");
        return 1;
    }
    return WriteWav(argv[4], gSamples) ? 0 : 1;
}
