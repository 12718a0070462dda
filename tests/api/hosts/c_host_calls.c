/* A host written in C that calls every export of the low-level family at
 * least once, from a table of calls with the status each must give: on the
 * lingware of the first directory (no voices, so channel calls go to a channel
 * that is not live) and on the voice lingware of the second (a live channel
 * with host callbacks and a host decoder). The export list given third must
 * name no low-level export the table lacks. */
#include "api/mirt.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "c_host_check.h"

/* Checks each call by its returned status and by what it leaves in static variables. One macro
   list expands first into a wrapper function per row and then into the table of those wrappers;
   main writes the input files, runs the rows in order, compares the export list with the row
   names, and finally tests the variables. The rows depend on their order: handles, counts and
   texts written by one are the arguments of later ones, so moving or inserting a row can change
   what others get. A wrong status is counted and the run goes on, so one early failure can bring
   many later ones. */
int failures = 0;

/* --- what the calls work on ------------------------------------------------- */

static char dir[512];
/* Like dir, it must end with its path delimiter, because PrepareInput appends file names to it
   directly. */
static char voiceDir[512];
/* Holds the longest directory main accepts, 511 characters, plus the 22 of c_host_calls_input.txt
   and the terminator: 534 of 600 bytes. A longer file name in PrepareInput has to keep within that
   margin. */
static char inputFile[600];
static char playItems[600];
static char unitItems[600];
static char clip[600];
static char nul[600];
static MIRT_System sys;
/* Set by the new_engine row and expected to be NULL again after closeeng. The abort_noengine row
   relies on this: it passes the same variable and expects the engine handle error. */
static MIRT_Engine engine;
static MIRT_Lingware lingware;
static MIRT_Lingware config;
/* Rows that pass it mostly expect MIRT_ERR_CHANNEL_HANDLE, but a bad argument comes first:
   getbytes_neg, with a count of -1, expects MIRT_ERR_ARGUMENT although the channel is NULL too.
   The abort and reset rows expect MIRT_OK with it. */
static MIRT_Channel channel; /* stays NULL: no voice, no channel */
static MIRT_Channel newChannel;
static MIRT_TextFile textFile;
/* Scratch output shared by many rows, each free to overwrite it. A text that main tests later
   needs a buffer of its own, as fullName, language and liveWarning have. */
static char text[MIRT_TEXT_SIZE];
static char text2[MIRT_TEXT_SIZE];
static char fullName[MIRT_TEXT_SIZE];
/* Mostly scratch, but n1 also carries values between rows. The detect row stores its count there,
   detected writes to n2 so as not to disturb it, and detected_bad then uses n1 as an index just
   past the last language. The decoder byte rows take n1 as their request size, so whatever row
   wrote it last must not leave it negative. */
static int32_t n1, n2, n3, n4, n5;
/* Passed by address as a request size in getbytes_neg. It is a variable of its own so that main
   can see that the refused call left it at -1. */
static int32_t negative = -1;
static char eol, delim;
static char transcription[MIRT_TRANSCRIPTION_SIZE];
static char speech[MIRT_SPEECH_CREATE_SIZE];
/* Two separate reads of the same input file: cmdLine is filled through stdin, lineRead through a
   text file handle. Both must therefore get the first line, and neither read moves the other on. */
static char cmdLine[MIRT_TEXT_SIZE], lineRead[MIRT_TEXT_SIZE], language[MIRT_TEXT_SIZE];
/* Starts non-empty so that an empty string afterwards proves the getmodstr row wrote the default,
   even though that row returns an error. */
static char voiceValue[MIRT_TEXT_SIZE] = "x";
/* Starts at -1, which is not the default of 100 that main expects, so a call that writes nothing
   is noticed. */
static int32_t speedValue = -1;
/* The ulaw row converts these four in place and the alaw row then converts the result again, so
   the starting values are gone after the first of them. Later rows that pass the array expect
   errors and do not depend on its contents. */
static int16_t samples[4] = {0, 1000, -1000, 32767};
static uint8_t bytes[8];
static MIRT_SamplesProc samplesProc;
static MIRT_PosMarkerProc markerProc;
static MIRT_VisemeProc visemeProc;
static void* userData;
/* Volatile because the signal handler changes it outside the normal flow. The interrupt row
   installs the handler, the raise row triggers it once and interrupt_off removes it, which is why
   main expects exactly 1. */
static volatile int interrupts = 0;
/* The voice engine and its live channel. */
static MIRT_System vsys;
/* No row unloads this lingware or closes vengine: v_terminate ends the system with both still
   there. main therefore tests only vsys and live for NULL on the voice side. */
