/* A host written in C that calls every function of the high-level family
 * from one table, in order, each with the status it must return, on an API
 * handle whose engine runs on the voice lingware in the directory given.
 * Every MIRT_TTS_ name of the export list must appear in the table.
 * Usage: c_host_tts_calls VOICE_DIR/ EXPORT_LIST */
#include "api/mirt.h"

#include <stdio.h>
#include <string.h>

/* Runs small wrapper functions, each making one library call and returning its status, while
   EXPECT checks what the call wrote to its outputs. main builds the paths, writes a text file, has
   CheckCoverage compare the export list with rows, then walks rows from first to last. The
   wrappers share static handles, scratch buffers and callback counters, so a row depends on the
   state earlier rows left behind. A mismatch adds to failures and the run goes on, so one early
   failure can bring further ones. The exit code is 0 for success, 1 for mismatches and 2 when the
   setup fails. */
static int failures = 0;
/* main sets this before each call so that EXPECT can name the export in its message. Several rows
   share a name, which is why the message printed by main also gives the row index. */
static const char* currentRow = "";

/* A condition on the outputs of the current row. */
#define EXPECT(cond)                                                                    \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            fprintf(stderr, "%s:%d: %s: failed: %s\n", __FILE__, __LINE__, currentRow, #cond); \
            ++failures;                                                                 \
        }                                                                               \
    } while (0)

static const char* voiceDir = "";
/* The five paths are built by main from voiceDir before the first row runs. The 512 bytes include
   the terminating null, so the longest path is 511 characters. */
static char textFile[512];
static char soundFile[512];
static char lingwareFile[512];
static char itemFile[512];
static char clientSound[512];
static char speech[MIRT_SPEECH_CREATE_SIZE];

/* NULL until the InitAPI row and again after TerminateAPI, so main tests it before asking for a
   status message. */
static MIRT_TTS_Api api = NULL;
static MIRT_TTS_Api lingware = NULL;
static MIRT_Channel chan = NULL;
static MIRT_Channel fileChan = NULL;
/* Keeps the value of a channel that has already been closed, for the rows that expect
   MIRT_ERR_CHANNEL_HANDLE. */
static MIRT_Channel dead = NULL;
/* Reused in turn by the server and client channels. CloseSplit has to run between two opens: it
   sets the handle back to NULL, and without that the check for a non-null handle would pass on the
   old value. */
static MIRT_Channel split = NULL;
/* Its address is what counts, not its value: UserData checks that the same pointer comes back from
   the channel. */
static int userData = 0;
static int samplesHeard = 0;
static int visemesHeard = 0;
/* Counts markers from both channels that register Marker, the one opened by ClientGen and the one
   opened by GenChannel. It is not reset between them. */
static int markersHeard = 0;
static int32_t lastMarker = 0;
/* Scratch outputs shared by the rows, keeping their contents from one row to the next. Wrappers
   that must prove a write first store a value the check would reject, such as -1 or "x". */
static char text[MIRT_TEXT_SIZE];
static char text2[MIRT_TEXT_SIZE];
static int32_t n1, n2, n3, n4;

/* Adds up the counts and leaves the audio itself alone. SynthWhileAborted compares the total
   before and after its call. */
static void Samples(MIRT_TTS_Api a, MIRT_Channel c, const int16_t* s, int32_t count, void* u) {
    (void)a;
    (void)c;
    (void)s;
    (void)u;
    samplesHeard += count;
}
static void Marker(MIRT_TTS_Api a, MIRT_Channel c, int32_t marker, void* u) {
    (void)a;
    (void)c;
    (void)u;
    ++markersHeard;
    lastMarker = marker;
}
static void Viseme(MIRT_TTS_Api a, MIRT_Channel c, int32_t v, int32_t len, int32_t next, int32_t nextLen,
                   int32_t rate) {
    (void)a;
    (void)c;
    (void)v;
    (void)len;
    (void)next;
    (void)nextLen;
    (void)rate;
    ++visemesHeard;
}
/* Returns 0 without asking for bytes or delivering samples. The rows for those two functions call
   them directly from the host, outside a decoder callback, and expect MIRT_ERR_DECODER. */
static MIRT_Status Decoder(MIRT_TTS_Api a, MIRT_Channel c, const char* fileName, const char* ending, void* u) {
    (void)a;
    (void)c;
    (void)fileName;
    (void)ending;
    (void)u;
    return 0;
}

/* --- the calls, in table order ------------------------------------------------ */

