// MIRTUserKnowl: the configuration file. Named blocks of parameters that may
// include other blocks and nest; every block is also entered into a hash table
// by name. Parameter values may refer to other parameters as ${NAME}.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "resources/MIRTUserKnowl.h"
#include "resources/MIRTUserKnowlVars.h"
#include "runtime/MIRTDynArr.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTUserKnowl {

inline constexpr int32_t kBuckets = 1013;
inline constexpr int32_t kNameLen = 40;
inline constexpr int32_t kTypeLen = 10;
inline constexpr int32_t kValueLen = 2048;    // raw values and substitution results
inline constexpr int32_t kComplexLen = 1000;  // a value as written in the file
inline constexpr int32_t kMaxRuns = 10;
// Items a single query may examine; bounds the searches of files whose
// inclusions branch and join again many times over.
inline constexpr int64_t kQueryBudget = int64_t{1} << 22;

enum class ConfigItemKind : int32_t { Parameter = 0, Block = 1, Inclusion = 2 };

// One parameter, block or inclusion.
struct ConfigItem {
    ConfigItem* next = nullptr;  // next item of the same block
    ConfigItemKind kind = ConfigItemKind::Parameter;
    char name[kNameLen] = {};    // parameters upper-cased, blocks and inclusions lower-cased
    int32_t valuePos = 0;        // parameter: its value in the store
    bool visiting = false;       // block: a search or cycle test is inside it
    uint32_t tested = 0;         // block: the cycle test that last finished inside it
    ConfigItem* hashNext = nullptr;
    ConfigItem* parent = nullptr;  // block: the enclosing block (nullptr for the root)
    char type[kTypeLen] = {};      // block and inclusion, upper-cased
    ConfigItem* first = nullptr;   // block: its items
    ConfigItem* last = nullptr;
};

struct ConfigTable {
    ConfigItem* root = nullptr;
    ConfigItem* buckets[kBuckets] = {};
    MIRTDynArr::DynArr* store = nullptr;
    uint32_t cycleTests = 0;
};

