/*
 * Runs the preprocessing search on its own, without an engine or stages around it. Networks,
 * lexicons and categories are first gathered in a voice's knowledge; Start then makes the voice
 * instance and the preprocessing channel, and the token methods need that channel. Tokens live in
 * the channel's input list and are also entered in its token table, which must follow the list in
 * order. Run searches from the front of the table, Consume removes what was matched, and Feed and
 * Finish repeat the two as tokens arrive and at the end.
 */
#include "tests/support/PreprocRig.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/MIRTData.h"
#include "engine/MIRTHooks.h"
#include "linguistic/MIRTPreproc.h"
#include "linguistic/MIRTPreprocSearch.h"
#include "runtime/MIRTMem.h"
#include "resources/MIRTUserKnowlNet.h"
#include "runtime/MIRTOS.h"
#include "tools/lingwrite/LexiconBuilder.h"
#include "tools/lingwrite/MemName.h"
#include "tests/support/RuleLingwareBuilder.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;
namespace {

namespace KD = MIRTKnowlDef;
using MIRTData::SimpleTokenType;
using MIRTMem::MemKind;

MIRTLex::Lexicon* Build(InstanceContext* ctx, const PreprocRig::Words& words) {
    std::vector<LexWord> entries;
    // Words differ only in spelling and category; the other two fields are the same throughout.
    for (const auto& [word, category] : words) entries.push_back({word, category, 1, ""});
    return BuildLexicon(ctx, entries);
}

}  // namespace

PreprocRig::PreprocRig(InstanceContext* ctx)
    : ctx_(ctx),
      voiceKnowledge_(std::make_unique<KD::VoiceKnowledge>()),
      knowledge_(std::make_unique<MIRTResources::LwKnowledge>()) {
    MIRTPreproc::Init(ctx);
    MIRTUserKnowl::Init(ctx);
    MIRTHooks::Init(ctx);  // voice instances ask it for corpus calls
    knowledge_->voice = voiceKnowledge_.get();
    lingware_ = BuildRuleLingware(ctx, StandardGraphemes(), MemKind::dynamic);
    // Set after the assignment above, which replaces the whole record. Compiling and the voice
    // instance thus see the same voice knowledge.
    lingware_.voice = voiceKnowledge_.get();
}

PreprocRig::~PreprocRig() {
    // The channel uses the voice and the voice uses the knowledge, so they go in that order,
    // before the lexicons and networks.
    MIRTPreproc::DisposePreprocChannel(ctx_, &channel_);
    MIRTData::DisposeVoiceInstance(ctx_, voice_);
    for (MIRTLex::Lexicon*& lex : knowledge_->userFullLex) MIRTLex::DisposeLexicon(ctx_, lex);
    for (int32_t i = 0; i < voiceKnowledge_->fullformLexCount; ++i) {
        MIRTLex::DisposeLexicon(ctx_, voiceKnowledge_->fullformLex[i]);
    }
    // Frees the networks made by Compile. A network from elsewhere that was passed to
    // SetOwnNetwork or AddUserNetwork stays the caller's.
    for (KD::PreprocKnowledge*& k : compiled_) MIRTUserKnowl::DisposePreprocKnowledge(ctx_, k);
}

void PreprocRig::AddCategory(const std::string& name, int16_t value) {
    KD::VoiceKnowledge& v = *voiceKnowledge_;
    // The index is the old count, so names, values and flags of one category share a position.
    const int32_t i = v.userLexCatCount++;
    std::strncpy(v.userLexCatName[i], name.c_str(), KD::kUserLexCatLen);
    v.userLexCatValue[i] = value;
    v.userLexCatFlag[i] = 0;
}

KD::PreprocKnowledge* PreprocRig::Compile(const std::string& text, bool system) {
    std::string bytes = text;
    auto length = static_cast<uint32_t>(bytes.size());
    // MemName receives the addresses of the buffer and the length, so both locals must stay in
    // scope until the load is over.
    const std::string name = MemName(bytes.data(), &length, bytes.size());
    KD::PreprocKnowledge* k = nullptr;
    bool ok = false;
    m2_defs::RunExport(ctx_, "Compile", [&](InstanceContext* c) {
        MIRTUserKnowl::LoadPreprocNetwork(c, "", name, "words", system, MemKind::dynamic, lingware_, k, ok,
                                          ModFiles::NameOrigin::Host);
    });
    // A network that came back despite a failed load is kept for disposal as well, while the
    // caller gets null.
    if (k != nullptr) compiled_.push_back(k);
    return ok ? k : nullptr;
}