static MIRT_Status InitAPI(void) {
    MIRT_Status s = MIRT_TTS_InitAPI(&api);
    EXPECT(api != NULL);
    return s;
}
static MIRT_Status StatusMessage(void) {
    MIRT_Status s = MIRT_TTS_GetStatusMessage(api, text);
    EXPECT(strcmp(text, "OK") == 0);
    return s;
}
static MIRT_Status EngineInfo(void) {
    MIRT_Status s = MIRT_TTS_GetEngineInfo(api, text, &n1, &n2, &n3, text2, &n4);
    /* Both values are compared exactly, so a library that reports another platform name or another
       number needs a change here. */
    EXPECT(strcmp(text, "Linux") == 0 && n4 == 41003);
    return s;
}
static MIRT_Status FindLingwareFile(void) {
    MIRT_Status s = MIRT_TTS_FindLingwareFile(api, "mirt.pil", voiceDir, text, &n1);
    /* The library must return the same string that Join made by plain concatenation, so this also
       depends on voiceDir ending in a slash. */
    EXPECT(n1 == 1 && strcmp(text, lingwareFile) == 0);
    return s;
}
static MIRT_Status LingwareInfo(void) {
    /* Local because text and text2 already receive the other two strings of this call. */
    char voices[MIRT_TEXT_SIZE];
    return MIRT_TTS_GetLingwareInfo(api, lingwareFile, text, &n1, &n2, &n3, text2, &n4, voices);
}
static MIRT_Status FreeChannelsWithoutEngine(void) {
    /* With -1 stored first, the 0 expected below proves that the call writes its output even
       though it returns MIRT_ERR_ENGINE_STATE. */
    n1 = -1;
    MIRT_Status s = MIRT_TTS_GetNrFreeChannels(api, &n1);
    EXPECT(n1 == 0);
    return s;
}
static MIRT_Status NewChannelWithoutEngine(void) {
    MIRT_Channel c = NULL;
    MIRT_Status s = MIRT_TTS_NewChannel(api, &c);
    EXPECT(c == NULL);
    return s;
}
/* The mixed case of the name shows that letter case does not matter: "aLaW" must still give 2. */
static MIRT_Status EncodingALaw(void) {
    n1 = -1;
    MIRT_Status s = MIRT_TTS_StringToEncoding(api, "aLaW", &n1);
    EXPECT(n1 == 2);
    return s;
}
/* An unknown name is reported in two ways, by the status and by an output of 0, which replaces the
   -1 stored here. */
static MIRT_Status EncodingUnknown(void) {
    n1 = -1;
    MIRT_Status s = MIRT_TTS_StringToEncoding(api, "pcm", &n1);
    EXPECT(n1 == 0);
    return s;
}
static MIRT_Status ULaw(void) {
    /* 0 and 32767 give the codes 127 and 0; -1 gives 255. */
    int16_t samples[3] = {0, 32767, -1};
    MIRT_Status s = MIRT_TTS_LinToULaw(api, samples, 3);
    /* The conversion works in place: each code goes back into the 16-bit slot of its sample. The
       codes for 0 and -1 differ only in the top bit of the byte, 127 (0x7F) against 255 (0xFF). */
    EXPECT(samples[0] == 127 && samples[1] == 0 && samples[2] == 255);
    return s;
}
static MIRT_Status ALaw(void) {
    int16_t samples[1] = {0};
    MIRT_Status s = MIRT_TTS_LinToALaw(api, samples, 1);
    /* A-law sets the sign bit for a non-negative sample and then inverts every second bit: 0x80
       XOR 0x55 gives 0xD5 for silence. */
    EXPECT(samples[0] == 0xD5);
    return s;
}
static MIRT_Status ALawNegativeCount(void) {
    int16_t samples[1] = {0};
    MIRT_Status s = MIRT_TTS_LinToALaw(api, samples, -1);
    /* The sample must stay untouched when the count is refused; a conversion would have turned the
       0 into 0xD5. */
    EXPECT(samples[0] == 0);
    return s;
}
/* Two rows in succession use this wrapper. The first starts the engine, the second must get
   MIRT_ERR_ENGINE_STATE because it is already running. */
static MIRT_Status StartupEngine(void) { return MIRT_TTS_StartupEngine(api, voiceDir, ""); }
static MIRT_Status NrVoices(void) {
    MIRT_Status s = MIRT_TTS_GetNrVoices(api, &n1);
    EXPECT(n1 == 1);
    return s;
}
static MIRT_Status NrVoicesNullHandle(void) { return MIRT_TTS_GetNrVoices(NULL, &n1); }
/* Index 0 is the one valid index, since NrVoices expects a single voice. The name "anna" is
   written out again in many later rows, so another voice means changing them all. */
static MIRT_Status VoiceName(void) {
    MIRT_Status s = MIRT_TTS_GetVoiceName(api, 0, text);
    EXPECT(strcmp(text, "anna") == 0);
    return s;
}
static MIRT_Status VersId(void) { return MIRT_TTS_GetLingwareVersId(api, 0, text); }
static MIRT_Status FreeChannels(void) {
    MIRT_Status s = MIRT_TTS_GetNrFreeChannels(api, &n1);
    /* The full 64 are expected because this row stands before the first row that opens a channel.
       Moving it to a place where a channel is open could change the count. */
    EXPECT(n1 == 64);
    return s;
}
static MIRT_Status FileChannelBadEncoding(void) {
    /* A local handle keeps fileChan out of this failing call, and its NULL start value shows that
       no handle is handed out for encoding 3. */
    MIRT_Channel c = NULL;
    MIRT_Status s = MIRT_TTS_NewFileChannel(api, "anna", soundFile, 3, &c);
    EXPECT(c == NULL);
    return s;
}
static MIRT_Status FileChannel(void) {
    MIRT_Status s = MIRT_TTS_NewFileChannel(api, "anna", soundFile, MIRT_AUDIO_LIN, &fileChan);
    EXPECT(fileChan != NULL);
    return s;
}
static MIRT_Status CloseFileChannel(void) {
    MIRT_Status s = MIRT_TTS_CloseChannel(api, &fileChan);
    /* Closing takes the address of the handle and sets it to NULL. ClosePlainChannel and DeadClose
       have to work around this. */
    EXPECT(fileChan == NULL);
    return s;
}
static MIRT_Status PlainChannel(void) {
    MIRT_Status s = MIRT_TTS_NewChannel(api, &dead);
    EXPECT(dead != NULL);
    return s;
}
static MIRT_Status ClosePlainChannel(void) {
    /* The handle stays in dead: a closed channel for the calls below. */
    MIRT_Channel c = dead;
    return MIRT_TTS_CloseChannel(api, &c);
}
/* Opens the channel that the rows up to CloseChannel work on. The rate in n1 is reset to 0 first,
   so 16000 must come from this call. */
