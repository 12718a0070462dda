// Item text files: the keyword table shared by writer and reader, item
// outputs (none, console, text file, binary file, host procedure), the
// writer that turns items into item text, the reader that turns item text
// back into items, and item inputs that read item files.
//
// Everything runs in the thread of the call that feeds the channel; an
// instance's outputs and inputs are used by one call at a time. Descriptors
// and input records live in the instance's dynamic memory and belong to their
// holder (the channel), which closes them with CloseItemOutput and
// DisposeItemTextInput. Items handed to the writer stay the caller's; items
// the reader returns belong to the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTDataRecords.h"
#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTSymTabDef.h"
#include "runtime/ModFiles.h"
#include "runtime/ModUnicode.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTItemIO {

// --- keyword table -------------------------------------------------------------

inline constexpr int32_t kKeywordCount = 94;
inline constexpr int32_t kKeywordLen = 32;
// The last entry the reader recognises.
inline constexpr int32_t kLastRecognised = 92;

// Entry numbers of the keyword table; they are also the reader's symbol codes.
enum Keyword : int32_t {
    kwFIRST = 0, kwNONE = 1, kwTRUE = 2, kwFALSE = 3, kwNIL = 4, kwEOF = 5,
    kwOpen = 6, kwClose = 7, kwComma = 8, kwQuote = 9,
    kwString = 10, kwInteger = 11, kwReal = 12,
    kwITEM = 13, kwDATA = 14, kwVERS = 15, kwCHAR = 16, kwSTOK = 17, kwTOK = 18, kwREAD = 19, kwPUNCT = 20,
    kwTREE = 21, kwPHON = 22, kwUnused23 = 23, kwSCUNITS = 24, kwNUMPERSCOPE = 25, kwUSELELIST = 26,
    kwSIL = 27, kwFINISH = 28, kwRESETMARKUP = 29, kwCMD = 30, kwSIGSYN = 31,
    kwMARKER = 32, kwCOMMENT = 33, kwSPEED = 34, kwPITCH = 35, kwVOLUME = 36, kwSIGSPEED = 37,
    kwSIGPITCH = 38, kwFOJITTER = 39, kwRESAMPLING = 40, kwECHO = 41, kwVOICE = 42, kwCONTEXT = 43,
    kwPROSODYCONTEXT = 44, kwMARKUP = 45, kwSYMBSIL = 46, kwPROSDOMAIN = 47, kwPHOWORDSSTART = 48,
    kwPHOWORDSEND = 49, kwPHOWORDSXSAMPA = 50, kwPLAY = 51, kwIGNSIGSTART = 52, kwIGNSIGEND = 53,
    kwOUTFILESTART = 54, kwOUTFILEEND = 55, kwIGNORESTART = 56, kwIGNOREEND = 57, kwSPELLSTART = 58,
    kwSPELLEND = 59, kwPHNSTARTPOS = 60, kwAUDIOEDIT = 61, kwINPUTLANGUAGE = 62,
    kwSYNSTART = 63, kwSYNFIN = 64, kwSYNUSEL = 65, kwSYNSIL = 66, kwSYNPPS = 67, kwSYNSSL = 68,
    kwSTSPACE = 69,      // simple-token types 0 to 8: 69 to 77
    kwBOUNDNIL = 78,     // boundary types 0 to 3: 78 to 81
    kwPHRANIL = 82,      // phrase types 0 to 9: 82 to 91
    kwFT = 92, kwLAST = 93,
};

// The keyword of an item kind; -1 for a kind outside 0 to 13.
int32_t ItemKindKeyword(int32_t kind);
// The item kind a keyword introduces; -1 when it introduces none.
int32_t KeywordItemKind(int32_t keyword);
// The keyword of a command kind; -1 for a kind without one.
int32_t CommandKindKeyword(int32_t kind);
// The command kind a keyword names; -1 when it names none.
int32_t KeywordCommandKind(int32_t keyword);

