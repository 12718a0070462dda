// MIRTUserKnowl: the text scanner shared by the configuration file and the
// text-preprocessing rule files, the error reports of both languages, the
// accept procedures of their parsers, and the configuration file
// "mirtconfig.txt" with its table of blocks, inclusions and parameters.
//
// Everything here belongs to one instance and is used by that instance's
// thread only. A configuration table is owned by the caller of
// LoadConfigFile until DisposeConfig; lookups only set and clear marks in it.
// A scanner state is owned by the reader of the file.
#pragma once

#include <cstdint>
#include <string_view>

#include "lingware/MIRTKnowlDefPreproc.h"
#include "lingware/MIRTKnowlDefTables.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/MIRTMem.h"
#include "runtime/ModFiles.h"
#include "runtime/ModUnicode.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTUserKnowl {

// Capacity of the scanner's line and symbol texts (999 bytes and a zero).
inline constexpr int32_t kScanTextLen = 1000;
// Longest message of an error report.
inline constexpr int32_t kMessageLen = 500;

// Kind of a scanned symbol (1 is not produced).
enum class SymKind : int32_t {
    SymIllegal = 0,  // an illegal character was met and reported
    SymEof = 2,
    SymIdent = 3,
    SymSpecial = 4,
    SymString = 5,
    SymNumber = 6,
};

// The scanner state of one file.
struct ScanState {
    ModUnicode::TextFile* file = nullptr;  // the open input, delivered as UTF-8
    char ch[4] = {};                       // current character; NUL means end of input
    int32_t chLen = 0;
    int32_t line = 0;                      // lines completed so far
    char lineText[kScanTextLen] = {};      // the current line as read so far
    int32_t linePos = 0;                   // bytes of lineText (1: first character of its line)
    int32_t commentDepth = 0;              // open block comments
    SymKind sym = SymKind::SymIllegal;
    char symText[kScanTextLen] = {};
    int32_t symLen = 0;
};

// Registers "MIRTUserKnowl" and initialises the modules it uses.
void Init(InstanceContext* ctx);

// --- scanner ----------------------------------------------------------------

// Resets state for file, makes it the state of the error reports, clears the
// file's error flag and reads the first character and the first symbol.
void StartScan(InstanceContext* ctx, ScanState& state, ModUnicode::TextFile* file);
// Ends the error reports' use of the state started last.
void EndScan(InstanceContext* ctx);
// Reads the next character into ch (NUL only, once an error of the file was reported).
void ReadChar(InstanceContext* ctx, ScanState& state);
// Reads the next symbol into sym, symText and symLen.
void GetSym(InstanceContext* ctx, ScanState& state);

// --- error reports ----------------------------------------------------------

// Reports a syntax error once per file: recorded (-9999) while the
// configuration is read, fatal otherwise.
void ParseError(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3);
// Reports a scanning error (-302) once per file.
void ScanError(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3);
// Reports a rule production that was not found (-302) once per file.
void ReportPreprocLinkError(InstanceContext* ctx, std::string_view s1, std::string_view s2, std::string_view s3);
// TRUE once an error of the current file has been reported.
bool ErrorReported(InstanceContext* ctx);

// --- accept procedures ------------------------------------------------------
// mode 0 never moves on; 1 moves on after success and after a failure
// without error text; 2 moves on after success only. A failure with a
// non-empty error text reports it as a parse error.

// TRUE when the symbol is the identifier keyword (case included).
bool AcceptKeyword(InstanceContext* ctx, ScanState& state, std::string_view keyword, std::string_view errorText,
                   int32_t mode);
// TRUE when the symbol is a string; text := its text, cut to textCap bytes (terminated
// only when shorter).
bool AcceptString(InstanceContext* ctx, ScanState& state, char* text, int32_t textCap, std::string_view errorText,
                  int32_t mode);
// TRUE when the symbol is an identifier; text := its text, cut to textCap bytes (terminated
// only when shorter).
bool AcceptIdent(InstanceContext* ctx, ScanState& state, char* text, int32_t textCap, std::string_view errorText,
                 int32_t mode);
// TRUE when the symbol is a number; value := its decimal value.
bool ParseNumberValue(InstanceContext* ctx, ScanState& state, int32_t& value, std::string_view errorText,
                      int32_t mode);

// What the characters of a pattern string are classified by: the grapheme
// symbol table of the lingware a rule file is read for, its property table
// and the ids of the simple-token type and sub-type properties.
struct StokenTables {
    const MIRTSymTabDef::SymTable* graphemes = nullptr;
    const MIRTSymTabDef::PropTable* properties = nullptr;
    int32_t typeProp = 0;
    int32_t subTypeProp = 0;
};

// Checks that every UTF-8 character of text has the simple-token type type
// and, unless subType is -1, the sub-type subType; reports the first misfit
// as a parse error.
void CheckStokenTypes(InstanceContext* ctx, const StokenTables& tables, std::string_view text, int32_t type,
                      int32_t subType);

// --- rule files ---------------------------------------------------------------

// What a rule file is read against: the character classes of the lingware
// it is loaded for, and the lexicon categories its lex attributes may name
// (the category table of the language tables for system files, the
// user-lexicon categories of the voice for user files). Only read.
struct RuleLingware {
    StokenTables stoken;
    const MIRTKnowlDef::LingTables* tables = nullptr;
    const MIRTKnowlDef::VoiceKnowledge* voice = nullptr;
};

// Reads the rule file fileName (unchanged, then along pathList) in a checking
// and a building pass and compiles it into knowledge (in memKind; nullptr
// when nothing was compiled); ok := the file was read without error.
// networkName names the network of a plain word list. A syntax error is
// fatal; the file, the working memory of the load and the network model are
// released in every case. The caller owns knowledge (DisposePreprocKnowledge).
void LoadPreprocNetwork(InstanceContext* ctx, std::string_view pathList, std::string_view fileName,
                        std::string_view networkName, bool system, MIRTMem::MemKind memKind,
                        const RuleLingware& lingware, MIRTKnowlDef::PreprocKnowledge*& knowledge, bool& ok,
                        ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);

// --- configuration ----------------------------------------------------------

struct ConfigTable;

// Reads fileName (unchanged, then along pathList) into a new table; config
// stays unchanged, and nothing is printed, when the file cannot be opened.
void LoadConfigFile(InstanceContext* ctx, std::string_view pathList, std::string_view fileName, ConfigTable*& config,
                    ModFiles::NameOrigin origin = ModFiles::NameOrigin::Engine);
// value := the parameter as seen from the block, references substituted and
// cut to valueCap bytes (terminated only when shorter); found := it exists (else
// value is empty).
void GetConfigParam(InstanceContext* ctx, ConfigTable* config, std::string_view blockName,
                    std::string_view paramName, char* value, int32_t valueCap, bool& found);
// TRUE when the parameter exists and its value, cut to 40 characters, is text exactly.
bool ConfigParamEquals(InstanceContext* ctx, ConfigTable* config, std::string_view blockName,
                       std::string_view paramName, std::string_view text);
// TRUE when a block of this name exists.
bool ConfigBlockExists(InstanceContext* ctx, ConfigTable* config, std::string_view blockName);
// Frees the table with all its blocks, items and values; config := nullptr.
void DisposeConfig(InstanceContext* ctx, ConfigTable*& config);

}  // namespace mirt::MIRTUserKnowl