static MIRT_Status GenChannel(void) {
    n1 = 0;
    MIRT_Status s = MIRT_TTS_NewGenChannel(api, "anna", &Samples, &Marker, &userData, MIRT_AUDIO_LIN, &chan, &n1);
    EXPECT(chan != NULL && n1 == 16000);
    return s;
}
static MIRT_Status UserData(void) {
    void* u = NULL;
    MIRT_Status s = MIRT_TTS_ChannelUserData(api, chan, &u);
    EXPECT(u == &userData);
    return s;
}
static MIRT_Status VisemeProc(void) { return MIRT_TTS_SetVisemeBoundProc(api, chan, &Viseme); }
static MIRT_Status SetVoice(void) { return MIRT_TTS_SetVoice(api, chan, "anna"); }
static MIRT_Status CurVoice(void) {
    MIRT_Status s = MIRT_TTS_GetCurVoice(api, chan, text);
    EXPECT(strcmp(text, "anna") == 0);
    return s;
}
static MIRT_Status SetPreproc(void) { return MIRT_TTS_SetPreprocContext(api, chan, "none"); }
static MIRT_Status CurPreproc(void) {
    MIRT_Status s = MIRT_TTS_GetCurPreprocContext(api, chan, text);
    /* text still holds "anna" from the CurVoice row, so an empty string shows that the call wrote
       it. The name "none" set one row earlier was accepted with MIRT_OK but is not what is read
       back. */
    EXPECT(text[0] == '\0');
    return s;
}
static MIRT_Status SetProsody(void) { return MIRT_TTS_SetProsodyContext(api, chan, NULL); }
static MIRT_Status CurProsody(void) { return MIRT_TTS_GetCurProsodyContext(api, chan, text); }
static MIRT_Status SetMarkup(void) { return MIRT_TTS_SetMarkupHandlingMode(api, chan, 2); }
/* Mode 3 is outside 0 to 2, yet the row expects MIRT_OK. The status does not reveal the bad value,
   so CurMarkup checks that the mode is still in range. */
static MIRT_Status SetMarkupIllegal(void) { return MIRT_TTS_SetMarkupHandlingMode(api, chan, 3); }
static MIRT_Status CurMarkup(void) {
    n1 = -1;
    MIRT_Status s = MIRT_TTS_GetCurMarkupHandlingMode(api, chan, &n1);
    EXPECT(n1 >= 0 && n1 <= 2);
    return s;
}
/* 1000 lies above the upper limit of 500 and is still answered with MIRT_OK. CurSpeed then checks
   only the range 20 to 500, which holds whether the value was limited or ignored. */
static MIRT_Status SetSpeedIllegal(void) { return MIRT_TTS_SetSpeed(api, chan, 1000); }
static MIRT_Status CurSpeed(void) {
    n1 = -1;
    MIRT_Status s = MIRT_TTS_GetCurSpeed(api, chan, &n1);
    EXPECT(n1 >= 20 && n1 <= 500);
    return s;
}
static MIRT_Status CurSpeedMissingOut(void) { return MIRT_TTS_GetCurSpeed(api, chan, NULL); }
static MIRT_Status SetPitch(void) { return MIRT_TTS_SetPitch(api, chan, 150); }
static MIRT_Status CurPitch(void) {
    n1 = -1;
    MIRT_Status s = MIRT_TTS_GetCurPitch(api, chan, &n1);
    EXPECT(n1 >= 50 && n1 <= 200);
    return s;
}
/* -3000 is below the lower limit of -2000 that CurVolume checks, and as with speed the status is
   MIRT_OK. */
static MIRT_Status SetVolume(void) { return MIRT_TTS_SetVolume(api, chan, -3000); }
static MIRT_Status CurVolume(void) {
    n1 = -1;
    MIRT_Status s = MIRT_TTS_GetCurVolume(api, chan, &n1);
    EXPECT(n1 >= -2000 && n1 <= 20000);
    return s;
}
/* Finish looks for this exact value in lastMarker, so the two must be changed together. */
static MIRT_Status PosMarker(void) { return MIRT_TTS_PutPosMarker(api, chan, -17); }
static MIRT_Status SynthChar(void) { return MIRT_TTS_SynthesizeChar(api, chan, 'a'); }
static MIRT_Status SynthesizeStr(void) { return MIRT_TTS_SynthesizeStr(api, chan, "a"); }
static MIRT_Status SynthStrUtf16(void) {
    /* The second unit is an accented letter outside ASCII, and the 0 ends the string, as no length
       is passed. */
    static const uint16_t units[] = {'a', 0xE9, 0};
    return MIRT_TTS_SynthStr(api, chan, units, MIRT_TTS_STRING_UTF16);
}
static MIRT_Status SynthStringUtf32(void) {
    /* 0x1F600 lies above 0xFFFF, so it takes one unit here but would need a surrogate pair in
       UTF-16. */
    static const uint32_t units[] = {'a', 0x1F600, 0};
    return MIRT_TTS_SynthString(api, chan, units, MIRT_TTS_STRING_UTF32);
}
/* Encoding 7 is not refused: the row expects MIRT_OK, unlike the bad audio encodings, which give
   MIRT_ERR_ARGUMENT. */