// The spelling of entry keyword ("" outside the table).
std::string_view KeywordText(InstanceContext* ctx, int32_t keyword);
// The entry whose spelling is word (exact, case-sensitive), among the entries
// the reader recognises; -1 when none. Entries 10 to 12, 23 and 93 never match.
int32_t FindKeyword(InstanceContext* ctx, std::string_view word);

// --- the channel as the writer sees it ---------------------------------------------

inline constexpr int32_t kVoiceNameLen = 40;
inline constexpr int32_t kContextNameLen = 500;
inline constexpr int32_t kProsodyNameLen = 128;

// One template-prosody context slot: its name ("NONE" when the slot is
// empty) and its alphabet and language symbols (0 when empty).
struct ProsodySlot {
    char name[kProsodyNameLen + 1];
    int32_t alphabet;
    int32_t language;
};

// The settings that the initial settings of an item file report.
struct ChannelSettings {
    char voiceName[kVoiceNameLen + 1];
    char preprocContext[kContextNameLen + 1];
    ProsodySlot prosody[2];
    int32_t sigSpeed;
    int32_t pitchFactor;
    int32_t pitchOffset;
    int32_t jitterOn;
    float jitterFrequency;
    float jitterVariance;
    float jitterWeight;
};

// What the item writer needs of a channel: its input stage, the symbol
// tables of its current voice, its current settings and the voice's first
// corpus (opaque here; the corpus hooks read it). The channel holds one and
// keeps it current.
struct ItemTextInput;

// The reader's part: the channel's item-text input (InitItemTextInput makes
// it), the step and stage that take the items of fed text, the current voice
// (opaque; nullptr when the channel has none) and the data path list of its
// lingware, along which item files are found.
struct ItemChannel {
    ChannelRecord* channel;
    StageId inputStage;
    const MIRTSymTabDef::SymTable* graphemes;
    const MIRTSymTabDef::SymTable* phones;
    const MIRTSymTabDef::SymTable* categories;
    const MIRTSymTabDef::SymTable* features;
    ChannelSettings settings;
    const void* firstCorpus;
    ItemTextInput* textInput;
    MIRTData::StepProc entryStep;
    StageId entryStage;
    const void* voice;
    const char* dataPaths;
};

// Corpus queries of the writer, filled in by the corpus module when it
// initialises. Either may be nullptr: element ids are then written as they
// stand and without phone names.
struct CorpusHooks {
    // nr := the element number of the id in the corpus; FALSE when it has none.
    bool (*eleNr)(InstanceContext* ctx, const void* corpus, int32_t elementId, int32_t& nr);
    // phone := the phone symbol of the element's unit; FALSE when unknown.
    bool (*elePhone)(InstanceContext* ctx, const void* corpus, int32_t elementId, int32_t& phone);
};
// Installs the corpus queries of this instance.
void SetCorpusHooks(InstanceContext* ctx, const CorpusHooks& hooks);

// --- item outputs --------------------------------------------------------------------

enum class OutputKind : int32_t { none = 0, console = 1, textFile = 2, binaryFile = 3, procedure = 4 };

inline constexpr int32_t kUserWords = 6;
// Text bound for a text file is collected up to this many bytes.
inline constexpr int32_t kPendingLen = 4096;

// A host procedure receiving item text piece by piece: each piece ends at its
// first NUL or at capacity; capacity 0 marks a NUL-terminated literal.
using ItemTextProc = void (*)(InstanceContext* ctx, const char* text, int32_t capacity,
                              const uintptr_t (&words)[kUserWords]);

// One item output.
struct ItemOutputDescr {
    OutputKind kind;
    ModUnicode::TextFile* textFile;   // textFile
    ItemTextProc proc;                // procedure
    uintptr_t words[kUserWords];      // procedure: handed back on every call
    MIRTBinFiles::BinFile* binFile;   // binaryFile; nullptr when closed
    int32_t level;                    // indentation level, never below 0
    bool follows;                     // OUTFILESTART and OUTFILEEND switch files
    int32_t pendingCount;             // textFile: bytes not yet handed to the file
    char pending[kPendingLen];
};

