// MIRTUserKnowl: loading a rule file (a checking pass, a building pass and
// the compiler), the bookkeeping of used productions and substitutions, and
// the lookup of lexicon categories. Guards close the file, end the scan,
// free the model and release the working memory of the load also when a
// syntax error unwinds through it.
#include <algorithm>
#include <vector>

#include "lingware/MIRTSymTab.h"
#include "resources/MIRTUserKnowlRules.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUserKnowl {
namespace {

using MIRTMem::MemKind;

// The open rule file of one pass and the reports' use of its scanner state.
struct OpenRuleFile {
    InstanceContext* ctx;
    MIRTOS::TextFile* file = nullptr;
    bool scanning = false;
    ~OpenRuleFile() {
        // The scan ends before the file it reads is closed. The flag is set only once StartScan
        // has returned, so a file that failed to open never reaches EndScan.
        if (scanning) EndScan(ctx);
        if (file != nullptr) MIRTOS::CloseTextFile(ctx, file);
    }
};

// The working-memory mark of a load.
struct WorkingMark {
    InstanceContext* ctx;
    MIRTMem::MemState mark;
    explicit WorkingMark(InstanceContext* c) : ctx(c) { MIRTMem::GetMemState(ctx, MemKind::working, mark); }
    ~WorkingMark() {
        int32_t peak = 0;
        MIRTMem::ReleaseMark(ctx, MemKind::working, mark, peak);
    }
};

// The network models made by the passes of a load.
struct NetworkList {
    InstanceContext* ctx;
    PreprocNetwork* first = nullptr;
    ~NetworkList() {
        while (first != nullptr) {
            PreprocNetwork* n = first;
            // The link is read before the network is disposed of, since the record that holds it
            // goes away with the call.
            first = n->nextNetwork;
            DisposeNetwork(ctx, n);
        }
    }
};

bool HasContext(const PreprocNetwork* net, std::string_view name) {
    for (const NetContext* c = net->contexts; c != nullptr; c = c->next) {
        // A context without a name is passed over, because a string_view must not be built from a
        // null pointer.
        if (c->name != nullptr && std::string_view(c->name) == name) return true;
    }
    return false;
}

// The declaration a use refers to: the one found when the use was noted, or
// (for a production written later) the one of that name now.
ProductionDecl* Target(const RuleReader& r, const DeclUse* u) {
    // The lookup is repeated on each call and can still give nullptr while the name has no
    // declaration, so callers must accept a null target.
    return u->decl != nullptr ? u->decl : FindDeclaration(r.declarations, u->name);
}

}  // namespace

// Runs ReadPreprocNetwork as pass 0 and, if that opened the file and no error was reported, again
// as pass 1, then compiles the resulting model into knowledge. The declarations of pass 0 are
// handed to pass 1, which uses their counts to leave out unused productions. On failure ok is
// false, and knowledge stays null if compilation was not reached.
void LoadPreprocNetwork(InstanceContext* ctx, std::string_view pathList, std::string_view fileName,
                        std::string_view networkName, bool system, MemKind memKind, const RuleLingware& lingware,
                        MIRTKnowlDef::PreprocKnowledge*& knowledge, bool& ok, ModFiles::NameOrigin origin) {
    // Declared before the network list and so destroyed after it: the models are disposed of
    // before the working memory goes back to its mark.
    const WorkingMark mark(ctx);
    ok = false;
    knowledge = nullptr;
    NetworkList networks{ctx};
    ProductionDecl* declarations = nullptr;
    bool opened = false;
    ReadPreprocNetwork(ctx, 0, pathList, fileName, networkName, system, memKind, lingware, networks.first,
                       declarations, opened, origin);
    if (opened && !ErrorReported(ctx)) {
        ReadPreprocNetwork(ctx, 1, pathList, fileName, networkName, system, memKind, lingware, networks.first,
                           declarations, opened, origin);
        ok = opened && !ErrorReported(ctx);
    }
    WarnUnusedProduction(ctx, declarations);
    // Each pass puts its model at the head of the list, so the first one is that of pass 1
    // whenever that pass made one.
    if (ok && networks.first != nullptr) CompilePreprocNetwork(ctx, networks.first, memKind, knowledge);
    // A network that does not compile (a production never defined, indexes too large) is no success.
    if (knowledge == nullptr) ok = false;
}