static MIRT_Status SynthStringUnknownEncoding(void) { return MIRT_TTS_SynthString(api, chan, "a", 7); }
static MIRT_Status SynthesizeString(void) { return MIRT_TTS_SynthesizeString(api, chan, "a"); }
/* Makes "virtual.txt" stand for the text file written by main. TextFileMapped can open that name
   only while this mapping exists. */
static MIRT_Status SetMapping(void) { return MIRT_TTS_SetFileNameMapping(api, "virtual.txt", textFile); }
static MIRT_Status TextFileMapped(void) { return MIRT_TTS_SynthesizeTextFile(api, chan, "virtual.txt"); }
/* "other" is not the file the name was mapped to, but the mapping goes all the same: the next row
   uses the same name and must get MIRT_ERR_TEXT_FILE. */
static MIRT_Status DeleteMappingMismatch(void) { return MIRT_TTS_DeleteFileNameMapping(api, "virtual.txt", "other"); }
static MIRT_Status TextFileUnmapped(void) { return MIRT_TTS_SynthesizeTextFile(api, chan, "virtual.txt"); }
static MIRT_Status Finish(void) {
    MIRT_Status s = MIRT_TTS_SynthFinish(api, chan);
    /* The marker set by PosMarker must have arrived by the time the finish call returns. A count
       of exactly 1 also means that the earlier ClientGen channel delivered none. */
    EXPECT(markersHeard == 1 && lastMarker == -17);
    return s;
}
static MIRT_Status VoiceForText(void) {
    /* The range covers the whole text: "the heath" has 3 + 1 + 5 = 9 characters. */
    MIRT_Status s = MIRT_TTS_DetectLanguageByVoice(api, chan, "the heath", 0, 9, text);
    EXPECT(strcmp(text, "anna") == 0);
    return s;
}
/* Neither a channel nor a text is needed: with both NULL and an empty range the call must still
   name the voice. */
static MIRT_Status VoiceForTextNoChannel(void) {
    MIRT_Status s = MIRT_TTS_DetectLanguageByVoice(api, NULL, NULL, 0, 0, text);
    EXPECT(strcmp(text, "anna") == 0);
    return s;
}
static MIRT_Status VoiceForTextNegativeStart(void) { return MIRT_TTS_DetectLanguageByVoice(api, chan, "a", -1, 1, text); }
static char transcription[MIRT_TRANSCRIPTION_SIZE];
static MIRT_Status TranscribeWord(void) {
    return MIRT_TTS_TranscribeWord(api, chan, "a", MIRT_TTS_STRING_UTF8, NULL, transcription);
}
static MIRT_Status TranscribeWordUnknownEncoding(void) {
    /* The "x" makes the check below meaningful: the call returns MIRT_OK for the unknown encoding
       4 but must leave an empty transcription. */
    strcpy(transcription, "x");
    MIRT_Status s = MIRT_TTS_TranscribeWord(api, chan, "a", 4, NULL, transcription);
    EXPECT(transcription[0] == '\0');
    return s;
}
static MIRT_Status AddUserLexEntry(void) {
    static const uint16_t word[] = {'w', 0xE9, 0};
    return MIRT_TTS_AddUserLexEntry(api, "anna", "N", word, MIRT_TTS_STRING_UTF16, "a:", 1);
}
/* The same voice and category give MIRT_ERR_INTERNAL with a known encoding, so MIRT_OK here
   suggests that an unknown encoding ends the call before the lexicon is reached. */
static MIRT_Status AddUserLexEntryUnknownEncoding(void) {
    return MIRT_TTS_AddUserLexEntry(api, "anna", "N", "word", 7, "a:", 1);
}
static MIRT_Status DeleteUserLexEntry(void) {
    return MIRT_TTS_DeleteUserLexEntry(api, "anna", "N", "word", MIRT_TTS_STRING_NATIVE, NULL, 1);
}
static MIRT_Status InstallDecoder(void) { return MIRT_TTS_InstallExternalAudioDecoder(api, chan, "xyz", &Decoder, NULL); }
static MIRT_Status DecoderBytesOutside(void) {
    uint8_t bytes[4];
    /* n1 goes in as the room in the buffer, 4 bytes, and comes out as the number delivered, which
       is 0 outside a decoder callback. */
    n1 = 4;
    MIRT_Status s = MIRT_TTS_GetDecoderBytes(api, chan, bytes, &n1);
    EXPECT(n1 == 0);
    return s;
}
static MIRT_Status DecoderBytesNegative(void) {
    uint8_t bytes[4];
    /* The call is outside a decoder callback as well, but the row expects MIRT_ERR_ARGUMENT, so
       the negative count is what gets reported. */
    n1 = -4;
    return MIRT_TTS_GetDecoderBytes(api, chan, bytes, &n1);
}
static MIRT_Status DecoderSamplesOutside(void) {
    static const int16_t samples[1] = {1};
    return MIRT_TTS_PutDecoderSamples(api, chan, samples, 1);
}
/* Used by two rows: the first removes "xyz", the second finds it gone and returns
   MIRT_ERR_DECODER_TABLE. The Abort row directly after expects that same status, so no row may
   come between them. */
