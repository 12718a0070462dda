/*
 * Holds the keyword table of item text and manages the lifetime of item outputs. Init fills the
 * table in the instance's module variables; the two constant arrays map item and command kinds to
 * keyword numbers and are searched backwards for the opposite direction. An output descriptor is
 * made on first use, then reused: the old files are flushed and closed before the descriptor takes
 * its new role. Text still pending in a descriptor reaches its file only through FlushPending, so
 * closing goes through CloseFiles, which calls it first.
 */
#include "engine/MIRTItemIO.h"

#include <cstdio>
#include <cstring>

#include "engine/MIRTBinItemIO.h"
#include "engine/MIRTData.h"
#include "engine/MIRTItemIOVars.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "lingware/MIRTVersion.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTItemIO {

namespace {

struct Named {
    int32_t entry;
    std::string_view text;
};

// Entries 10, 11, 12 and 23 are left out and so keep the SYM spelling given by InitItemKeywords.
// Each text must stay shorter than kKeywordLen, since the copy there does not check its length.
constexpr Named kNamed[] = {
    {0, "FIRST"}, {1, "NONE"}, {2, "TRUE"}, {3, "FALSE"}, {4, "NIL"}, {5, "EOF"}, {6, "("}, {7, ")"},
    {8, ","}, {9, "'"}, {13, "ITEM"}, {14, "DATA"}, {15, "VERS"}, {16, "CHAR"}, {17, "STOK"}, {18, "TOK"},
    {19, "READ"}, {20, "PUNCT"}, {21, "TREE"}, {22, "PHON"}, {24, "SCUNITS"}, {25, "NUMPERSCOPE"},
    {26, "USELELIST"}, {27, "SIL"}, {28, "FINISH"}, {29, "RESETMARKUP"}, {30, "CMD"}, {31, "SIGSYN"},
    {32, "MARKER"}, {33, "COMMENT"}, {34, "SPEED"}, {35, "PITCH"}, {36, "VOLUME"}, {37, "SIGSPEED"},
    {38, "SIGPITCH"}, {39, "FOJITTER"}, {40, "RESAMPLING"}, {41, "ECHO"}, {42, "VOICE"}, {43, "CONTEXT"},
    {44, "PROSODYCONTEXT"}, {45, "MARKUP"}, {46, "SYMBSIL"}, {47, "PROSDOMAIN"}, {48, "PHOWORDSSTART"},
    {49, "PHOWORDSEND"}, {50, "PHOWORDSXSAMPA"}, {51, "PLAY"}, {52, "IGNSIGSTART"}, {53, "IGNSIGEND"},
    {54, "OUTFILESTART"}, {55, "OUTFILEEND"}, {56, "IGNORESTART"}, {57, "IGNOREEND"}, {58, "SPELLSTART"},
    {59, "SPELLEND"}, {60, "PHNSTARTPOS"}, {61, "AUDIOEDIT"}, {62, "INPUTLANGUAGE"}, {63, "SYNSTART"},
    {64, "SYNFIN"}, {65, "SYNUSEL"}, {66, "SYNSIL"}, {67, "SYNPPS"}, {68, "SYNSSL"}, {69, "STSPACE"},
    {70, "STLETTERV"}, {71, "STLETTER"}, {72, "STDIGIT"}, {73, "STSEQ"}, {74, "STCHAR"}, {75, "STBEGIN"},
    {76, "STEND"}, {77, "UNDEF"}, {78, "BOUNDNIL"}, {79, "BOUNDSYLL"}, {80, "BOUNDWORD"}, {81, "BOUNDPHRASE"},
    {82, "PHRANIL"}, {83, "PHRAP"}, {84, "PHRAT"}, {85, "PHRAS"}, {86, "PHRAY"}, {87, "PHRAW"}, {88, "PHRAAI"},
    {89, "PHRAAM"}, {90, "PHRAAF"}, {91, "PHRAE"}, {92, "FT"}, {93, "LAST"},
};

// Item kinds 0 to 13 and their keywords.
constexpr int32_t kItemKeywords[MIRTData::kItemKindCount] = {
    kwCHAR, kwSTOK, kwTOK, kwREAD, kwPUNCT, kwTREE, kwPHON, kwSIGSYN, kwSCUNITS, kwDATA, kwSIL, kwCMD,
    kwRESETMARKUP, kwFINISH,
};

// Command kinds 0 to 33 and their keywords (the mapping is not an offset).
constexpr int32_t kCommandKeywords[MIRTData::kCommandKindCount] = {
    kwMARKER, kwCOMMENT, kwSPEED, kwPITCH, kwVOLUME, kwSIGSPEED, kwSIGPITCH, kwFOJITTER, kwECHO, kwRESAMPLING,
    kwVOICE, kwCONTEXT, kwPROSODYCONTEXT, kwPROSDOMAIN, kwMARKUP, kwSIL, kwSYMBSIL, kwPUNCT, kwPHON,
    kwPHOWORDSSTART, kwPHOWORDSEND, kwPHOWORDSXSAMPA, kwPLAY, kwIGNSIGSTART, kwIGNSIGEND, kwOUTFILESTART,
    kwOUTFILEEND, kwIGNORESTART, kwIGNOREEND, kwSPELLSTART, kwSPELLEND, kwPHNSTARTPOS, kwAUDIOEDIT,
    kwINPUTLANGUAGE,
};

// The position in the table is the kind, so reordering a table renumbers its kinds. The search is
// linear and yields the first match, or -1 when the keyword is not in this table.
template <std::size_t N>
constexpr int32_t Reverse(const int32_t (&table)[N], int32_t keyword) {
    for (std::size_t k = 0; k < N; ++k) {
        if (table[k] == keyword) return static_cast<int32_t>(k);
    }
    return -1;
}

// Pins the one swapped pair: kinds 8 and 9 are ECHO and RESAMPLING, while their keyword numbers
// run the other way, 41 and 40.
static_assert(Reverse(kCommandKeywords, kwECHO) == 8 && Reverse(kCommandKeywords, kwRESAMPLING) == 9);
static_assert(Reverse(kItemKeywords, kwDATA) == 9 && Reverse(kItemKeywords, kwSIGSYN) == 7);

// Entries the reader never recognises: the codes of strings and numbers, the unused entry and the last.
constexpr bool NeverRecognised(int32_t k) {
    // A word spelled SYM10 or SYM23 would otherwise match the placeholder text of its entry.
    return k == kwString || k == kwInteger || k == kwReal || k == kwUnused23 || k > kLastRecognised;
}

// Every entry first gets a placeholder such as SYM13, then the named ones are overwritten. The
// clearing in between matters when the new text is shorter: ITEM copied straight over SYM13 would
// read ITEM3.
void InitItemKeywords(InstanceContext* ctx) {
    Vars& v = ModVars(ctx);
    for (int32_t k = 0; k < kKeywordCount; ++k) std::snprintf(v.keywords[k], kKeywordLen, "SYM%d", k);
    for (const Named& n : kNamed) {
        std::memset(v.keywords[n.entry], 0, kKeywordLen);
        std::memcpy(v.keywords[n.entry], n.text.data(), n.text.size());
    }
}

}  // namespace