static MIRT_Lingware vlingware;
static MIRT_Engine vengine;
/* Set by v_chan and needed by nearly every v_ row up to v_close, which must set it back to NULL. */
static MIRT_Channel live;
static int32_t liveRate;
static char liveVoice[MIRT_TEXT_SIZE];
static int32_t liveSpeed = -1;
/* Read straight after the v_speed row, so the expected count of 1 covers only the warning for the
   speed of 1000. A row placed before v_nrwarn that causes a warning of its own would break the
   check. */
static int32_t liveWarnings = -1;
static char liveWarning[MIRT_TEXT_SIZE];
static int32_t liveWarningCode;

/* What the live channel's callbacks and decoder heard. */
static struct {
    /* A running total over all rows that make output. The decoder accounts for 5 of them, so main
       asks for more than 5 to be sure that the corpus unit was heard as well. */
    int32_t samples;
    int32_t markers;
    /* Keeps the first four texts, in order of arrival. The counter goes on beyond four, so surplus
       markers still fail the test for exactly two. */
    char marker[4][MIRT_TEXT_SIZE];
    int32_t boundaries;
    int32_t decoded;        /* bytes the decoder read */
    int32_t decoderCalls;
    MIRT_Status exchange;   /* the first failing status of the byte and sample exchange */
} heard;

/* Counts only the block length, as the sample values are not tested here. Blocks may be of any
   size because just the sum matters. */
static void OnSamples(MIRT_Engine e, MIRT_Channel c, const int16_t* s, int32_t n, void* data) {
    (void)e, (void)c, (void)s, (void)data;
    heard.samples += n;
}
static void OnMarker(MIRT_Engine e, MIRT_Channel c, const char* marker, int32_t zero, void* data) {
    (void)e, (void)c, (void)zero, (void)data;
    /* Guards the array only; the count below rises for every marker, stored or not. */
    if (heard.markers < 4) snprintf(heard.marker[heard.markers], MIRT_TEXT_SIZE, "%s", marker);
    ++heard.markers;
}
static void OnViseme(MIRT_Engine e, MIRT_Channel c, int32_t v, int32_t len, int32_t next, int32_t nextLen,
                     int32_t rate, void* data) {
    (void)e, (void)c, (void)v, (void)len, (void)next, (void)nextLen, (void)rate, (void)data;
    ++heard.boundaries;
}
/* Reads the file in pieces of three bytes and pushes each byte as one sample. */
static MIRT_Status HostDecoder(MIRT_Engine e, MIRT_Channel c, const char* file, const char* ending, void* data) {
    (void)file, (void)ending, (void)data;
    /* Must end at 1: the play file names two clips, and only the one ending in .raw is registered
       with this procedure. The .nul ending is registered with a NULL procedure. */
    ++heard.decoderCalls;
    /* The clip holds the bytes 1 to 5, so the loop runs three times. The first pass gets 3 bytes
       and pushes 100, 200 and 300, the second gets 2 and pushes 400 and 500, and the third gets 0
       and ends with MIRT_OK. By then decoded has grown to 5. */
    for (;;) {
        uint8_t piece[3];
        int16_t decoded[3];
        /* n goes in as the room in piece and comes back as the number of bytes delivered, so it
           has to be set to 3 again on each pass. After the short second piece it would otherwise
           ask for 2. */
        int32_t n = 3, i;
        MIRT_Status status = MIRT_GetDecoderBytes(e, c, piece, &n);
        if (status == MIRT_OK && n > 0) {
            /* The largest byte gives 255 * 100 = 25500, which fits in 16 bits. */
            for (i = 0; i < n; ++i) decoded[i] = (int16_t)(piece[i] * 100);
            status = MIRT_PutDecoderSamples(e, c, decoded, n);
        }
        /* Keeps the first failure only, so that a later status cannot hide the cause. It covers
           both the fetch and the push, since status holds whichever ran last. */
        if (status != MIRT_OK && heard.exchange == MIRT_OK) heard.exchange = status;
        /* Zero bytes with MIRT_OK is the normal end of the file; a failing status is handed back
           to the engine unchanged. */
        if (status != MIRT_OK || n == 0) return status;
        heard.decoded += n;
    }
}

/* Counts only signal number 2, which is SIGINT, so the raise row also proves that the number is
   passed on to the host's handler. */
static void OnInterrupt(int signal) {
    if (signal == 2) ++interrupts;
}
/* Gives the decoder row a valid procedure to pass. That row expects the channel to be refused, so
   the body has nothing to decode. */
static MIRT_Status Decoder(MIRT_Engine e, MIRT_Channel c, const char* file, const char* ending, void* data) {
    (void)e, (void)c, (void)file, (void)ending, (void)data;
    return MIRT_OK;
}
/* Raises the interrupt signal; the handler installed only records it. */
static MIRT_Status RaiseInterrupt(void) {
    /* raise returns after the handler has run, so interrupts is already 1 when the next row
       starts. The result is turned into a status so that this step fits into the table like an
       export. */
    return raise(SIGINT) == 0 ? MIRT_OK : MIRT_ERR_INTERNAL;
}