namespace {

using MIRTMem::MemKind;

std::string_view NameOf(const ConfigItem* item) { return View(item->name, kNameLen); }

// --- records ------------------------------------------------------------------

template <class T>
T* NewRecord(InstanceContext* ctx) {
    void* p = nullptr;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Allocate(ctx, p, sizeof(T));
    return new (p) T{};
}

template <class T>
void FreeRecord(InstanceContext* ctx, T* record) {
    void* p = record;
    MIRTMem::Select(ctx, MemKind::dynamic);
    MIRTMem::Deallocate(ctx, p, sizeof(T));
}

// Copies s cut to the field's capacity (terminated when shorter).
template <std::size_t N>
void SetField(char (&field)[N], std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    std::memcpy(field, s.data(), n);
    if (n < N) field[n] = '\0';
}

// A block name as stored and looked up: cut to 40 and lowered on ASCII letters only.
std::string BlockKey(std::string_view name) {
    std::string key(name.substr(0, std::min(name.size(), static_cast<std::size_t>(kNameLen))));
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// A parameter name as stored and looked up: cut to 40 and raised.
std::string ParamKey(InstanceContext* ctx, std::string_view name) {
    char key[kNameLen] = {};
    SetField(key, name);
    MIRTOS::ToUpper(ctx, key, kNameLen);
    return std::string(View(key, kNameLen));
}

uint32_t HashName(std::string_view name) {
    uint32_t h = 0;
    for (std::size_t i = 0; i < name.size() && i < static_cast<std::size_t>(kNameLen) && name[i] != '\0'; ++i) {
        h = (h * 113 + static_cast<uint8_t>(name[i])) % kBuckets;
    }
    return h;
}

ConfigItem* NewConfigBlock(InstanceContext* ctx, std::string_view type, std::string_view key) {
    ConfigItem* b = NewRecord<ConfigItem>(ctx);
    b->kind = ConfigItemKind::Block;
    SetField(b->type, type);
    MIRTOS::ToUpper(ctx, b->type, kTypeLen);
    SetField(b->name, key);
    return b;
}

ConfigItem* NewConfigParam(InstanceContext* ctx, ConfigTable* t, std::string_view key, std::string_view value) {
    ConfigItem* p = NewRecord<ConfigItem>(ctx);
    p->kind = ConfigItemKind::Parameter;
    SetField(p->name, key);
    MIRTDynArr::StoreString(ctx, t->store, value, p->valuePos);
    return p;
}

ConfigItem* NewConfigInclusion(InstanceContext* ctx, std::string_view type, std::string_view key) {
    ConfigItem* inc = NewConfigBlock(ctx, type, key);
    inc->kind = ConfigItemKind::Inclusion;
    return inc;
}

void AddConfigItem(ConfigItem* block, ConfigItem* item) {
    if (block->last == nullptr) {
        block->first = item;
    } else {
        block->last->next = item;
    }
    block->last = item;
}

void EnterBlock(ConfigTable* t, ConfigItem* block) {
    ConfigItem*& head = t->buckets[HashName(NameOf(block))];
    block->hashNext = head;
    head = block;
}

void RemoveBlock(ConfigTable* t, ConfigItem* block) {
    for (ConfigItem** p = &t->buckets[HashName(NameOf(block))]; *p != nullptr; p = &(*p)->hashNext) {
        if (*p == block) {
            *p = block->hashNext;
            return;
        }
    }
}

// Frees an item, and a block with everything inside it.
void DisposeConfigItem(InstanceContext* ctx, ConfigItem* item) {
    std::vector<ConfigItem*> pending{item};
    while (!pending.empty()) {
        ConfigItem* it = pending.back();
        pending.pop_back();
        for (ConfigItem* sub = it->first; sub != nullptr; sub = sub->next) pending.push_back(sub);
        FreeRecord(ctx, it);
    }
}

ConfigTable* NewConfigTable(InstanceContext* ctx) {
    ConfigTable* t = NewRecord<ConfigTable>(ctx);
    MIRTDynArr::NewDynArr(ctx, MemKind::dynamic, t->store);
    // Stored lowered like every block name, so that it is found by its own name.
    t->root = NewConfigBlock(ctx, "ROOT", BlockKey("***ROOT***"));
    EnterBlock(t, t->root);
    return t;
}

ConfigItem* FindConfigBlock(const ConfigTable* t, std::string_view name) {
    const std::string key = BlockKey(name);
    for (ConfigItem* b = t->buckets[HashName(key)]; b != nullptr; b = b->hashNext) {
        if (NameOf(b) == key) return b;
    }
    return nullptr;
}

// --- lookups --------------------------------------------------------------------

// Searches block and, depth first in item order, the blocks it includes; a
// later match replaces an earlier one. Blocks already on the search path are
// skipped. Marks are cleared again whatever happens.
void LookupInBlock(InstanceContext* ctx, ConfigTable* t, ConfigItem* block, std::string_view key,
                   std::string& value, bool& found, int64_t& budget) {
    struct Frame {
        ConfigItem* block;
        ConfigItem* item;
    };
    std::vector<Frame> path{{block, block->first}};
    block->visiting = true;
    while (!path.empty()) {
        Frame& f = path.back();
        ConfigItem* it = f.item;
        if (it == nullptr || budget <= 0) {
            f.block->visiting = false;
            path.pop_back();
            continue;
        }
        --budget;
        f.item = it->next;
        if (it->kind == ConfigItemKind::Parameter && NameOf(it) == key) {
            char buf[kValueLen];
            MIRTDynArr::RecallString(ctx, t->store, it->valuePos, buf, kValueLen);
            value.assign(View(buf, kValueLen));
            found = true;
        } else if (it->kind == ConfigItemKind::Inclusion) {
            ConfigItem* inc = FindConfigBlock(t, NameOf(it));
            if (inc != nullptr && !inc->visiting) {
                inc->visiting = true;
                path.push_back({inc, inc->first});
            }
        }
    }
}

// The value as stored, searched from the named block outwards to the root.
void GetRawConfigParam(InstanceContext* ctx, ConfigTable* t, std::string_view blockName, std::string_view paramName,
                       std::string& value, bool& found, int64_t& budget) {
    value.clear();
    found = false;
    const std::string key = ParamKey(ctx, paramName);
    for (ConfigItem* b = FindConfigBlock(t, blockName); b != nullptr && !found; b = b->parent) {
        LookupInBlock(ctx, t, b, key, value, found, budget);
    }
}

void AppendCut(std::string& out, std::string_view s) {
    out.append(s.substr(0, std::min(s.size(), static_cast<std::size_t>(kValueLen) - std::min(out.size(), static_cast<std::size_t>(kValueLen)))));
}

// One run of substitution: every ${NAME} replaced by the raw value of NAME;
// a '$' that begins no complete reference is dropped. TRUE when a reference was replaced.
bool SubstituteOnce(InstanceContext* ctx, ConfigTable* t, std::string_view blockName, std::string_view text,
                    std::string& out, int64_t& budget) {
    out.clear();
    bool replaced = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '$') {
            AppendCut(out, text.substr(i, 1));
            ++i;
            continue;
        }
        const std::size_t close = i + 1 < text.size() && text[i + 1] == '{' ? text.find('}', i + 2)
                                                                           : std::string_view::npos;
        if (close == std::string_view::npos) {
            ++i;
            continue;
        }
        std::string_view name = text.substr(i + 2, close - i - 2);
        name = name.substr(0, std::min(name.size(), static_cast<std::size_t>(kNameLen)));
        std::string raw;
        bool found = false;
        if (!name.empty()) GetRawConfigParam(ctx, t, blockName, name, raw, found, budget);
        AppendCut(out, raw);
        replaced = true;
        i = close + 1;
    }
    return replaced;
}

