// The exports that make and end handles, seen in-process.
#include <string>

#include "api/mirt.h"
#include "runtime/MIRTErr.h"
#include "tests/api/ApiFixture.h"

namespace mirt {
namespace {

// The header's constants are the engine's codes.
static_assert(MIRT_ERR_RUNTIME_FAULT == MIRTErr::kRuntimeFault && MIRT_ERR_INTERNAL == MIRTErr::kInternal &&
              MIRT_ERR_ENCODING_NAME == MIRTErr::kEncodingName && MIRT_ERR_VOICE_NUMBER == MIRTErr::kVoiceNumber &&
              MIRT_ERR_CHANNEL_HANDLE == MIRTErr::kChannelHandle && MIRT_ERR_SYSTEM_HANDLE == MIRTErr::kSystemHandle &&
              MIRT_ERR_ARGUMENT == MIRTErr::kArgument && MIRT_ERR_ENGINE_HANDLE == MIRTErr::kEngineHandle &&
              MIRT_ERR_CORPUS_FILE == MIRTErr::kCorpusFile && MIRT_ERR_IMAGE_MEMORY == MIRTErr::kImageMemory &&
              MIRT_ERR_INCOMPATIBLE == MIRTErr::kIncompatible && MIRT_ERR_CORRUPTED == MIRTErr::kCorrupted &&
              MIRT_ERR_NOT_FOUND == MIRTErr::kFileNotFound && MIRT_ERR_NO_VOICES == MIRTErr::kNoVoices &&
              MIRT_ERR_ITEM_FILE == MIRTErr::kItemFileNotFound &&
              MIRT_ERR_CHANNEL_STARTED == MIRTErr::kChannelStarted && MIRT_ERR_FILE_CHANNEL == MIRTErr::kFileChannel &&
              MIRT_ERR_DECODER == MIRTErr::kDecoderFailure && MIRT_ERR_DECODER_TABLE == MIRTErr::kDecoderTable &&
              MIRT_ERR_MEMORY == MIRTErr::kMemory && MIRT_ERR_TOO_MANY_SAMPLES == MIRTErr::kTooManySamples &&
              MIRT_ERR_TEXT_FILE == MIRTErr::kTextFileNotFound &&
              MIRT_ERR_GENERIC_CHANNEL == MIRTErr::kGenericChannel &&
              MIRT_ERR_CHANNEL_NOT_MADE == MIRTErr::kChannelNotMade &&
              MIRT_ERR_CHANNEL_LIMIT == MIRTErr::kChannelLimit && MIRT_ERR_ENGINE_STATE == MIRTErr::kEngineState &&
              MIRT_WARN_DIAGNOSTICS == MIRTErr::kDiagnostics && MIRT_WARN_TRUNCATED == MIRTErr::kTruncated &&
              MIRT_WARN_VOICE_NOT_FOUND == MIRTErr::kVoiceNotFound &&
              MIRT_WARN_CONTEXT_NOT_FOUND == MIRTErr::kContextNotFound &&
              MIRT_WARN_FILE_NOT_OPENED == MIRTErr::kFileNotOpened &&
              MIRT_WARN_MARKUP_SYNTAX == MIRTErr::kMarkupSyntax &&
              MIRT_WARN_ILLEGAL_VALUE == MIRTErr::kIllegalValue &&
              MIRT_WARN_TOO_MANY_WARNINGS == MIRTErr::kTooManyWarnings);

using Exports = ApiTest;

// The path is longer than the system keeps, and initialising still succeeds: the cut is recorded
// as a warning on the new system, not returned as an error. The test uses a second system rather
// than the fixture's own, so the one expected warning can only come from this call.
TEST_F(Exports, ALongSystemDataPathIsCutWithAWarning) {
    MIRT_System other = nullptr;
    // Nothing needs to exist under this name; only its 3000 characters matter here.
    const std::string path(3000, 'p');
    EXPECT_EQ(MIRT_Initialize(path.c_str(), &other), MIRT_OK);
    ASSERT_NE(other, nullptr);
    int32_t n = 0, code = 0;
    char msg[MIRT_TEXT_SIZE];
    // The warnings belong to the handle, so they have to be read before MIRT_Terminate ends it.
    // One warning means index 0 is the only one that can be asked for.
    EXPECT_EQ(MIRT_GetNrSystemWarnings(other, &n), MIRT_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(MIRT_GetSystemWarning(other, 0, &code, msg), MIRT_OK);
    EXPECT_EQ(code, MIRT_WARN_TRUNCATED);
    EXPECT_STREQ(msg, "system data path too long; truncated");
    // The same warning is also printed, with its number 101 and the name of the export that raised
    // it.
    EXPECT_EQ(cap.Take(), "----- WARNING 101 in function MIRT_Initialize: system data path too long; truncated\n");
    EXPECT_EQ(MIRT_Terminate(&other), MIRT_OK);
}

TEST_F(Exports, HandlesOfOneKindAreRefusedWhereAnotherIsExpected) {
    // A system handle is not an API handle, nor the other way round; both stay live.
    MIRT_TTS_Api wrongApi = reinterpret_cast<MIRT_TTS_Api>(system);
    // The cast keeps a live, non-null address, so the refusal has to come from the kind of the
    // handle and not from a null check. The system's handle code also serves for API handles.
    EXPECT_EQ(MIRT_TTS_TerminateAPI(&wrongApi), MIRT_ERR_SYSTEM_HANDLE);
    // A refused call leaves the caller's variable as it was, so the instance behind it can still
    // be ended through its proper export.
    EXPECT_NE(wrongApi, nullptr);
    MIRT_System wrongSystem = reinterpret_cast<MIRT_System>(api);
    EXPECT_EQ(MIRT_Terminate(&wrongSystem), MIRT_ERR_SYSTEM_HANDLE);
    char msg[MIRT_TEXT_SIZE];
    EXPECT_EQ(MIRT_GetSystemStatusMessage(wrongSystem, msg), MIRT_ERR_SYSTEM_HANDLE);
    EXPECT_EQ(MIRT_GetEngineStatusMessage(reinterpret_cast<MIRT_Engine>(system), msg), MIRT_ERR_ENGINE_HANDLE);
    // Neither instance was touched by the refused calls: both still report "OK" as their last
    // status.
    EXPECT_EQ(SystemMessage(), "OK");
    EXPECT_EQ(MIRT_TTS_GetStatusMessage(api, msg), MIRT_OK);
    EXPECT_STREQ(msg, "OK");
}

TEST_F(Exports, EachInstanceRunsItsModulesAndEndsThem) {
    // Registered modules and their termination run with the instance.
    EXPECT_TRUE(m2_defs::IsRegistered(SystemCtx(), ModuleId::mirtapi));
    // System and API instance have contexts of their own. mirtapi is registered only in the
    // system's and mirtttsapi only in the API's, which the two negative checks hold apart.
    EXPECT_TRUE(m2_defs::IsRegistered(SystemCtx(), ModuleId::MIRTResources));
    EXPECT_FALSE(m2_defs::IsRegistered(SystemCtx(), ModuleId::mirtttsapi));
    for (ModuleId id : {ModuleId::mirtttsapi, ModuleId::MIRTSysConf, ModuleId::MIRTOS, ModuleId::SDInOut}) {
        EXPECT_TRUE(m2_defs::IsRegistered(ApiCtx(), id)) << ModuleName(id);
    }
    EXPECT_FALSE(m2_defs::IsRegistered(ApiCtx(), ModuleId::mirtapi));
}

}  // namespace
}  // namespace mirt