/* --- the table ---------------------------------------------------------------- */
/* X(tag, export, expected status, arguments): the calls in the order they run. */
#define CALLS(X)                                                                                                      \
    X(init_null, MIRT_Initialize, MIRT_OK, ("", NULL))                                                                \
    X(init, MIRT_Initialize, MIRT_OK, (dir, &sys))                                                                    \
    X(sysinfo, MIRT_GetSystemInfo, MIRT_OK, (sys, text, &n1, &n2, &n3, text2, &n4))                                   \
    X(find, MIRT_FindLingwareFile, MIRT_OK, (sys, "mirt.pil", dir, fullName, &n1))                                    \
    X(lwinfo, MIRT_GetLingwareInfo, MIRT_OK, (sys, fullName, text, &n1, &n2, &n3, text2, &n4, &n5))                   \
    X(lwvoice, MIRT_GetLingwareVoiceInfo, MIRT_OK, (sys, fullName, 0, text, text2, &n1, &n2, &n3, &n4))               \
    X(status_sys, MIRT_GetSystemStatusMessage, MIRT_OK, (sys, text))                                                  \
    X(nrwarn_sys, MIRT_GetNrSystemWarnings, MIRT_OK, (sys, &n1))                                                      \
    X(warn_sys, MIRT_GetSystemWarning, MIRT_OK, (sys, 0, &n1, text))                                                  \
    X(load_nohandle, MIRT_LoadLingware, MIRT_ERR_SYSTEM_HANDLE, (NULL, dir, "", &lingware))                           \
    X(load, MIRT_LoadLingware, MIRT_OK, (sys, dir, "", &lingware))                                                    \
    X(loadconf, MIRT_LoadConfiguration, MIRT_OK, (sys, "det", &config))                                               \
    X(nrvoices, MIRT_GetNrOfVoices, MIRT_OK, (sys, &n1))                                                              \
    X(voice, MIRT_GetVoiceInfo, MIRT_ERR_VOICE_NUMBER, (sys, 0, text, text2, &n1, &n2, &n3, &n4))                     \
    X(nralpha, MIRT_GetNrOfPhonAlphabets, MIRT_ERR_VOICE_NUMBER, (sys, 0, &n1))                                       \
    X(alpha, MIRT_GetPhonAlphabetInfo, MIRT_ERR_VOICE_NUMBER, (sys, 0, 0, text))                                      \
    X(nrlang, MIRT_GetNrOfDetectableLanguages, MIRT_OK, (sys, &n1))                                                   \
    X(lang, MIRT_GetDetectableLanguageInfo, MIRT_OK, (sys, 0, text))                                                  \
    X(lang_bad, MIRT_GetDetectableLanguageInfo, MIRT_ERR_INTERNAL, (sys, 1, text))                                    \
    X(modcount, MIRT_GetLingwareModuleCount, MIRT_OK, (sys, lingware, &n1))                                           \
    X(modname, MIRT_GetLingwareModuleName, MIRT_OK, (sys, lingware, 0, text, &n1))                                    \
    X(versid, MIRT_GetLingwareVersId, MIRT_OK, (sys, lingware, 1, text))                                              \
    X(sysmap, MIRT_SetSystemFileNameMapping, MIRT_OK, (sys, "a.txt", "b.txt"))                                        \
    X(sysunmap, MIRT_DeleteSystemFileNameMapping, MIRT_OK, (sys, "a.txt", "other.txt"))                               \
    X(eol, MIRT_EOL, MIRT_OK, (sys, &eol))                                                                            \
    X(delim, MIRT_PathDelimiter, MIRT_OK, (sys, &delim))                                                              \
    X(writemsg, MIRT_WriteMsg, MIRT_OK, (sys, "host message %s %d\n", "one", NULL, NULL, 2, 0, 0))                    \
    X(cmdline, MIRT_ReadCmdLine, MIRT_OK, (sys, "prompt> ", cmdLine, MIRT_TEXT_SIZE))                                 \
    X(cmdline_size, MIRT_ReadCmdLine, MIRT_ERR_ARGUMENT, (sys, "", text, 0))                                          \
    X(open, MIRT_OpenText, MIRT_OK, (sys, inputFile, &textFile, &n1))                                                 \
    X(readline, MIRT_ReadLine, MIRT_OK, (sys, textFile, lineRead, MIRT_TEXT_SIZE, &n1))                               \
    X(close, MIRT_CloseText, MIRT_OK, (sys, &textFile))                                                               \
    X(close_again, MIRT_CloseText, MIRT_ERR_ARGUMENT, (sys, &textFile))                                               \
    X(interrupt, MIRT_InstallUserInterrupt, MIRT_OK, (NULL, &OnInterrupt))                                            \
    X(raise, RaiseInterrupt, MIRT_OK, ())                                                                             \
    X(new_engine, MIRT_NewEngine, MIRT_OK, (sys, NULL, &engine))                                                      \
    X(interrupt_off, MIRT_InstallUserInterrupt, MIRT_OK, (NULL, NULL))                                                \
    X(status_eng, MIRT_GetEngineStatusMessage, MIRT_OK, (engine, text))                                               \
    X(nrwarn_eng, MIRT_GetNrEngineWarnings, MIRT_OK, (engine, &n1))                                                   \
    X(warn_eng, MIRT_GetEngineWarning, MIRT_OK, (engine, 0, &n1, text))                                               \
    X(engmap, MIRT_SetEngineFileNameMapping, MIRT_OK, (engine, "a.txt", "b.txt"))                                     \
    X(engunmap, MIRT_DeleteEngineFileNameMapping, MIRT_OK, (engine, "a.txt", "b.txt"))                                \
    X(ulaw, MIRT_LinToULaw, MIRT_OK, (engine, samples, 4))                                                            \
    X(abort, MIRT_Abort, MIRT_OK, (engine, channel))                                                                  \
    X(reset, MIRT_ResetAbort, MIRT_OK, (engine, channel))                                                             \
    X(alaw, MIRT_LinToALaw, MIRT_OK, (engine, samples, 4))                                                            \
    X(alaw_negative, MIRT_LinToALaw, MIRT_ERR_ARGUMENT, (engine, samples, -1))                                        \
    X(ulaw_noengine, MIRT_LinToULaw, MIRT_ERR_ENGINE_HANDLE, (NULL, samples, 4))                                      \
    X(transcribe_noengine, MIRT_Transcribe, MIRT_ERR_ENGINE_HANDLE, (NULL, channel, "a", MIRT_STRING_BYTES, &n1))     \
    X(transcribe_nochan, MIRT_Transcribe, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "a", MIRT_STRING_BYTES, &n1))    \
    X(speech_noengine, MIRT_SpeechCreate, MIRT_ERR_ENGINE_HANDLE, (NULL, "a", NULL, NULL, NULL, speech))             \
    X(speech_novoice, MIRT_SpeechCreate, MIRT_ERR_CHANNEL_NOT_MADE, (engine, "a", NULL, NULL, NULL, speech))         \
    X(speech_out, MIRT_SpeechCreate, MIRT_ERR_ARGUMENT, (engine, "a", NULL, NULL, NULL, NULL))                       \
    X(detect, MIRT_DetectLanguage, MIRT_OK, (engine, "Haus", MIRT_STRING_BYTES, &n1))                                 \
    X(detected, MIRT_GetDetectedLanguage, MIRT_OK, (engine, 0, language, &n2))                                        \
    X(detected_bad, MIRT_GetDetectedLanguage, MIRT_ERR_INTERNAL, (engine, n1, text2, &n3))                            \
    X(detect_enc, MIRT_DetectLanguage, MIRT_ERR_ARGUMENT, (engine, "Haus", 2, &n3))                                   \
    X(newchan, MIRT_NewChannel, MIRT_ERR_CHANNEL_NOT_MADE, (engine, "", &newChannel, &n1))                            \
    X(setenc, MIRT_SetAudioEncoding, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_AUDIO_ULAW))                     \
    X(getenc, MIRT_GetAudioEncoding, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, &n1))                                 \
    X(setfile, MIRT_SetOutputFile, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "out.wav"))                             \
    X(getfile, MIRT_GetOutputFile, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, text))                                  \
    X(setcb, MIRT_SetOutputCallbacks, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, NULL, NULL, NULL, NULL))             \
    X(getcb, MIRT_GetOutputCallbacks, MIRT_ERR_CHANNEL_HANDLE,                                                        \
      (engine, channel, &samplesProc, &markerProc, &visemeProc, &userData))                                           \
    X(settype, MIRT_SetOutputType, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_OUTPUT_ITEMS))                     \
    X(gettype, MIRT_GetOutputType, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, &n1))                                   \
    X(decoder, MIRT_AddExternalAudioDecoder, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, ".ogg", &Decoder, NULL))      \
    X(getbytes, MIRT_GetDecoderBytes, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, bytes, &n1))                         \
    X(getbytes_neg, MIRT_GetDecoderBytes, MIRT_ERR_ARGUMENT, (engine, channel, bytes, &negative))                     \
    X(putsamples, MIRT_PutDecoderSamples, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, samples, 4))                     \
    X(putsamples_neg, MIRT_PutDecoderSamples, MIRT_ERR_ARGUMENT, (engine, channel, samples, -4))                      \
    X(synthstr, MIRT_SynthStr, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "text", MIRT_STRING_BYTES))                 \
    X(synthstring, MIRT_SynthString, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "text", MIRT_STRING_BYTES))           \
    X(finish, MIRT_SynthFinish, MIRT_ERR_CHANNEL_HANDLE, (engine, channel))                                           \
    X(textfile, MIRT_SynthTextFile, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, inputFile))                            \
    X(itemfile, MIRT_SynthItemFile, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "items.isu"))                          \
    X(modint, MIRT_PutSynthModifInt, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_MODIF_SPEED, 1000))              \
    X(modint_id, MIRT_PutSynthModifInt, MIRT_ERR_ARGUMENT, (engine, channel, MIRT_MODIF_VOICE, 100))                  \
    X(modstr, MIRT_PutSynthModifStr, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_MODIF_VOICE, "anna"))            \
    X(getmodint, MIRT_GetSynthModifInt, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_MODIF_SPEED, &speedValue))    \
    X(getmodstr, MIRT_GetSynthModifStr, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, MIRT_MODIF_VOICE, voiceValue))     \
    X(marker, MIRT_PutPosMarker, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, "-17", MIRT_STRING_BYTES))                \
    X(marker_enc, MIRT_PutPosMarker, MIRT_ERR_ARGUMENT, (engine, channel, "-17", MIRT_STRING_UTF16))                  \
    X(abortstate, MIRT_GetAbortionState, MIRT_ERR_CHANNEL_HANDLE, (engine, channel, &n1))                             \
    X(closechan, MIRT_CloseChannel, MIRT_ERR_CHANNEL_HANDLE, (engine, &channel))                                      \
    X(closeeng, MIRT_CloseEngine, MIRT_OK, (sys, &engine))                                                            \
    X(closeeng_again, MIRT_CloseEngine, MIRT_ERR_ARGUMENT, (sys, &engine))                                            \
    X(abort_noengine, MIRT_Abort, MIRT_ERR_ENGINE_HANDLE, (engine, channel))                                          \
    X(unloadconf, MIRT_UnloadConfiguration, MIRT_OK, (sys, &config))                                                  \
    X(unload, MIRT_UnloadLingware, MIRT_OK, (sys, &lingware))                                                         \
    X(unload_again, MIRT_UnloadLingware, MIRT_ERR_ARGUMENT, (sys, &lingware))                                         \
    X(v_init, MIRT_Initialize, MIRT_OK, (voiceDir, &vsys))                                                          \
    X(v_load, MIRT_LoadLingware, MIRT_OK, (vsys, voiceDir, "", &vlingware))                                         \
    X(v_engine, MIRT_NewEngine, MIRT_OK, (vsys, NULL, &vengine))                                                    \
    X(v_map_raw, MIRT_SetEngineFileNameMapping, MIRT_OK, (vengine, "c_host_calls_clip.raw", clip))                 \
    X(v_map_nul, MIRT_SetEngineFileNameMapping, MIRT_OK, (vengine, "c_host_calls_clip.nul", nul))                   \
    X(v_chan, MIRT_NewChannel, MIRT_OK, (vengine, "anna", &live, &liveRate))                                        \
    X(v_setenc, MIRT_SetAudioEncoding, MIRT_OK, (vengine, live, MIRT_AUDIO_LIN))                                    \
    X(v_getenc, MIRT_GetAudioEncoding, MIRT_OK, (vengine, live, &n1))                                               \
    X(v_setcb, MIRT_SetOutputCallbacks, MIRT_OK, (vengine, live, &OnSamples, &OnMarker, &OnViseme, NULL))           \
    X(v_getcb, MIRT_GetOutputCallbacks, MIRT_OK, (vengine, live, &samplesProc, &markerProc, &visemeProc, &userData)) \
    X(v_gettype, MIRT_GetOutputType, MIRT_OK, (vengine, live, &n1))                                                 \
    X(v_settype, MIRT_SetOutputType, MIRT_OK, (vengine, live, MIRT_OUTPUT_AUDIO))                                   \
    X(v_getfile, MIRT_GetOutputFile, MIRT_OK, (vengine, live, text))                                                \
    X(v_setfile_items, MIRT_SetOutputFile, MIRT_ERR_ARGUMENT, (vengine, live, "items.ip1"))                         \
    X(v_decoder, MIRT_AddExternalAudioDecoder, MIRT_OK, (vengine, live, ".raw", &HostDecoder, NULL))                \
    X(v_decoder_null, MIRT_AddExternalAudioDecoder, MIRT_OK, (vengine, live, ".nul", NULL, NULL))                   \
    X(v_bytes_outside, MIRT_GetDecoderBytes, MIRT_ERR_DECODER, (vengine, live, bytes, &n1))                         \
    X(v_samples_outside, MIRT_PutDecoderSamples, MIRT_ERR_DECODER, (vengine, live, samples, 4))                     \
    X(v_speed, MIRT_PutSynthModifInt, MIRT_OK, (vengine, live, MIRT_MODIF_SPEED, 1000))                             \
    X(v_nrwarn, MIRT_GetNrEngineWarnings, MIRT_OK, (vengine, &liveWarnings))                                        \
    X(v_warn, MIRT_GetEngineWarning, MIRT_OK, (vengine, 0, &liveWarningCode, liveWarning))                          \
    X(v_voice, MIRT_PutSynthModifStr, MIRT_OK, (vengine, live, MIRT_MODIF_VOICE, "anna"))                           \
    X(v_getspeed, MIRT_GetSynthModifInt, MIRT_OK, (vengine, live, MIRT_MODIF_SPEED, &liveSpeed))                    \
    X(v_getvoice, MIRT_GetSynthModifStr, MIRT_OK, (vengine, live, MIRT_MODIF_VOICE, liveVoice))                     \
    X(v_marker, MIRT_PutPosMarker, MIRT_OK, (vengine, live, "-17", MIRT_STRING_BYTES))                              \
    X(v_play, MIRT_SynthItemFile, MIRT_OK, (vengine, live, playItems))                                              \
    X(v_units, MIRT_SynthItemFile, MIRT_OK, (vengine, live, unitItems))                                             \
    X(v_str, MIRT_SynthStr, MIRT_OK, (vengine, live, "text", MIRT_STRING_BYTES))                                    \
    X(v_string, MIRT_SynthString, MIRT_OK, (vengine, live, "text", MIRT_STRING_BYTES))                              \
    X(v_textfile, MIRT_SynthTextFile, MIRT_OK, (vengine, live, inputFile))                                          \
    X(v_finish, MIRT_SynthFinish, MIRT_OK, (vengine, live))                                                         \
    X(v_abortstate, MIRT_GetAbortionState, MIRT_OK, (vengine, live, &n1))                                           \
    X(v_abort, MIRT_Abort, MIRT_OK, (vengine, live))                                                                \
    X(v_reset, MIRT_ResetAbort, MIRT_OK, (vengine, live))                                                           \
    X(v_tr_alpha, MIRT_SetTranscriptionAlphabet, MIRT_OK, (vengine, live, NULL))                                    \
    X(v_tr_seps, MIRT_SetTranscriptionSeparators, MIRT_OK, (vengine, live, '-', ' '))                               \
    X(v_transcribe, MIRT_Transcribe, MIRT_OK, (vengine, live, "text", MIRT_STRING_BYTES, &n1))                      \
    X(v_transcribe_enc, MIRT_Transcribe, MIRT_ERR_ARGUMENT, (vengine, live, "text", 2, &n2))                        \
    X(v_transcribe_out, MIRT_Transcribe, MIRT_ERR_ARGUMENT, (vengine, live, "text", MIRT_STRING_BYTES, NULL))       \
    /* The voice has no SAMPA map and no user lexicon categories. */                                              \
    X(v_transcription, MIRT_GetTranscription, MIRT_ERR_INTERNAL, (vengine, live, 0, transcription))                 \
    X(v_transcription_index, MIRT_GetTranscription, MIRT_ERR_INTERNAL, (vengine, live, 1, transcription))           \
    X(v_addlex, MIRT_AddUserLexEntry, MIRT_ERR_INTERNAL, (vengine, "anna", "N", "word", 0, "a:", 0, "sampa"))       \
    X(v_addlex_alpha, MIRT_AddUserLexEntry, MIRT_ERR_ARGUMENT, (vengine, "anna", "N", "word", 0, "a:", 0, "SAMPA")) \
    X(v_dellex, MIRT_DeleteUserLexEntry, MIRT_ERR_INTERNAL, (vengine, "anna", "N", "word", MIRT_STRING_BYTES))      \
    X(v_dellex_enc, MIRT_DeleteUserLexEntry, MIRT_ERR_ARGUMENT, (vengine, "anna", "N", "word", 2))                  \
    X(v_speech, MIRT_SpeechCreate, MIRT_OK, (vengine, "text", NULL, NULL, live, speech))                            \
    X(v_close, MIRT_CloseChannel, MIRT_OK, (vengine, &live))                                                        \
    X(v_terminate, MIRT_Terminate, MIRT_OK, (&vsys))                                                                \
    X(terminate, MIRT_Terminate, MIRT_OK, (&sys))                                                                     \
    X(terminate_null, MIRT_Terminate, MIRT_OK, (NULL))