std::string SubstituteConfigVars(InstanceContext* ctx, ConfigTable* t, std::string_view blockName,
                                 const std::string& raw, int64_t& budget) {
    std::string text = raw;
    std::string next;
    bool replaced = true;
    for (int32_t run = 0; run < kMaxRuns && replaced; ++run) {
        replaced = SubstituteOnce(ctx, t, blockName, text, next, budget);
        text.swap(next);
    }
    if (replaced) MIRTOS::Warning(ctx, 101, "too many variable substitution runs in parameter value '%s'", raw);
    return text;
}

// --- parser ---------------------------------------------------------------------

struct Parser {
    InstanceContext* ctx = nullptr;
    ConfigTable* table = nullptr;
    ScanState scan;
    bool failed = false;  // after a syntax error the rest is parsed but builds nothing
};

void ConfigError(Parser& p, std::string_view s1, std::string_view s2, std::string_view s3) {
    MIRTOS::RaiseError(p.ctx, -9999, "error in configuration file on line %d: %s%s%s\\n", s1, s2, s3,
                       p.scan.line + 1);
}

bool AtSpecial(const Parser& p, char c) {
    return p.scan.sym == SymKind::SymSpecial && p.scan.symText[0] == c;
}

void ExpectSpecial(Parser& p, char c) {
    if (!AtSpecial(p, c)) {
        ConfigError(p, "symbol ", std::string_view(&c, 1), " expected");
        p.failed = true;
    }
    GetSym(p.ctx, p.scan);
}

std::string ExpectSymbol(Parser& p, SymKind kind, std::string_view message) {
    std::string text;
    if (p.scan.sym == kind) {
        text.assign(View(p.scan.symText, kScanTextLen));
    } else {
        ConfigError(p, message, "", "");
        p.failed = true;
    }
    GetSym(p.ctx, p.scan);
    return text;
}

std::string ExpectIdent(Parser& p) { return ExpectSymbol(p, SymKind::SymIdent, "identifier expected"); }

std::string ExpectString(Parser& p) { return ExpectSymbol(p, SymKind::SymString, "string expected"); }