// Writes the items of kind-3 outputs; installed by the binary item module.
using BinaryItemWriter = void (*)(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d,
                                  const MIRTData::Item* item);
void SetBinaryItemWriter(InstanceContext* ctx, BinaryItemWriter writer);

// Registers "MIRTItemIO", initialises the modules it uses and fills the keyword table.
void Init(InstanceContext* ctx);

// The descriptor variable d (made when nullptr) becomes an output of no
// kind; ok := channel is not nullptr. The same for the console and for a
// host procedure with its user words.
void NewNoItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d, bool follows, bool& ok);
void NewConsoleItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d, bool follows,
                          bool& ok);
void NewProcItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d, ItemTextProc proc,
                       const uintptr_t (&words)[kUserWords], bool follows, bool& ok);
// Opens an output on name: the console for an empty name, else a text or
// binary item file (names without an item-file ending open nothing). An
// existing descriptor gets the new output copied into it after its own file
// is closed; on failure it stays as it was.
void OpenItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d, std::string_view name,
                    bool binary, bool follows, bool& opened,
                    ModFiles::NameOrigin origin = ModFiles::NameOrigin::Host);
// Closes the output's file and frees the descriptor; d := nullptr.
void CloseItemOutput(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr*& d);

// --- the writer ----------------------------------------------------------------------

// Writes one item: "ITEM(" body ")" and a new line (kind-3 outputs: the
// binary writer). Obeys OUTFILESTART and OUTFILEEND of outputs that follow them.
void WriteItem(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d, const MIRTData::Item* item);
// Writes ITEM(VERS(major,minor)) and a new line.
void WriteItemHeader(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d);
// Writes the settings command item of the channel and a FINISH item.
void WriteInitialSettings(InstanceContext* ctx, ItemChannel* channel, ItemOutputDescr* d);

// --- the reader --------------------------------------------------------------------

// Bytes of the symbol being collected; a symbol this long ends the input.
inline constexpr int32_t kSymbolBufferLen = 2000;
// Symbols one item may queue, and the depth of nested tree nodes.
inline constexpr int32_t kMaxQueuedSymbols = 1 << 20;
inline constexpr int32_t kMaxTreeDepth = 200;
// Item files read at one time on one channel (a played file inside a played file ...).
inline constexpr int32_t kMaxItemFileDepth = 8;

// One scanned symbol: a keyword number, or kwString, kwInteger or kwReal
// with its value. A string's bytes (length bytes, NUL-terminated) are in
// dynamic memory.
struct ItemSymbol {
    int32_t code;
    int32_t intValue;
    float realValue;
    char* text;
    int32_t length;
    ItemSymbol* next;
};

// The item-text scanner and symbol queue of a channel. Once ok is FALSE it
// stays FALSE: the input yields nothing more.
struct ItemTextInput {
    bool ok;
    ItemSymbol* head;              // oldest first
    ItemSymbol* tail;
    char buffer[kSymbolBufferLen]; // the symbol being collected
    int32_t count;                 // bytes in buffer
    int32_t stringState;           // 0 outside, 1 inside, 2 after a backslash, 3 escaped byte stored
    int32_t numberState;           // 0 outside a number, 1 to 8 inside
    uint8_t quote;                 // the quote byte that opened the string
    int32_t depth;                 // open parentheses, never below 0
    int32_t queued;                // symbols in the queue
    bool busy;                     // text or a file is being read into it
    int32_t fileDepth;             // item files being read on the channel
    ItemSymbol* spare;             // symbol records kept for reuse
    int32_t spareCount;
};

