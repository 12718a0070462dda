// Status codes shared by every module. The module has no procedures and no
// variables; it only registers.
#pragma once

#include <cstdint>

#include "runtime/m2_defs.h"

namespace mirt::MIRTErr {

// Zero is success, errors are below it and warnings above it, so the sign of a code tells its
// class.
inline constexpr int32_t kOk = 0;
// Errors.
inline constexpr int32_t kRuntimeFault = -99999;
inline constexpr int32_t kInternal = -9999;
// The magnitudes 901 to 905 occur with both signs and unrelated meanings: -905 is this error, 905
// is the warning kIllegalValue. Dropping the sign of a code would mix them up.
inline constexpr int32_t kEncodingName = -905;
inline constexpr int32_t kVoiceNumber = -904;
inline constexpr int32_t kChannelHandle = -903;
inline constexpr int32_t kSystemHandle = -902;
inline constexpr int32_t kArgument = -901;
inline constexpr int32_t kEngineHandle = -907;
// The list is not in numeric order, here -305 and -304 come before -301, so compare a new code
// with the whole list before using it.
inline constexpr int32_t kCorpusFile = -305;
inline constexpr int32_t kImageMemory = -304;
inline constexpr int32_t kFileNotFound = -301;
inline constexpr int32_t kCorrupted = -302;
inline constexpr int32_t kIncompatible = -303;
inline constexpr int32_t kNoVoices = -115;
inline constexpr int32_t kItemFileNotFound = -114;
inline constexpr int32_t kChannelStarted = -113;
inline constexpr int32_t kFileChannel = -112;
inline constexpr int32_t kDecoderFailure = -111;
inline constexpr int32_t kDecoderTable = -110;
inline constexpr int32_t kMemory = -109;
inline constexpr int32_t kTooManySamples = -108;
inline constexpr int32_t kTextFileNotFound = -107;
inline constexpr int32_t kGenericChannel = -105;
inline constexpr int32_t kChannelNotMade = -104;
inline constexpr int32_t kChannelLimit = -103;
inline constexpr int32_t kEngineState = -102;
// Warnings.
inline constexpr int32_t kDiagnostics = 99;
inline constexpr int32_t kTruncated = 101;
// Warnings from here to 905 reuse the digits of errors above; compare them with their sign.
inline constexpr int32_t kVoiceNotFound = 901;
inline constexpr int32_t kContextNotFound = 902;
inline constexpr int32_t kFileNotOpened = 903;
inline constexpr int32_t kMarkupSyntax = 904;
inline constexpr int32_t kIllegalValue = 905;
inline constexpr int32_t kTooManyWarnings = 9999;

// Registers "MIRTErr".
void Init(InstanceContext* ctx);

}  // namespace mirt::MIRTErr