/* Wraps a row in a function without parameters, with the arguments in the body. They are thus
   evaluated when the row runs, not when the table is built: the load row sees the sys that init
   has just stored. The eol row, for example, becomes call_eol, which returns MIRT_EOL (sys, &eol).
   Because args carries its own parentheses, it can hold any number of arguments, or none as in the
   raise row. */
#define DEFINE_CALL(tag, export, expected, args) \
    static MIRT_Status call_##tag(void) { return export args; }
/* Defines the wrappers ahead of the table that takes their addresses. Each tag becomes part of a
   function name, so two rows may share an export but not a tag. */
CALLS(DEFINE_CALL)

struct Call {
    /* The export as spelled in the row, used for coverage and for messages. RaiseInterrupt appears
       here too, but it lacks the MIRT_ prefix and so matches no listed export. */
    const char* exportName;
    MIRT_Status (*call)(void);
    MIRT_Status expected;
};
/* Uses the same list as DEFINE_CALL, so table and wrappers cannot drift apart: adding a row to
   CALLS is enough to have it defined, run and counted for coverage. */
#define TABLE_ROW(tag, export, expected, args) {#export, &call_##tag, expected},
static const struct Call calls[] = {CALLS(TABLE_ROW)};
static const size_t nrCalls = sizeof calls / sizeof calls[0];