void PreprocRig::SetOwnNetwork(const KD::PreprocKnowledge* network) {
    voiceKnowledge_->preprocNet = const_cast<KD::PreprocKnowledge*>(network);
}

void PreprocRig::AddUserNetwork(const KD::PreprocKnowledge* network) {
    knowledge_->userPreproc[userNetworks_++] = const_cast<KD::PreprocKnowledge*>(network);
}

void PreprocRig::AddUserLexicon(const Words& words) {
    knowledge_->userFullLex[userLexicons_++] = Build(ctx_, words);
}

void PreprocRig::AddOwnLexicon(const Words& words) {
    KD::VoiceKnowledge& v = *voiceKnowledge_;
    v.fullformLex[v.fullformLexCount++] = Build(ctx_, words);
}

MIRTData::VoiceInstance* PreprocRig::Voice() {
    // Made on the first call and reused afterwards, from the knowledge gathered here.
    if (voice_ == nullptr) MIRTData::NewVoiceInstance(ctx_, knowledge_.get(), voice_);
    return voice_;
}

MIRTPreproc::PreprocChannel& PreprocRig::Start(const std::string& context) {
    channel_.voice = Voice();
    channel_.defaultVoice = voice_;
    MIRTData::ContextNode* node = nullptr;
    // The contexts are read through the voice, so without a voice the context stays null.
    if (voice_ != nullptr) MIRTData::FindContext(ctx_, voice_->contexts, context, node);
    channel_.preprocContext = node;
    // Voice and context are filled in before the preprocessing record is created for the channel.
    MIRTPreproc::NewPreprocChannel(ctx_, &channel_);
    return Record();
}

MIRTData::Item* PreprocRig::Token(SimpleTokenType type, const std::string& text, int32_t subType, int32_t value) {
    MIRTData::Item* item = nullptr;
    MIRTData::NewItem(ctx_, MemKind::dynamic, item);
    item->kind = MIRTData::ItemKind::STOK;
    MIRTMem::Select(ctx_, MemKind::dynamic);
    MIRTMem::Allocate(ctx_, item->data.stok, sizeof(MIRTData::SimpleTokenRec));
    *item->data.stok = MIRTData::SimpleTokenRec{type, subType, {}, value};
    // Longer text is cut to kTokenTextLen bytes; after shorter text the field keeps the zeros set
    // above.
    std::memcpy(item->data.stok->text, text.data(), std::min<std::size_t>(text.size(), MIRTData::kTokenTextLen));
    MIRTPreproc::PreprocChannel& pc = Record();
    MIRTData::AppendItem(ctx_, pc.inHead, pc.inTail, item);
    // Entered right after being appended to the list, so list and table keep the same order.
    MIRTPreproc::AddTokenEntry(ctx_, pc, item);
    return item;
}

void PreprocRig::Text(const std::string& text) {
    // Bytes from 0x80 up count as letters, which keeps the bytes of a multibyte UTF-8 character in
    // one token.
    auto kind = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u) || u >= 0x80) return SimpleTokenType::STLETTER;
        if (std::isdigit(u)) return SimpleTokenType::STDIGIT;
        if (c == ' ' || c == '\n') return SimpleTokenType::STSPACE;
        return SimpleTokenType::STCHAR;
    };
    for (std::size_t i = 0; i < text.size();) {
        const SimpleTokenType type = kind(text[i]);
        // Letters, digits and spaces are gathered into runs, while other characters stand alone:
        // "ab 12--" gives "ab", a space, "12" with value 12, and two tokens "-".
        std::size_t j = i + 1;
        while (type != SimpleTokenType::STCHAR && j < text.size() && kind(text[j]) == type) ++j;
        const std::string token = text.substr(i, j - i);
        // A digit run has to fit an int, because std::stoi throws beyond that range.
        Token(type, token, 0, type == SimpleTokenType::STDIGIT ? std::stoi(token) : 0);
        i = j;
    }
}

int32_t PreprocRig::Run(bool flush) {
    MIRTPreproc::PreprocChannel& pc = Record();
    do {
        // One call may do only part of the search, so it is repeated until the state is neither
        // idle nor running. The result is then found, waiting or another final state.
        MIRTPreproc::SearchStep(ctx_, pc, flush);
    } while (pc.searchState == MIRTPreproc::kSearchIdle || pc.searchState == MIRTPreproc::kSearchRunning);
    return pc.searchState;
}