static MIRT_Status DeinstallDecoder(void) { return MIRT_TTS_DeinstallExternalAudioDecoder(api, chan, "xyz"); }
static MIRT_Status Abort(void) { return MIRT_TTS_Abort(api, chan); }
static MIRT_Status SynthWhileAborted(void) {
    int before = samplesHeard;
    MIRT_Status s = MIRT_TTS_SynthesizeString(api, chan, "a");
    /* An aborted channel accepts the text with MIRT_OK but delivers no audio. The total is
       compared with its earlier value because it already includes samples from previous rows. */
    EXPECT(samplesHeard == before);
    return s;
}
static MIRT_Status ResetAbort(void) { return MIRT_TTS_ResetAbort(api, chan); }
static MIRT_Status CloseChannel(void) {
    MIRT_Status s = MIRT_TTS_CloseChannel(api, &chan);
    EXPECT(chan == NULL);
    return s;
}
static MIRT_Status DeadSpeed(void) {
    n1 = -1;
    MIRT_Status s = MIRT_TTS_GetCurSpeed(api, dead, &n1);
    /* The output is written despite the error status: a closed channel reads back as speed 100,
       replacing the -1. */
    EXPECT(n1 == 100);
    return s;
}
static MIRT_Status DeadVoice(void) {
    strcpy(text, "x");
    MIRT_Status s = MIRT_TTS_GetCurVoice(api, dead, text);
    EXPECT(text[0] == '\0');
    return s;
}
/* 100 is within the valid range, so the closed handle is the one thing wrong with this call. */
static MIRT_Status DeadSetSpeed(void) { return MIRT_TTS_SetSpeed(api, dead, 100); }
static MIRT_Status DeadMarker(void) { return MIRT_TTS_PutPosMarker(api, dead, 1); }
static MIRT_Status DeadSynth(void) { return MIRT_TTS_SynthesizeChar(api, dead, 'a'); }
static MIRT_Status DeadDecoder(void) { return MIRT_TTS_InstallExternalAudioDecoder(api, dead, "xyz", NULL, NULL); }
static MIRT_Status DeadAbort(void) { return MIRT_TTS_Abort(api, dead); }
static MIRT_Status DeadClose(void) {
    MIRT_Channel c = dead;
    return MIRT_TTS_CloseChannel(api, &c);
}
static MIRT_Status Shutdown(void) { return MIRT_TTS_ShutdownEngine(api); }
/* Loads without using the API handle. The result must stay loaded while the engine started by
   StartupWithLingware runs, so the table shuts the engine down before UnloadLingware. */
static MIRT_Status LoadLingware(void) {
    MIRT_Status s = MIRT_TTS_LoadLingware(voiceDir, NULL, &lingware);
    EXPECT(lingware != NULL);
    return s;
}
static MIRT_Status StartupWithLingware(void) { return MIRT_TTS_StartupEngineWithLingware(api, lingware); }
static MIRT_Status UnloadLingware(void) {
    MIRT_Status s = MIRT_TTS_UnloadLingware(&lingware);
    EXPECT(lingware == NULL);
    return s;
}
/* Relies on the previous row having set lingware to NULL; the second unload must then report
   MIRT_ERR_SYSTEM_HANDLE. */
static MIRT_Status UnloadNull(void) { return MIRT_TTS_UnloadLingware(&lingware); }
static MIRT_Status TerminateAPI(void) {
    MIRT_Status s = MIRT_TTS_TerminateAPI(&api);
    EXPECT(api == NULL);
    return s;
}

static MIRT_Status ServerChannelMissingOut(void) {
    return MIRT_TTS_NewDorikServerFileChannel(api, "anna", itemFile, NULL);
}
static MIRT_Status ServerChannelNoItemEnding(void) {
    /* soundFile ends in .wav instead of .isu, which is enough for a refusal, and split must still
       be NULL afterwards. */
    MIRT_Status s = MIRT_TTS_NewDorikServerFileChannel(api, "anna", soundFile, &split);
    EXPECT(split == NULL);
    return s;
}
/* Starts the item file that ClientItems reads later. FeedServer and CloseSplit must come between
   the two, so that the items exist and the file is closed. */
static MIRT_Status ServerChannel(void) {
    MIRT_Status s = MIRT_TTS_NewDorikServerFileChannel(api, "anna", itemFile, &split);
    EXPECT(split != NULL);
    return s;
}
static MIRT_Status FeedServer(void) { return MIRT_TTS_SynthesizeString(api, split, "a a"); }
static MIRT_Status CloseSplit(void) {
    MIRT_Status s = MIRT_TTS_CloseChannel(api, &split);
    EXPECT(split == NULL);
    return s;
}
static MIRT_Status ClientFileBadEncoding(void) {
    /* The channel is made but not started; the host closes it. */
    MIRT_Status s = MIRT_TTS_NewDorikClientFileChannel(api, "anna", clientSound, 3, &split);
    /* Unlike FileChannelBadEncoding, this failure leaves a real handle behind. The CloseSplit row
       that follows is needed, or ClientFile would overwrite the handle while its channel is still
       open. */
    EXPECT(split != NULL);
    return s;
}
static MIRT_Status ClientFile(void) {
    MIRT_Status s = MIRT_TTS_NewDorikClientFileChannel(api, "anna", clientSound, MIRT_AUDIO_LIN, &split);
    EXPECT(split != NULL);
    return s;
}
/* Runs twice on the same item file, first into the sound file channel and then into the callback
   channel of ClientGen. */