/* TRUE when the table calls the export. */
static int Called(const char* name) {
    /* One row with the name is enough, whatever status it expects. An export tested only for an
       error therefore counts as called. */
    size_t i;
    for (i = 0; i < nrCalls; ++i) {
        if (strcmp(calls[i].exportName, name) == 0) return 1;
    }
    return 0;
}

/* Every low-level export of the list has a row. */
static void CheckCoverage(const char* listFile) {
    char line[256];
    /* Counts the low-level names found, so that an empty list or one in another format fails
       instead of passing with nothing compared. */
    int listed = 0;
    FILE* f = fopen(listFile, "r");
    CHECK(f != NULL);
    if (f == NULL) return;
    while (fgets(line, sizeof line, f) != NULL) {
        /* Cuts at the first CR or LF, so lists with either kind of line ending work. On a last
           line without one, strcspn gives the full length and the write merely replaces the
           terminator. */
        line[strcspn(line, "\r\n")] = '\0';
        /* Skips the high-level family and all lines that are not exports: MIRT_Abort is looked up,
           while MIRT_TTS_Abort is passed over. Names must start in the first column to be seen. */
        if (strncmp(line, "MIRT_", 5) != 0 || strncmp(line, "MIRT_TTS_", 9) == 0) continue;
        ++listed;
        /* Reports every missing name instead of stopping at the first, so one run shows all the
           rows that have to be added. */
        if (!Called(line)) {
            fprintf(stderr, "export %s is not called by the table\n", line);
            ++failures;
        }
    }
    fclose(f);
    CHECK(listed > 0);
}