void ReadPreprocNetwork(InstanceContext* ctx, int32_t pass, std::string_view pathList, std::string_view fileName,
                        std::string_view networkName, bool system, MemKind memKind, const RuleLingware& lingware,
                        PreprocNetwork*& networks, ProductionDecl*& declarations, bool& opened,
                        ModFiles::NameOrigin origin) {
    opened = false;
    OpenRuleFile open{ctx};
    MIRTOS::TextEncoding encoding{};
    MIRTOS::OpenTextReadInPath(ctx, open.file, pathList, fileName, encoding, origin);
    if (open.file == nullptr) {
        // Only a system file is reported here as not opened, and only in pass 0; for a user file
        // the caller sees just opened == false.
        if (system && pass == 0) {
            MIRTOS::WriteStr(ctx, "*** file '");
            MIRTOS::WriteStr(ctx, fileName);
            MIRTOS::Write3StrLn(ctx, "' path list '", pathList, "' not opened");
        }
        return;
    }
    opened = true;
    if (pass == 0) {
        if (system) {
            char fullName[kScanTextLen];
            MIRTOS::GetFileName(ctx, open.file->file, fullName, sizeof fullName);
            MIRTOS::Write3StrLn(ctx, "reading preprocessing network from file '", View(fullName, sizeof fullName),
                                "'");
        } else {
            MIRTOS::Write3StrLn(ctx, "loading user preproc '", fileName, "'");
        }
    }
    RuleReader r;
    r.pass = pass;
    r.memKind = memKind;
    r.system = system;
    r.lingware = &lingware;
    // In pass 1 this is the list left by pass 0, which SkipUnused consults; r.declarations is kept
    // apart from it and collects what the current pass declares.
    r.previous = declarations;
    bool whole = false;
    MIRTOS::AssignVal(ctx, networkName, r.networkName, sizeof r.networkName, whole);
    StartScan(ctx, r.scan, open.file);
    open.scanning = true;
    // Hands the results to the caller on every way out, a syntax error included, so that a
    // half-built model still reaches the list that frees it. It refers to r and must therefore be
    // declared after it.
    struct Handout {
        RuleReader& r;
        PreprocNetwork*& networks;
        ProductionDecl*& declarations;
        ~Handout() {
            if (r.network != nullptr) {
                r.network->nextNetwork = networks;
                networks = r.network;
            }
            declarations = r.declarations;
        }
    } handout{r, networks, declarations};
    // A user file that does not begin with NETWORK is read as a plain word list and needs no
    // DEFAULT context; a system file is always parsed as a network.
    if (!system && !IsIdentSym(r, "NETWORK")) {
        ParsePlainWordList(ctx, r);
    } else {
        ParseNetworkFile(ctx, r);
        if (r.network != nullptr && !HasContext(r.network, "DEFAULT")) {
            ParseError(ctx, "missing preprocessing default context 'DEFAULT'", "", "");
        }
    }
}

// --- use bookkeeping ------------------------------------------------------------

bool AddUse(RuleReader& r, ProductionDecl* decl) {
    // A declaration already carrying the number of this walk is refused, so it is counted once per
    // walk and circular references come to an end.
    if (decl == nullptr || decl->marking == r.markings) return false;
    decl->marking = r.markings;
    ++decl->useCount;
    return true;
}

// Counts a use of the named production and of everything reachable from it, using a stack instead
// of recursion. If A uses B and C, and B uses C, one call raises each of the three counts by 1: C
// is marked when A is expanded and refused when B is.
void MarkProductionUsed(InstanceContext* /*ctx*/, RuleReader& r, std::string_view name) {
    // A new walk number makes the marks of earlier walks stale without clearing them.
    ++r.markings;
    std::vector<ProductionDecl*> open;
    if (AddUse(r, FindDeclaration(r.declarations, name))) open.push_back(FindDeclaration(r.declarations, name));
    while (!open.empty()) {
        const ProductionDecl* d = open.back();
        open.pop_back();
        for (const DeclUse* u = d->uses; u != nullptr; u = u->next) {
            // A use with no declaration yet gives nullptr, which AddUse refuses.
            ProductionDecl* t = Target(r, u);
            if (AddUse(r, t)) open.push_back(t);
        }
    }
}

// Decides in pass 1 whether a declaration can be left out, from the use counts of pass 0. With X
// referring to Y and neither reached, X is skipped if no other declaration names it, but Y is kept
// because X names it.
bool SkipUnused(InstanceContext* ctx, RuleReader& r, std::string_view name) {
    if (r.pass != 1) return false;
    const ProductionDecl* d = FindDeclaration(r.previous, name);
    if (d == nullptr || d->useCount != 0) return false;
    // A substitution that a production refers to is kept, reached or not.
    for (const ProductionDecl* p = r.previous; p != nullptr; p = p->next) {
        // A reference to itself does not keep a production; two unused ones that refer to each
        // other are both kept.
        if (p == d) continue;
        for (const DeclUse* u = p->uses; u != nullptr; u = u->next) {
            if (std::string_view(u->name) == std::string_view(d->name)) return false;
        }
    }
    MIRTOS::Write3StrLn(ctx, "   production/substitution ", d->name, " is ignored as it is not used");
    return true;
}

void WarnUnusedProduction(InstanceContext* ctx, const ProductionDecl* declarations) {
    for (const ProductionDecl* d = declarations; d != nullptr; d = d->next) {
        if (d->useCount == 0) MIRTOS::Warning(ctx, 99, "preproc production/substitution '%s' is not used", d->name);
    }
}

// --- lexicon categories -----------------------------------------------------

void LookupPreprocLexCategory(InstanceContext* ctx, RuleReader& r, NetTerm* term, std::string_view name) {
    // Without a network under construction there is nothing to add the category to, and no warning
    // is given either.
    if (r.network == nullptr) return;
    int32_t category = -1;
    if (r.system) {
        const MIRTKnowlDef::LingTables* tables = r.lingware->tables;
        if (tables != nullptr && tables->symTab3 != nullptr) {
            category = MIRTSymTab::KnownSymId(ctx, tables->symTab3, name);
        }
    } else if (const MIRTKnowlDef::VoiceKnowledge* voice = r.lingware->voice; voice != nullptr) {
        // The clamp keeps the loop inside the name table even if the stored count is negative or
        // too large.
        const int32_t n = std::clamp<int32_t>(voice->userLexCatCount, 0, MIRTKnowlDef::kUserLexCats);
        for (int32_t i = 0; i < n; ++i) {
            if (View(voice->userLexCatName[i], MIRTKnowlDef::kUserLexCatLen) != name) continue;
            // The first entry with the name decides. If its flag is not 0, category stays -1,
            // later entries of the same name are not tried, and the name is reported as not found.
            if (voice->userLexCatFlag[i] == 0) category = voice->userLexCatValue[i];
            break;
        }
    }
    if (category == -1) {
        MIRTOS::Warning(ctx, 99, "preprocessing lexicon category '%s' not found", name);
        return;
    }
    AddLexCategory(ctx, r.network, term, static_cast<uint16_t>(category));
}

}  // namespace mirt::MIRTUserKnowl