int32_t ItemKindKeyword(int32_t kind) {
    return kind >= 0 && kind < MIRTData::kItemKindCount ? kItemKeywords[kind] : -1;
}

// A keyword can name both an item kind and a command kind: SIL is item kind 10 and command kind
// 15, so the caller must pick the lookup by context.
int32_t KeywordItemKind(int32_t keyword) { return Reverse(kItemKeywords, keyword); }

int32_t CommandKindKeyword(int32_t kind) {
    return kind >= 0 && kind < MIRTData::kCommandKindCount ? kCommandKeywords[kind] : -1;
}

int32_t KeywordCommandKind(int32_t keyword) { return Reverse(kCommandKeywords, keyword); }

std::string_view KeywordText(InstanceContext* ctx, int32_t keyword) {
    if (keyword < 0 || keyword >= kKeywordCount) return {};
    return View(ModVars(ctx).keywords[keyword], kKeywordLen);
}

// Compares the word with each recognisable entry in ascending order; the number returned is also
// the symbol code used by the reader.
int32_t FindKeyword(InstanceContext* ctx, std::string_view word) {
    const Vars& v = ModVars(ctx);
    for (int32_t k = 0; k <= kLastRecognised; ++k) {
        if (!NeverRecognised(k) && View(v.keywords[k], kKeywordLen) == word) return k;
    }
    return -1;
}

void SetCorpusHooks(InstanceContext* ctx, const CorpusHooks& hooks) { ModVars(ctx).corpus = hooks; }

void SetBinaryItemWriter(InstanceContext* ctx, BinaryItemWriter writer) { ModVars(ctx).binaryWriter = writer; }

void Init(InstanceContext* ctx) {
    // Registration comes first because InitItemKeywords writes into this module's variables. When
    // it returns false, nothing below runs.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTItemIO)) return;
    MIRTSymTab::Init(ctx);
    MIRTData::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTMem::Init(ctx);
    MIRTKnowl::Init(ctx);
    MIRTLex::Init(ctx);
    MIRTKnowlDef::Init(ctx);
    MIRTBinFiles::Init(ctx);
    MIRTVersion::Init(ctx);
    InitItemKeywords(ctx);
    // The binary item writer and reader install themselves into this module.
    MIRTBinItemIO::Init(ctx);
    m2_defs::PrepTermination(ctx, ModuleName(ModuleId::MIRTItemIO), &m2_defs::EmptyTermination);
}

// --- item outputs ------------------------------------------------------------------

void FlushPending(InstanceContext* ctx, ItemOutputDescr& d) {
    // Without an open text file the collected bytes are dropped, because the count is reset either
    // way.
    if (d.pendingCount > 0 && d.textFile != nullptr) {
        MIRTOS::WriteTextString(ctx, d.textFile, std::string_view(d.pending, static_cast<std::size_t>(d.pendingCount)));
    }
    d.pendingCount = 0;
}