/* Replaces the file if it exists. The content is written as a string, so it cannot contain a zero
   byte; the clip's bytes 1 to 5 avoid that and give a file of exactly five bytes. Closing flushes
   the buffer, so its result belongs to the success of the write. */
static int WriteFile(const char* path, const char* text) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) return 0;
    fputs(text, f);
    return fclose(f) == 0;
}

/* The console line and the text file come from a file of the host's own; the
 * item files play a file through the host's decoder, one through the
 * procedure-less ending, and speak a corpus unit after a marker. */
static int PrepareInput(void) {
    char items[1600];
    /* The paths must be complete before anything is written, and before the table runs, since its
       rows pass these same buffers. The item files name the clips without a directory, and the
       v_map_raw and v_map_nul rows translate those names into clip and nul. */
    snprintf(inputFile, sizeof inputFile, "%sc_host_calls_input.txt", dir);
    snprintf(clip, sizeof clip, "%sc_host_calls_clip.raw", voiceDir);
    snprintf(nul, sizeof nul, "%sc_host_calls_clip.nul", voiceDir);
    snprintf(playItems, sizeof playItems, "%sc_host_calls_play.isu", voiceDir);
    snprintf(unitItems, sizeof unitItems, "%sc_host_calls_units.isu", voiceDir);
    /* The engine's mappings lead the names in the items to the files. */
    snprintf(items, sizeof items, "ITEM(CMD(PLAY(-1,0,0,'%s','',''),PLAY(-1,0,0,'%s','','')))\n",
             "c_host_calls_clip.raw", "c_host_calls_clip.nul");
    /* The chain stops at the first failure and its order matters: stdin is reopened on the input
       file only after that file has been written. From then on the cmdline row reads its line from
       there, so the program does not wait for a console. */
    return WriteFile(inputFile, "first line\nsecond line\n") && WriteFile(clip, "\x01\x02\x03\x04\x05") &&
           WriteFile(nul, "ignored") && WriteFile(playItems, items) &&
           WriteFile(unitItems,
                     "ITEM(SIGSYN(SYNSTART(16000,FALSE),SYNPPS('a:',80),CMD(MARKER('m1')),"
                     "SYNUSEL(900,0,-1,-1,-1,0,0,100,0,0,0,0,0,0),SYNFIN))\n") &&
           freopen(inputFile, "r", stdin) != NULL;
}