// A string, or strings separated by ',' joined with line ends (a path list).
std::string ParseComplexString(Parser& p) {
    std::string value = ExpectString(p);
    bool cut = false;
    for (;;) {
        if (value.size() > static_cast<std::size_t>(kComplexLen)) {
            value.resize(kComplexLen);
            if (!cut) ConfigError(p, "complex string '", value, "' too long; truncated");
            cut = true;
        }
        if (!AtSpecial(p, ',')) return value;
        GetSym(p.ctx, p.scan);
        value += MIRTOS::GetEOL(p.ctx);
        value += ExpectString(p);
    }
}

// A name cut to 40 characters, reported when it was longer.
std::string_view CutName(Parser& p, std::string_view name, std::string_view what) {
    if (name.size() > static_cast<std::size_t>(kNameLen)) ConfigError(p, what, name, "' too long; truncated");
    return name.substr(0, std::min(name.size(), static_cast<std::size_t>(kNameLen)));
}

// Tests whether the inclusions of block, followed from block on, lead back
// into a block on the way. A block fully tested in this test is not entered again.
void CheckCyclicInclusions(Parser& p, ConfigItem* block) {
    struct Frame {
        ConfigItem* block;
        ConfigItem* item;
    };
    const uint32_t test = ++p.table->cycleTests;
    std::vector<Frame> path{{block, block->first}};
    block->visiting = true;
    while (!path.empty()) {
        Frame& f = path.back();
        ConfigItem* it = f.item;
        if (it == nullptr) {
            f.block->visiting = false;
            f.block->tested = test;
            path.pop_back();
            continue;
        }
        f.item = it->next;
        if (it->kind != ConfigItemKind::Inclusion) continue;
        ConfigItem* inc = FindConfigBlock(p.table, NameOf(it));
        if (inc == nullptr) continue;
        if (inc->visiting) {
            ConfigError(p, "cyclic inclusions found when trying to include block '", NameOf(inc), "'");
        } else if (inc->tested != test) {
            inc->visiting = true;
            path.push_back({inc, inc->first});
        }
    }
}

// Adds a finished item to its block. A block whose name exists already is
// refused and freed, its nested blocks taken out of the table again.
void AddParsedItem(Parser& p, ConfigItem* parent, ConfigItem* item) {
    if (item->kind == ConfigItemKind::Block && FindConfigBlock(p.table, NameOf(item)) != nullptr) {
        ConfigError(p, "block with name '", NameOf(item), "' already exists in configuration");
        p.failed = true;
        std::vector<ConfigItem*> pending{item->first};
        while (!pending.empty()) {
            ConfigItem* it = pending.back();
            pending.pop_back();
            if (it == nullptr) continue;
            pending.push_back(it->next);
            if (it->kind == ConfigItemKind::Block) {
                RemoveBlock(p.table, it);
                pending.push_back(it->first);
            }
        }
        DisposeConfigItem(p.ctx, item);
        return;
    }
    AddConfigItem(parent, item);
    if (item->kind == ConfigItemKind::Block) {
        item->parent = parent;
        EnterBlock(p.table, item);
        CheckCyclicInclusions(p, item);
    }
}

// Parses items into the root. Blocks nest through an explicit stack of open
// blocks (nullptr for a block that was not built), so deep nesting needs no
// deep recursion.
void ParseConfigItems(Parser& p) {
    std::vector<ConfigItem*> open{p.table->root};
    for (;;) {
        ScanState& s = p.scan;
        ConfigItem* parent = open.back();
        ConfigItem* made = nullptr;
        if (AtSpecial(p, '<')) {
            GetSym(p.ctx, s);
            const std::string type = ExpectIdent(p);
            const std::string name = ExpectString(p);
            ExpectSpecial(p, '>');
            if (!p.failed) {
                made = NewConfigInclusion(p.ctx, type, BlockKey(CutName(p, name, "inclusion block name '")));
            }
        } else if (s.sym == SymKind::SymIdent) {
            const std::string ident(View(s.symText, kScanTextLen));
            GetSym(p.ctx, s);
            if (s.sym == SymKind::SymString) {
                const std::string name(View(s.symText, kScanTextLen));
                GetSym(p.ctx, s);
                ExpectSpecial(p, '(');
                ConfigItem* block = nullptr;
                if (!p.failed) block = NewConfigBlock(p.ctx, ident, BlockKey(CutName(p, name, "block name '")));
                open.push_back(block);
                continue;
            }
            ExpectSpecial(p, '=');
            const std::string value = ParseComplexString(p);
            if (!p.failed) {
                made = NewConfigParam(p.ctx, p.table, ParamKey(p.ctx, CutName(p, ident, "parameter name '")), value);
            }
        } else if (open.size() > 1) {
            // The items of a block end: its closing parenthesis, then it joins its parent.
            ExpectSpecial(p, ')');
            made = open.back();
            open.pop_back();
            parent = open.back();
        } else {
            return;
        }
        if (made == nullptr) continue;
        if (parent == nullptr) {
            DisposeConfigItem(p.ctx, made);
        } else {
            AddParsedItem(p, parent, made);
        }
    }
}

}  // namespace