// Engine services of the reader, installed by the engine when it starts.
// Either may be nullptr: then no voice is known and none is switched.
struct VoiceHooks {
    // TRUE when the engine has a voice of this name (an empty name: its first voice).
    bool (*find)(InstanceContext* ctx, ItemChannel* channel, std::string_view name);
    // Makes the voice current on the channel (not initial); the channel's
    // symbol tables are then the new voice's.
    void (*set)(InstanceContext* ctx, ItemChannel* channel, std::string_view name);
};
void SetVoiceHooks(InstanceContext* ctx, const VoiceHooks& hooks);

// id := the element id of element number nr in the corpus; FALSE when it has
// none. Installed by the corpus module; without it numbers are taken as ids.
using ElementSearch = bool (*)(InstanceContext* ctx, const void* corpus, int64_t nr, int32_t& id);
void SetElementSearch(InstanceContext* ctx, ElementSearch search);

// Makes the channel's input record when it has none and empties it (ok TRUE).
void InitItemTextInput(InstanceContext* ctx, ItemChannel* channel);
// Frees the channel's input record and its queued symbols.
void DisposeItemTextInput(InstanceContext* ctx, ItemChannel* channel);
// Scans text (up to its first NUL) into the channel's input and forwards
// every item completed to the channel's entry step. Refused while the
// channel's input is being read.
void FeedItemText(InstanceContext* ctx, ItemChannel* channel, std::string_view text);
// One scanner step of the input for byte c.
void ScanChar(InstanceContext* ctx, ItemTextInput& input, uint8_t c);
// TRUE when the input holds one whole top-level item.
bool ItemComplete(const ItemTextInput& input);
// Reads the queued symbols into items and empties the queue; item := the
// last item read (a list for character items), nullptr when none.
void ParseQueuedItems(InstanceContext* ctx, ItemChannel* channel, ItemTextInput& input, MIRTData::Item*& item);
// Frees the input's queued symbols (their records are kept for reuse).
void ClearQueue(InstanceContext* ctx, ItemTextInput& input);
// Makes the channel's voice switch for every VOICE command the item holds.
void ApplyVoiceCommands(InstanceContext* ctx, ItemChannel* channel, const MIRTData::Item* item);

// --- item inputs -----------------------------------------------------------------------

// One open item file being read. scanner is the input its text is scanned
// into (nullptr: the channel's).
struct ItemInputDescr {
    bool binary;
    MIRTBinFiles::BinFile* binFile;
    ModUnicode::TextFile* textFile;
    bool active;
    ItemTextInput* scanner;
};

// Reads the next item of a binary item file; installed by the binary item module.
using BinaryItemReader = void (*)(InstanceContext* ctx, ItemChannel* channel, ItemInputDescr* input,
                                  MIRTData::Item*& item, bool& active);
void SetBinaryItemReader(InstanceContext* ctx, BinaryItemReader reader);

// Opens name along pathList: a binary item file when its FILETYPE is
// "ITEM", else a text file (UTF-8 unless a byte-order mark says otherwise).
// ok := an input was made.
void OpenItemInput(InstanceContext* ctx, ItemInputDescr*& input, std::string_view pathList, std::string_view name,
                   bool& ok, ModFiles::NameOrigin origin = ModFiles::NameOrigin::Host);
// item := the next item of the file, nullptr when none came; ok := the input is still active.
void ReadInputItem(InstanceContext* ctx, ItemInputDescr* input, ItemChannel* channel, MIRTData::Item*& item,
                   bool& ok);
// Closes the file and frees the record; input := nullptr.
void CloseItemInput(InstanceContext* ctx, ItemInputDescr*& input);
// Reads the item file name along the voice's data paths and forwards its
// items to step; ok := the file could be opened. A file read while the
// channel's input is in use (a played file) gets a scanner of its own.
void SynthesizeItemFileItems(InstanceContext* ctx, ItemChannel* channel, std::string_view name,
                             MIRTData::StepProc step, StageId next, bool& ok,
                             ModFiles::NameOrigin origin = ModFiles::NameOrigin::Host);

}  // namespace mirt::MIRTItemIO