namespace {

// The memory kind is selected right before the allocation, and FreeDescr selects the same kind and
// passes the same size. A new descriptor has kind none and no files.
ItemOutputDescr* NewDescr(InstanceContext* ctx) {
    void* p = nullptr;
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Allocate(ctx, p, sizeof(ItemOutputDescr));
    std::memset(p, 0, sizeof(ItemOutputDescr));
    return new (p) ItemOutputDescr{};
}

void FreeDescr(InstanceContext* ctx, ItemOutputDescr*& d) {
    MIRTMem::Select(ctx, MIRTMem::MemKind::dynamic);
    MIRTMem::Deallocate(ctx, d, sizeof(ItemOutputDescr));
    d = nullptr;
}

// Pending text has to go out before the text file is closed. The callers overwrite or free the
// descriptor straight afterwards, so its file pointers are not used again.
void CloseFiles(InstanceContext* ctx, ItemOutputDescr& d) {
    FlushPending(ctx, d);
    if (d.textFile != nullptr) MIRTOS::CloseTextFile(ctx, d.textFile);
    if (d.binFile != nullptr) MIRTBinFiles::Close(ctx, d.binFile);
}

// Makes d when it is nullptr and gives it the kind, level 0 and the follow flag.
bool Reset(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d, OutputKind kind, bool follows) {
    // A null channel leaves d exactly as it was, with its files still open.
    if (channel == nullptr) return false;
    if (d == nullptr) d = NewDescr(ctx);
    CloseFiles(ctx, *d);
    *d = ItemOutputDescr{};
    d->kind = kind;
    d->follows = follows;
    return true;
}

}  // namespace

void NewNoItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d, bool follows, bool& ok) {
    ok = Reset(ctx, channel, d, OutputKind::none, follows);
}

void NewConsoleItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d, bool follows,
                          bool& ok) {
    ok = Reset(ctx, channel, d, OutputKind::console, follows);
}

// The procedure and its words are stored after Reset, which clears the whole descriptor. The words
// are copied, so the caller's array need not outlive the call.
void NewProcItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d, ItemTextProc proc,
                       const uintptr_t (&words)[kUserWords], bool follows, bool& ok) {
    ok = Reset(ctx, channel, d, OutputKind::procedure, follows);
    if (!ok) return;
    d->proc = proc;
    for (int32_t k = 0; k < kUserWords; ++k) d->words[k] = words[k];
}

// Builds the new output in a separate descriptor and touches d only once the opening has
// succeeded; that is what keeps the old output usable after a failure.
void OpenItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d, std::string_view name,
                    bool binary, bool follows, bool& opened, ModFiles::NameOrigin origin) {
    opened = false;
    if (channel == nullptr) return;
    // Cuts the name at its first NUL. Without one, find gives npos and the whole name is kept, so
    // a name starting with NUL counts as empty and selects the console.
    name = name.substr(0, name.find('\0'));
    int32_t level = 0;
    // A name refused here returns before anything is allocated and without the message written
    // further down. The level itself is not used afterwards.
    if (!name.empty() && !MIRTKnowl::ItemFileLevel(ctx, name, level)) return;
    ItemOutputDescr* fresh = NewDescr(ctx);
    if (name.empty()) {
        fresh->kind = OutputKind::console;
        opened = true;
    } else if (!binary) {
        fresh->kind = OutputKind::textFile;
        MIRTOS::OpenTextWrite(ctx, fresh->textFile, name, ModUnicode::TextEncoding::UTF8NOBOM, origin);
        opened = MIRTOS::TextFileDone(ctx) && fresh->textFile != nullptr;
    } else {
        fresh->kind = OutputKind::binaryFile;
        MIRTBinFiles::HeaderTable fields;
        MIRTBinFiles::ClearHeaderFields(ctx, fields);
        MIRTBinFiles::SetDefaultHeaderFields(ctx, "ITEM", fields, MIRTBinFiles::kCheckEqual);
        int32_t dataOffset = 0;
        MIRTBinFiles::CreateBinFile(ctx, fresh->binFile, name, fields, MIRTBinFiles::kLzwCompression, dataOffset,
                                    origin);
        opened = fresh->binFile != nullptr;
    }
    // The half-made descriptor may already hold a file, so it is closed before it is freed.
    if (!opened) {
        CloseFiles(ctx, *fresh);
        FreeDescr(ctx, fresh);
        MIRTOS::WriteMsg(ctx, "*** unknown file type; no output file generated\n");
        return;
    }
    fresh->follows = follows;
    // With no earlier descriptor, the new one is handed over as it is. Otherwise its contents are
    // copied into the existing one, so pointers the holder has to that descriptor stay valid.
    if (d == nullptr) {
        d = fresh;
        return;
    }
    CloseFiles(ctx, *d);
    *d = *fresh;
    // Frees only the record: the file pointers copied into d now belong to d, so CloseFiles must
    // not be called on fresh here.
    FreeDescr(ctx, fresh);
}

// Closing an output that is already nullptr does nothing, so a second call does no harm. With a
// null channel the descriptor is neither closed nor freed.
void CloseItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d) {
    if (channel == nullptr || d == nullptr) return;
    CloseFiles(ctx, *d);
    FreeDescr(ctx, d);
}

}  // namespace mirt::MIRTItemIO