// --- interface ------------------------------------------------------------------

void LoadConfigFile(InstanceContext* ctx, std::string_view pathList, std::string_view fileName, ConfigTable*& config,
                    ModFiles::NameOrigin origin) {
    // Leaves the configuration mode, and closes the file, however the reading ends.
    struct Reading {
        InstanceContext* ctx;
        ModUnicode::TextFile* file = nullptr;
        ~Reading() {
            EndScan(ctx);
            if (file != nullptr) MIRTOS::CloseTextFile(ctx, file);
            ModVars(ctx).configMode = false;
        }
    } reading{ctx};
    ModVars(ctx).configMode = true;
    ModUnicode::TextEncoding encoding{};
    MIRTOS::OpenTextReadInPath(ctx, reading.file, pathList, fileName, encoding, origin);
    if (reading.file == nullptr) return;
    MIRTOS::Write3StrLn(ctx, "loading configuration file '", fileName, "'");
    auto p = std::make_unique<Parser>();
    p->ctx = ctx;
    StartScan(ctx, p->scan, reading.file);
    p->table = NewConfigTable(ctx);
    config = p->table;
    char dir[ModFiles::kNameLen + 1] = {};
    MIRTOS::GetFileName(ctx, reading.file->file, dir, ModFiles::kNameLen);
    MIRTOS::CutSuffix(ctx, dir, ModFiles::kNameLen, fileName);
    const std::string_view directory = View(dir, ModFiles::kNameLen);
    MIRTOS::Write3StrLn(ctx, "configuration path: '", directory, "'");
    AddConfigItem(p->table->root, NewConfigParam(ctx, p->table, "MIRTCONFIGPATH", directory));
    ParseConfigItems(*p);
    if (p->scan.sym != SymKind::SymEof) ConfigError(*p, "end of file expected", "", "");
}

void GetConfigParam(InstanceContext* ctx, ConfigTable* config, std::string_view blockName,
                    std::string_view paramName, char* value, int32_t valueCap, bool& found) {
    found = false;
    std::string result;
    if (config != nullptr) {
        int64_t budget = kQueryBudget;
        std::string raw;
        GetRawConfigParam(ctx, config, blockName, paramName, raw, found, budget);
        if (found) result = SubstituteConfigVars(ctx, config, blockName, raw, budget);
    }
    bool whole = false;
    MIRTOS::AssignVal(ctx, result, value, valueCap, whole);
}

bool ConfigParamEquals(InstanceContext* ctx, ConfigTable* config, std::string_view blockName,
                       std::string_view paramName, std::string_view text) {
    char value[kNameLen];
    bool found = false;
    GetConfigParam(ctx, config, blockName, paramName, value, kNameLen, found);
    return found && View(value, kNameLen) == text;
}

bool ConfigBlockExists(InstanceContext* /*ctx*/, ConfigTable* config, std::string_view blockName) {
    return config != nullptr && FindConfigBlock(config, blockName) != nullptr;
}

void DisposeConfig(InstanceContext* ctx, ConfigTable*& config) {
    if (config == nullptr) return;
    DisposeConfigItem(ctx, config->root);
    MIRTDynArr::DisposeDynArr(ctx, config->store);
    FreeRecord(ctx, config);
    config = nullptr;
}

}  // namespace mirt::MIRTUserKnowl