void PreprocRig::Clear() {
    MIRTPreproc::PreprocChannel& pc = Record();
    while (pc.inHead != nullptr) {
        MIRTData::Item* item = pc.inHead;
        pc.inHead = item->next;
        MIRTData::DisposeItem(ctx_, item);
    }
    pc.inTail = nullptr;
    // The table entries were made from the items just disposed, so they are dropped with them.
    pc.tokenCount = 0;
    pc.searchState = MIRTPreproc::kSearchIdle;
}

int32_t PreprocRig::Consume() {
    MIRTPreproc::PreprocChannel& pc = Record();
    // A found reading takes the tokens its path covers, anything else takes one. The minimum of 1
    // guarantees progress, which the loops in Feed and Finish rely on to end.
    const int32_t n = pc.searchState == MIRTPreproc::kSearchFound ? std::max(BestTokens(), 1) : 1;
    for (int32_t i = 0; i < n && pc.inHead != nullptr; ++i) {
        MIRTData::Item* item = pc.inHead;
        pc.inHead = item->next;
        MIRTData::DisposeItem(ctx_, item);
    }
    if (pc.inHead == nullptr) pc.inTail = nullptr;
    // Token numbers count from the head of the list, so the table is rebuilt from what is left.
    // With five items and a path ending at token 2, three go and the last two are entered again
    // from the front.
    pc.tokenCount = 0;
    for (MIRTData::Item* item = pc.inHead; item != nullptr; item = item->next) {
        MIRTPreproc::AddTokenEntry(ctx_, pc, item);
    }
    pc.searchState = MIRTPreproc::kSearchIdle;
    return n;
}

int32_t PreprocRig::Feed(SimpleTokenType type, const std::string& text, int32_t value, int32_t subType) {
    Token(type, text, subType, value);
    int32_t readings = 0;
    MIRTPreproc::PreprocChannel& pc = Record();
    while (pc.tokenCount > 0) {
        // A full table is searched with flush, since it cannot take more tokens. Otherwise a
        // waiting search ends the loop and its tokens stay for the next call.
        const bool full = pc.tokenCount >= MIRTPreproc::kMaxTokens;
        if (Run(full) == MIRTPreproc::kSearchWaiting) break;
        // Adds to the count when a reading was found; without one, Consume drops a single token
        // and the search starts again behind it.
        readings += pc.searchState == MIRTPreproc::kSearchFound ? 1 : 0;
        Consume();
    }
    return readings;
}

int32_t PreprocRig::Finish() {
    int32_t readings = 0;
    MIRTPreproc::PreprocChannel& pc = Record();
    while (pc.tokenCount > 0) {
        // Flush is set throughout, as no further token will follow, and the loop goes on until the
        // table is empty.
        readings += Run(true) == MIRTPreproc::kSearchFound ? 1 : 0;
        Consume();
    }
    return readings;
}

int32_t PreprocRig::BestTokens() const {
    const MIRTPreproc::Path& best = *MIRTPreproc::GetPreprocChannel(&channel_)->best;
    int32_t n = 0;
    // Path elements are numbered from 1 to length, but tokens from 0, hence the added 1: elements
    // on tokens 0, 0 and 2 give 3, and an empty path gives 0.
    for (int32_t i = 1; i <= best.length; ++i) n = std::max<int32_t>(n, best.elements[i].token + 1);
    return n;
}

int32_t PreprocRig::BestCost() const { return MIRTPreproc::GetPreprocChannel(&channel_)->best->cost; }

std::vector<std::string> PreprocRig::BestProductions() const {
    const MIRTPreproc::Path& best = *MIRTPreproc::GetPreprocChannel(&channel_)->best;
    std::vector<std::string> names;
    for (int32_t i = 1; i <= best.length; ++i) {
        const MIRTPreproc::PathElement& e = best.elements[i];
        // Elements whose name index is 0 are left out. The name is looked up in the element's own
        // network because the index counts within that network's pool, and one path can hold
        // elements of several networks.
        if (e.productionName != 0) names.emplace_back(MIRTPreproc::PoolString(*e.network, e.productionName));
    }
    return names;
}

}  // namespace mirt::testsupport
