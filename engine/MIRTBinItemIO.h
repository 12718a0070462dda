// Binary item files: the compact form of the items that leave unit selection
// (command items, signal-synthesis lists, silences and FINISH) as typed
// values of a binary data file with FILETYPE "ITEM" and LZW compression.
// Init installs the writer and the reader into the item outputs and inputs.
//
// Everything runs in the thread of the call that feeds the channel. Items the
// writer receives stay the caller's; an item the reader makes lives in
// dynamic memory and belongs to the caller.
#pragma once

#include <cstdint>

#include "engine/MIRTDataRecords.h"
#include "engine/MIRTItemIO.h"
#include "lingware/MIRTBinFiles.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTBinItemIO {

// Longest phone name of a SYNPPS element.
inline constexpr int32_t kPhoneNameLen = 100;
// Most commands and most signal-synthesis elements one item may hold.
inline constexpr int32_t kMaxCommandsPerItem = 10000;
inline constexpr int32_t kMaxElementsPerItem = 100000;

// Registers "MIRTBinItemIO", initialises the modules it uses and installs the
// binary item writer and reader of the item outputs and inputs.
void Init(InstanceContext* ctx);

// Writes one item to the descriptor's binary file; nothing for a nullptr
// channel, descriptor or item. OUTFILESTART and OUTFILEEND switch files when
// the descriptor follows them; with no file open nothing is written.
void WriteBinItem(InstanceContext* ctx, MIRTItemIO::ItemChannel* channel, MIRTItemIO::ItemOutputDescr* d,
                  const MIRTData::Item* item);

// Reads one item when ok is TRUE on entry. item := nullptr for a record that
// stands for no item and for a kind without a binary form (both skipped);
// ok := FALSE at the end of the file and on an item that cannot be read.
// Phone names are looked up in the channel's phone table; a VOICE command
// must name a voice the item inputs' voice hooks know.
void ReadBinItem(InstanceContext* ctx, MIRTBinFiles::BinFile*& f, MIRTItemIO::ItemChannel* channel,
                 MIRTData::Item*& item, bool& ok);

}  // namespace mirt::MIRTBinItemIO