static MIRT_Status ClientItems(void) { return MIRT_TTS_SynthesizeDorikFile(api, split, itemFile); }
static MIRT_Status ClientMissingItems(void) { return MIRT_TTS_SynthesizeDorikFile(api, split, "none.isu"); }
static MIRT_Status ClientGenMissingRate(void) {
    MIRT_Channel c = NULL;
    MIRT_Status s = MIRT_TTS_NewDorikClientGenChannel(api, "anna", &Samples, &Marker, &userData, 0, &c, NULL);
    EXPECT(c == NULL);
    return s;
}
static MIRT_Status ClientGen(void) {
    n1 = 0;
    MIRT_Status s = MIRT_TTS_NewDorikClientGenChannel(api, "anna", &Samples, &Marker, &userData, 0, &split, &n1);
    EXPECT(split != NULL && n1 == 16000);
    return s;
}
static MIRT_Status SpeechCreate(void) {
    MIRT_Status s = MIRT_TTS_SpeechCreate(api, "a a", NULL, NULL, NULL, NULL, speech);
    /* The four NULL arguments before the result are accepted, and the text placed in speech must
       contain at least one line break. */
    EXPECT(strchr(speech, '\n') != NULL);
    return s;
}
static MIRT_Status SpeechCreateMissingResult(void) {
    return MIRT_TTS_SpeechCreate(api, "a a", NULL, NULL, NULL, NULL, NULL);
}

/* CheckCoverage and the messages look at name alone, so it must be kept equal to the export that
   call really uses. */
struct Row {
    const char* name; /* the export the row calls */
    MIRT_Status (*call)(void);
    MIRT_Status expected;
};

/* The order is part of the test: calls without an engine, engine start, split server and client
   channels, the callback channel, the closed handle, and last the separately loaded lingware. A
   new row must leave the handles, counters and last status as the rows after it expect them. */
