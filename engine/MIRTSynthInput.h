// Synthesis input: text in 8-bit, UTF-8, UTF-16 and UTF-32 units, strings,
// text files, commands and position markers, item text and item files. Each
// procedure turns what it gets into items and pushes them into the channel's
// Input slot, where the chain runs inside the call; text travels as one CHAR
// item per UTF-8 byte and ends with a FINISH item.
//
// Every input procedure first tests the engine (-102) and the channel (-903),
// starts the channel, completes a pending abort reset and then, unless the
// channel is aborted, does its work. All run in the thread that drives the
// engine; an abort from another thread or a host procedure stops a string or
// file after the current unit. Items pushed belong to the chain.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/ChannelRecord.h"
#include "engine/MIRTData.h"
#include "engine/MIRTSynthChannel.h"
#include "runtime/m2_defs.h"

namespace mirt::MIRTApplic {

// ch 0: FINISH; isUTF8: one CHAR item holding ch; else ch as a Windows-1252
// character in its UTF-8 bytes.
int32_t SynthesizeChar(InstanceContext* ctx, ChannelRecord* channel, uint8_t ch, bool isUTF8);
// SynthesizeChar for each byte up to the first 0 or the end of text.
int32_t SynthesizeStr(InstanceContext* ctx, ChannelRecord* channel, std::string_view text, bool isUTF8);
// SynthesizeStr, then FINISH.
int32_t SynthesizeString(InstanceContext* ctx, ChannelRecord* channel, std::string_view text, bool isUTF8);
// One UTF-16 unit; a first surrogate waits for its second half; 0 ends the
// input with FINISH and drops a waiting half.
int32_t SynthesizeUTF16Char(InstanceContext* ctx, ChannelRecord* channel, uint16_t unit);
// SynthesizeUTF16Char for each unit up to the first 0 or the end.
int32_t SynthesizeUTF16Str(InstanceContext* ctx, ChannelRecord* channel, std::u16string_view units);
// SynthesizeUTF16Str, then FINISH.
int32_t SynthesizeUTF16String(InstanceContext* ctx, ChannelRecord* channel, std::u16string_view units);
// One code point: 0 FINISH; otherwise its UTF-8 bytes (nothing above 0x10FFFF).
int32_t SynthesizeUTF32Char(InstanceContext* ctx, ChannelRecord* channel, uint32_t codePoint);
// Speaks a text file found along the current voice's data paths, then FINISH; -107 when not found.
int32_t SynthesizeText(InstanceContext* ctx, ChannelRecord* channel, std::string_view fileName);
// One command item of kind with str := text; truncated := text exceeded the command's string.
int32_t PutStrParCommand(InstanceContext* ctx, ChannelRecord* channel, MIRTData::CommandKind kind,
                         std::string_view text, bool& truncated);
// A MARKER command; warning 101 when the text was cut.
int32_t PutPosMarker(InstanceContext* ctx, ChannelRecord* channel, std::string_view text);
// Parses item text into the Input slot (aborted channels: forwarding drops the items).
int32_t SynthesizeItemStr(InstanceContext* ctx, ChannelRecord* channel, std::string_view itemText);
// Reads an item file (text or binary) along the voice's data paths into the Input slot; -114 when it fails.
int32_t SynthesizeItemFile(InstanceContext* ctx, ChannelRecord* channel, std::string_view fileName);

// A new command of kind in dynamic memory (next nullptr, fields cleared).
MIRTData::CommandRec* NewCommand(InstanceContext* ctx, MIRTData::CommandKind kind);
// Wraps cmd into a command item and pushes it into the Input slot; the chain owns it.
void SendCommand(InstanceContext* ctx, MIRTData::CommandRec* cmd, ChannelRecord* channel);
// Pushes one item of kind (no data) into the Input slot.
void PushItemOfKind(InstanceContext* ctx, ChannelRecord* channel, MIRTData::ItemKind kind);

}  // namespace mirt::MIRTApplic