/* Runs every row even after a wrong status, because later rows release what earlier ones opened.
   The row index in the message tells apart the several rows that call the same export. */
static void RunTable(void) {
    size_t i;
    for (i = 0; i < nrCalls; ++i) {
        const MIRT_Status got = calls[i].call();
        if (got != calls[i].expected) {
            fprintf(stderr, "row %u (%s): status %d, expected %d\n", (unsigned)i, calls[i].exportName, (int)got,
                    (int)calls[i].expected);
            ++failures;
        }
    }
}

int main(int argc, char** argv) {
    /* The length tests make the two copies below fit: at most 511 characters and the terminator go
       into 512 bytes. */
    if (argc != 4 || strlen(argv[1]) >= sizeof dir || strlen(argv[2]) >= sizeof voiceDir) {
        fprintf(stderr, "usage: c_host_calls LINGWARE_DIR/ VOICE_DIR/ EXPORT_LIST\n");
        /* Wrong usage gives 2, a failed check gives 1, so a caller can tell a bad command line
           from a failed test. */
        return 2;
    }
    strcpy(dir, argv[1]);
    strcpy(voiceDir, argv[2]);
    CHECK(PrepareInput());
    /* Has to come after PrepareInput, whose files and stdin the rows read, and before the checks
       below, which look at what the rows stored. */
    RunTable();
    CheckCoverage(argv[3]);
    /* What some calls left behind. */
    CHECK(interrupts == 1);
    /* The length test comes first because the pointer would otherwise start before the buffer for
       a name shorter than the 8 characters of mirt.pil. The same name was passed on to the lwinfo
       and lwvoice rows. */
    CHECK(strlen(fullName) >= 8 && strcmp(fullName + strlen(fullName) - 8, "mirt.pil") == 0);
    CHECK(eol == '\n' && delim == '/');
    /* Would differ if the two reads shared a position: the second would then return the second
       line. */
    CHECK(strcmp(cmdLine, "first line") == 0 && strcmp(lineRead, "first line") == 0);
    CHECK(samples[1] != 1000); /* converted in place */
    /* The language found for the word Haus in the detect row, fetched by index 0 in the detected
       row. */
    CHECK(strcmp(language, "deu") == 0);
    CHECK(negative == -1);
    /* A channel that is not live reads as the defaults. */
    CHECK(speedValue == 100 && voiceValue[0] == '\0');
    /* Each closing or unloading call gets the address of its handle and must set it to NULL. The
       rows ending in _again depend on that too: they pass the cleared handle and expect
       MIRT_ERR_ARGUMENT. */
    CHECK(sys == NULL && engine == NULL && lingware == NULL && config == NULL && textFile == NULL);
    /* The live channel: the clamped speed warned of, the modifiers read back,
     * the decoder's samples and the unit's, both markers in their order. */
    CHECK(liveRate == 16000);
    /* v_speed itself returns MIRT_OK for the value 1000, so the warning is the only sign that it
       was out of range; the speed read back is 500. */
    CHECK(liveWarnings == 1 && liveWarningCode == MIRT_WARN_ILLEGAL_VALUE);
    CHECK(strcmp(liveWarning, "attempt to set illegal value 1000 for speed") == 0);
    CHECK(strcmp(liveVoice, "anna") == 0);
    CHECK(liveSpeed == 500); /* in band: applied where it passes unit selection */
    /* Five bytes decoded in a single call, with no failed fetch or push. Had the .nul clip reached
       the decoder as well, both counts would be higher. */
    CHECK(heard.decoderCalls == 1 && heard.decoded == 5 && heard.exchange == MIRT_OK);
    CHECK(heard.samples > 5 && heard.boundaries > 0);
    /* v_marker puts -17 before any item file is spoken, and m1 comes from the unit file after the
       play file. The order in the array is therefore the order of the rows. */
    CHECK(heard.markers == 2 && strcmp(heard.marker[0], "-17") == 0 && strcmp(heard.marker[1], "m1") == 0);
    CHECK(vsys == NULL && live == NULL);
    /* The interrupt has its default action again. */
    {
        /* signal returns the handler it replaces, which is how the current one can be read. It
           must be the default action, as the interrupt_off row passed NULL to remove OnInterrupt. */
        void (*previous)(int) = signal(SIGINT, SIG_DFL);
        CHECK(previous == SIG_DFL);
    }
    if (failures != 0) return 1;
    /* The number is that of the table's rows, repeated exports and the raise step included, not
       that of distinct exports. */
    printf("C host calls ok: %u calls\n", (unsigned)nrCalls);
    return 0;
}