static const struct Row rows[] = {
    {"MIRT_TTS_InitAPI", &InitAPI, MIRT_OK},
    {"MIRT_TTS_GetStatusMessage", &StatusMessage, MIRT_OK},
    {"MIRT_TTS_GetEngineInfo", &EngineInfo, MIRT_OK},
    {"MIRT_TTS_FindLingwareFile", &FindLingwareFile, MIRT_OK},
    {"MIRT_TTS_GetLingwareInfo", &LingwareInfo, MIRT_OK},
    {"MIRT_TTS_GetNrFreeChannels", &FreeChannelsWithoutEngine, MIRT_ERR_ENGINE_STATE},
    {"MIRT_TTS_NewChannel", &NewChannelWithoutEngine, MIRT_ERR_ENGINE_STATE},
    {"MIRT_TTS_StringToEncoding", &EncodingALaw, MIRT_OK},
    {"MIRT_TTS_StringToEncoding", &EncodingUnknown, MIRT_ERR_ENCODING_NAME},
    {"MIRT_TTS_LinToULaw", &ULaw, MIRT_OK},
    {"MIRT_TTS_LinToALaw", &ALaw, MIRT_OK},
    {"MIRT_TTS_LinToALaw", &ALawNegativeCount, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_StartupEngine", &StartupEngine, MIRT_OK},
    {"MIRT_TTS_StartupEngine", &StartupEngine, MIRT_ERR_ENGINE_STATE},
    {"MIRT_TTS_GetNrVoices", &NrVoices, MIRT_OK},
    {"MIRT_TTS_GetNrVoices", &NrVoicesNullHandle, MIRT_ERR_SYSTEM_HANDLE},
    {"MIRT_TTS_GetVoiceName", &VoiceName, MIRT_OK},
    {"MIRT_TTS_GetLingwareVersId", &VersId, MIRT_OK},
    {"MIRT_TTS_GetNrFreeChannels", &FreeChannels, MIRT_OK},
    {"MIRT_TTS_NewFileChannel", &FileChannelBadEncoding, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_NewFileChannel", &FileChannel, MIRT_OK},
    {"MIRT_TTS_CloseChannel", &CloseFileChannel, MIRT_OK},
    {"MIRT_TTS_NewDorikServerFileChannel", &ServerChannelMissingOut, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_NewDorikServerFileChannel", &ServerChannelNoItemEnding, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_NewDorikServerFileChannel", &ServerChannel, MIRT_OK},
    {"MIRT_TTS_SynthesizeString", &FeedServer, MIRT_OK},
    {"MIRT_TTS_CloseChannel", &CloseSplit, MIRT_OK},
    {"MIRT_TTS_NewDorikClientFileChannel", &ClientFileBadEncoding, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_CloseChannel", &CloseSplit, MIRT_OK},
    {"MIRT_TTS_NewDorikClientFileChannel", &ClientFile, MIRT_OK},
    {"MIRT_TTS_SynthesizeDorikFile", &ClientItems, MIRT_OK},
    {"MIRT_TTS_SynthesizeDorikFile", &ClientMissingItems, MIRT_ERR_ITEM_FILE},
    {"MIRT_TTS_CloseChannel", &CloseSplit, MIRT_OK},
    {"MIRT_TTS_NewDorikClientGenChannel", &ClientGenMissingRate, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_NewDorikClientGenChannel", &ClientGen, MIRT_OK},
    {"MIRT_TTS_SynthesizeDorikFile", &ClientItems, MIRT_OK},
    {"MIRT_TTS_CloseChannel", &CloseSplit, MIRT_OK},
    {"MIRT_TTS_SpeechCreate", &SpeechCreateMissingResult, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_SpeechCreate", &SpeechCreate, MIRT_OK},
    {"MIRT_TTS_NewChannel", &PlainChannel, MIRT_OK},
    {"MIRT_TTS_CloseChannel", &ClosePlainChannel, MIRT_OK},
    {"MIRT_TTS_NewGenChannel", &GenChannel, MIRT_OK},
    {"MIRT_TTS_ChannelUserData", &UserData, MIRT_OK},
    {"MIRT_TTS_SetVisemeBoundProc", &VisemeProc, MIRT_OK},
    {"MIRT_TTS_SetVoice", &SetVoice, MIRT_OK},
    {"MIRT_TTS_GetCurVoice", &CurVoice, MIRT_OK},
    {"MIRT_TTS_SetPreprocContext", &SetPreproc, MIRT_OK},
    {"MIRT_TTS_GetCurPreprocContext", &CurPreproc, MIRT_OK},
    {"MIRT_TTS_SetProsodyContext", &SetProsody, MIRT_OK},
    {"MIRT_TTS_GetCurProsodyContext", &CurProsody, MIRT_OK},
    {"MIRT_TTS_SetMarkupHandlingMode", &SetMarkup, MIRT_OK},
    {"MIRT_TTS_SetMarkupHandlingMode", &SetMarkupIllegal, MIRT_OK},
    {"MIRT_TTS_GetCurMarkupHandlingMode", &CurMarkup, MIRT_OK},
    {"MIRT_TTS_SetSpeed", &SetSpeedIllegal, MIRT_OK},
    {"MIRT_TTS_GetCurSpeed", &CurSpeed, MIRT_OK},
    {"MIRT_TTS_GetCurSpeed", &CurSpeedMissingOut, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_SetPitch", &SetPitch, MIRT_OK},
    {"MIRT_TTS_GetCurPitch", &CurPitch, MIRT_OK},
    {"MIRT_TTS_SetVolume", &SetVolume, MIRT_OK},
    {"MIRT_TTS_GetCurVolume", &CurVolume, MIRT_OK},
    {"MIRT_TTS_PutPosMarker", &PosMarker, MIRT_OK},
    {"MIRT_TTS_SynthesizeChar", &SynthChar, MIRT_OK},
    {"MIRT_TTS_SynthesizeStr", &SynthesizeStr, MIRT_OK},
    {"MIRT_TTS_SynthStr", &SynthStrUtf16, MIRT_OK},
    {"MIRT_TTS_SynthString", &SynthStringUtf32, MIRT_OK},
    {"MIRT_TTS_SynthString", &SynthStringUnknownEncoding, MIRT_OK},
    {"MIRT_TTS_SynthesizeString", &SynthesizeString, MIRT_OK},
    {"MIRT_TTS_SetFileNameMapping", &SetMapping, MIRT_OK},
    {"MIRT_TTS_SynthesizeTextFile", &TextFileMapped, MIRT_OK},
    {"MIRT_TTS_DeleteFileNameMapping", &DeleteMappingMismatch, MIRT_OK},
    {"MIRT_TTS_SynthesizeTextFile", &TextFileUnmapped, MIRT_ERR_TEXT_FILE},
    {"MIRT_TTS_SynthFinish", &Finish, MIRT_OK},
    {"MIRT_TTS_DetectLanguageByVoice", &VoiceForText, MIRT_OK},
    {"MIRT_TTS_DetectLanguageByVoice", &VoiceForTextNoChannel, MIRT_OK},
    {"MIRT_TTS_DetectLanguageByVoice", &VoiceForTextNegativeStart, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_TranscribeWord", &TranscribeWord, MIRT_ERR_INTERNAL}, /* the voice has no SAMPA map */
    {"MIRT_TTS_TranscribeWord", &TranscribeWordUnknownEncoding, MIRT_OK},
    {"MIRT_TTS_AddUserLexEntry", &AddUserLexEntry, MIRT_ERR_INTERNAL}, /* nor user lexicon categories */
    {"MIRT_TTS_AddUserLexEntry", &AddUserLexEntryUnknownEncoding, MIRT_OK},
    {"MIRT_TTS_DeleteUserLexEntry", &DeleteUserLexEntry, MIRT_ERR_INTERNAL},
    {"MIRT_TTS_InstallExternalAudioDecoder", &InstallDecoder, MIRT_OK},
    {"MIRT_TTS_GetDecoderBytes", &DecoderBytesOutside, MIRT_ERR_DECODER},
    {"MIRT_TTS_GetDecoderBytes", &DecoderBytesNegative, MIRT_ERR_ARGUMENT},
    {"MIRT_TTS_PutDecoderSamples", &DecoderSamplesOutside, MIRT_ERR_DECODER},
    {"MIRT_TTS_DeinstallExternalAudioDecoder", &DeinstallDecoder, MIRT_OK},
    {"MIRT_TTS_DeinstallExternalAudioDecoder", &DeinstallDecoder, MIRT_ERR_DECODER_TABLE},
    /* Abort answers the status the last export left. */
    {"MIRT_TTS_Abort", &Abort, MIRT_ERR_DECODER_TABLE},
    {"MIRT_TTS_SynthesizeString", &SynthWhileAborted, MIRT_OK},
    {"MIRT_TTS_ResetAbort", &ResetAbort, MIRT_OK},
    {"MIRT_TTS_CloseChannel", &CloseChannel, MIRT_OK},
    /* Abort opens no context: it answers the status the last call left (0 here). */
    {"MIRT_TTS_Abort", &DeadAbort, MIRT_OK},
    {"MIRT_TTS_GetCurSpeed", &DeadSpeed, MIRT_ERR_CHANNEL_HANDLE},
    {"MIRT_TTS_GetCurVoice", &DeadVoice, MIRT_ERR_CHANNEL_HANDLE},
    {"MIRT_TTS_SetSpeed", &DeadSetSpeed, MIRT_ERR_CHANNEL_HANDLE},
    {"MIRT_TTS_PutPosMarker", &DeadMarker, MIRT_ERR_CHANNEL_HANDLE},
    {"MIRT_TTS_SynthesizeChar", &DeadSynth, MIRT_ERR_CHANNEL_HANDLE},
    {"MIRT_TTS_InstallExternalAudioDecoder", &DeadDecoder, MIRT_ERR_CHANNEL_HANDLE},
    {"MIRT_TTS_CloseChannel", &DeadClose, MIRT_ERR_CHANNEL_HANDLE},
    {"MIRT_TTS_ShutdownEngine", &Shutdown, MIRT_OK},
    {"MIRT_TTS_ShutdownEngine", &Shutdown, MIRT_ERR_ENGINE_STATE},
    {"MIRT_TTS_LoadLingware", &LoadLingware, MIRT_OK},
    {"MIRT_TTS_StartupEngineWithLingware", &StartupWithLingware, MIRT_OK},
    {"MIRT_TTS_ShutdownEngine", &Shutdown, MIRT_OK},
    {"MIRT_TTS_UnloadLingware", &UnloadLingware, MIRT_OK},
    {"MIRT_TTS_UnloadLingware", &UnloadNull, MIRT_ERR_SYSTEM_HANDLE},
    {"MIRT_TTS_TerminateAPI", &TerminateAPI, MIRT_OK},
};
static const size_t nrRows = sizeof rows / sizeof rows[0];

/* Every MIRT_TTS_ name of the export list has a row; 0 when the list was read. */
static int CheckCoverage(const char* listFile) {
    char line[256];
    FILE* f = fopen(listFile, "r");
    size_t i;
    if (f == NULL) {
        fprintf(stderr, "cannot read %s\n", listFile);
        return 1;
    }
    while (fgets(line, sizeof line, f) != NULL) {
        int found = 0;
        /* Cuts the line at the first blank, tab or line end, so "MIRT_TTS_Abort\r\n" becomes
           "MIRT_TTS_Abort". Without such a character the index is the string length and the write
           changes nothing. */
        line[strcspn(line, " \t\r\n")] = '\0';
        /* 9 is the length of the prefix. Empty lines and other names in the list are passed over. */
        if (strncmp(line, "MIRT_TTS_", 9) != 0) continue;
        for (i = 0; i < nrRows && !found; ++i) found = strcmp(rows[i].name, line) == 0;
        if (!found) {
            fprintf(stderr, "%s is exported but not called\n", line);
            /* A missing row counts as a failure but does not stop the run; the calls are still
               made and main ends with 1. */
            ++failures;
        }
    }
    fclose(f);
    return 0;
}

static int Join(char* out, size_t size, const char* dir, const char* name) {
    /* snprintf returns the length the full string needs without its null, so equality already
       means it was cut: with size 512, a length of 511 fits and 512 does not. No separator is
       added, hence the slash required at the end of the directory. */
    return snprintf(out, size, "%s%s", dir, name) < (int)size;
}

int main(int argc, char** argv) {
    size_t i;
    FILE* f;
    if (argc != 3) {
        fprintf(stderr, "usage: c_host_tts_calls VOICE_DIR/ EXPORT_LIST\n");
        return 2;
    }
    voiceDir = argv[1];
    if (!Join(textFile, sizeof textFile, voiceDir, "host_text.txt") ||
        !Join(soundFile, sizeof soundFile, voiceDir, "host_out.wav") ||
        !Join(lingwareFile, sizeof lingwareFile, voiceDir, "mirt.pil") ||
        !Join(itemFile, sizeof itemFile, voiceDir, "host_split.isu") ||
        !Join(clientSound, sizeof clientSound, voiceDir, "host_split.wav")) {
        fprintf(stderr, "directory name too long\n");
        return 2;
    }
    /* Input for the TextFileMapped row. It is closed before the table runs so that the text is on
       file when the library opens it; the directory must therefore be writable. */
    f = fopen(textFile, "w");
    if (f == NULL) return 2;
    fputs("a a", f);
    fclose(f);
    /* Nonzero means the list could not be opened; uncovered names are counted in failures instead. */
    if (CheckCoverage(argv[2]) != 0) return 2;
    for (i = 0; i < nrRows; ++i) {
        MIRT_Status status;
        currentRow = rows[i].name;
        status = rows[i].call();
        printf("%-40s %6d\n", rows[i].name, (int)status);
        if (status != rows[i].expected) {
            /* Starts empty because no message can be fetched while api is NULL, as when InitAPI
               fails or once TerminateAPI has cleared the handle. */
            char msg[MIRT_TEXT_SIZE] = "";
            if (api != NULL) MIRT_TTS_GetStatusMessage(api, msg);
            fprintf(stderr, "row %d %s: status %d, expected %d (%s)\n", (int)i, rows[i].name, (int)status,
                    (int)rows[i].expected, msg);
            ++failures;
        }
    }
    if (failures != 0) return 1;
    puts("C host of the high-level family ok");
    return 0;
}
