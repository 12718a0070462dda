/* Public interface of the MIRT text-to-speech library (libmirt.so).
 *
 * Two families of C functions: the low-level family (MIRT_...) with separate
 * system, engine and channel handles, and the high-level family (MIRT_TTS_...)
 * with one API handle that holds the lingware and at most one engine.
 *
 * Every function returns a status: 0 success, negative errors, positive
 * warnings (functions return 0 when only warnings occurred; read them with the
 * warning getters). Text outputs are caller buffers of the documented size;
 * nothing is written past it. The status and warning getters read what the
 * previous call on the same handle left.
 *
 * Threads: a handle serves one thread at a time; different handles may be
 * used from different threads at once. The library keeps these rules:
 * - Any thread may call these at any time, also from inside a callback: the
 *   status and warning getters (MIRT_GetSystemStatusMessage,
 *   MIRT_GetEngineStatusMessage, MIRT_GetNrSystemWarnings,
 *   MIRT_GetNrEngineWarnings, MIRT_GetSystemWarning, MIRT_GetEngineWarning,
 *   MIRT_TTS_GetStatusMessage), MIRT_Abort, MIRT_ResetAbort,
 *   MIRT_GetAbortionState, MIRT_TTS_Abort and MIRT_TTS_ResetAbort. Called
 *   from a thread other than the one whose call runs on the handle, they
 *   record nothing; the getters then read what the last finished call left.
 * - Any other function called on a handle while another thread's call runs
 *   on it is refused at once with -9999 and changes nothing, not even the
 *   handle's status message. Ending an engine that another thread's call runs
 *   on is refused the same way: MIRT_CloseEngine and MIRT_Terminate record
 *   "<name>: engine in use by another thread" in the system, and
 *   MIRT_TTS_ShutdownEngine and MIRT_TTS_TerminateAPI return -9999.
 * - Inside a callback, on the callback's own thread, only the functions of
 *   the first rule and the decoder exchange (MIRT_GetDecoderBytes,
 *   MIRT_PutDecoderSamples, MIRT_TTS_GetDecoderBytes,
 *   MIRT_TTS_PutDecoderSamples) may be called on the engine, its channels
 *   and its system; any other is refused with -9999 "<name>: not allowed
 *   inside a callback". Other threads are not refused because of a callback.
 * - A lingware instance (MIRT_TTS_LoadLingware) may be shared by API handles
 *   used from different threads: their MIRT_TTS_StartupEngineWithLingware and
 *   MIRT_TTS_ShutdownEngine calls run one at a time, and the instance cannot
 *   be unloaded or terminated while one of their engines runs (-102). Any
 *   other function on the lingware instance itself still serves one thread
 *   at a time, and a start-up that meets such a call returns -9999.
 * - A channel handle belongs to the engine or API handle that made it; given
 *   with another one it is not live (-903).
 * Valid C11 and C++20. */
#ifndef MIRT_API_MIRT_H
#define MIRT_API_MIRT_H

#include <stdint.h>

#ifdef __cplusplus
#define MIRT_EXTERN extern "C"
#define MIRT_NOEXCEPT noexcept
#else
#define MIRT_EXTERN
#define MIRT_NOEXCEPT
#endif

/* Marks a function exported from libmirt.so. */
#define MIRT_EXPORT MIRT_EXTERN __attribute__((visibility("default")))

/* Status of every exported function. */
typedef int32_t MIRT_Status;

/* What every host needs to know:
 * - Path lists (systemDataPath, pathList, lingwarePath): folder names, each
 *   ending in '/', separated by line ends, e.g. "/usr/share/mirt/\nvoice/". A
 *   file is tried under its own name first, then with each entry put in front
 *   of it. The message of a lingware file not found (-301) shows the list
 *   on one line, its entries separated by "; ".
 * - Messages: the library prints its errors ("***** ERROR ..."), warnings
 *   ("----- WARNING ...") and notes (the files it loads, for one) on standard
 *   output. A host that writes data to stdout must send that elsewhere
 *   (examples/mirt-speak.c, the sample host, sends it to stderr). The
 *   high-level family has no warning getters: its warnings appear only there,
 *   and its calls return 0.
 * - Voice names: a voice is named by its voice knowledge ("kal" for the demo
 *   voice) when its lingware file is loaded (MIRT_LoadLingware,
 *   MIRT_TTS_StartupEngine, MIRT_TTS_LoadLingware), and by its configuration
 *   block in "mirtconfig.txt" ("english") when loaded by
 *   MIRT_LoadConfiguration; loaded both ways, it is listed under both names.
 * - Abort: text fed to an aborted channel is dropped (status 0) until the
 *   abort is reset (MIRT_ResetAbort, MIRT_TTS_ResetAbort).
 * - Sound files: a file that cannot be written (a full disk) fails the call
 *   that wrote, or the channel's close, with -104 "output sound file '<name>'
 *   could not be written: <reason>"; a WAV or AU file ends where its format
 *   ends (4 GB of 16-bit data) with warning 101, and its header then counts
 *   only the samples written. */

/* --- status codes ------------------------------------------------------- */

#define MIRT_OK 0
/* Errors. */
#define MIRT_ERR_RUNTIME_FAULT (-99999)      /* module registration, copy stack */
#define MIRT_ERR_INTERNAL (-9999)            /* internal error, limit, inconsistent request */
#define MIRT_ERR_ENCODING_NAME (-905)        /* unknown audio-encoding name */
#define MIRT_ERR_VOICE_NUMBER (-904)         /* voice number out of range */
#define MIRT_ERR_CHANNEL_HANDLE (-903)       /* channel handle not live */
#define MIRT_ERR_SYSTEM_HANDLE (-902)        /* NULL system or lingware-instance handle */
#define MIRT_ERR_ARGUMENT (-901)             /* bad argument */
#define MIRT_ERR_ENGINE_HANDLE (-907)        /* NULL engine handle */
#define MIRT_ERR_CORPUS_FILE (-305)          /* corpus signal or phone-string file */
#define MIRT_ERR_IMAGE_MEMORY (-304)         /* no memory for a memory image */
#define MIRT_ERR_INCOMPATIBLE (-303)         /* lingware not compatible or misplaced */
#define MIRT_ERR_CORRUPTED (-302)            /* corrupted data file or failed read */
#define MIRT_ERR_NOT_FOUND (-301)            /* lingware or configuration not found */
#define MIRT_ERR_NO_VOICES (-115)            /* engine start-up without voices */
#define MIRT_ERR_ITEM_FILE (-114)            /* item file to synthesize not found */
#define MIRT_ERR_CHANNEL_STARTED (-113)      /* property set after the channel started */
#define MIRT_ERR_FILE_CHANNEL (-112)         /* generic output on a file channel */
#define MIRT_ERR_DECODER (-111)              /* external audio decoder failure */
#define MIRT_ERR_DECODER_TABLE (-110)        /* audio decoder table */
#define MIRT_ERR_MEMORY (-109)               /* memory exhausted */
#define MIRT_ERR_TOO_MANY_SAMPLES (-108)     /* too many samples for a law conversion */
#define MIRT_ERR_TEXT_FILE (-107)            /* text file to synthesize not found */
#define MIRT_ERR_GENERIC_CHANNEL (-105)      /* sound-file output on a generic channel */
#define MIRT_ERR_CHANNEL_NOT_MADE (-104)     /* channel or its output could not be made */
#define MIRT_ERR_CHANNEL_LIMIT (-103)        /* channel limit reached */
#define MIRT_ERR_ENGINE_STATE (-102)         /* engine state wrong for the request */
/* Warnings. */
#define MIRT_WARN_DIAGNOSTICS 99             /* diagnostics of data and rule files */
#define MIRT_WARN_TRUNCATED 101              /* text cut or limit reached */
#define MIRT_WARN_VOICE_NOT_FOUND 901
#define MIRT_WARN_CONTEXT_NOT_FOUND 902
#define MIRT_WARN_FILE_NOT_OPENED 903
#define MIRT_WARN_MARKUP_SYNTAX 904
#define MIRT_WARN_ILLEGAL_VALUE 905          /* illegal value, clamped or ignored */
#define MIRT_WARN_TOO_MANY_WARNINGS 9999

/* --- buffer sizes -------------------------------------------------------- */

/* Messages, names, languages, version and platform texts, file names. */
#define MIRT_TEXT_SIZE 200
/* Transcription results. */
#define MIRT_TRANSCRIPTION_SIZE 1000
/* The speech-creation result. */
#define MIRT_SPEECH_CREATE_SIZE 200000
/* Warnings kept per call. */
#define MIRT_MAX_WARNINGS 10

/* --- encodings ----------------------------------------------------------- */

/* Text encodings of the low-level family. */
#define MIRT_STRING_BYTES 0     /* bytes handed on unchanged (UTF-8 by convention) */
#define MIRT_STRING_UTF16 1     /* 16-bit units up to a zero unit */
/* Text encodings of the high-level family. */
#define MIRT_TTS_STRING_NATIVE 0  /* Windows-1252 bytes */
#define MIRT_TTS_STRING_UTF8 1
#define MIRT_TTS_STRING_UTF16 2
#define MIRT_TTS_STRING_UTF32 3
/* Audio sample encodings. */
#define MIRT_AUDIO_LIN 0
#define MIRT_AUDIO_ULAW 1
#define MIRT_AUDIO_ALAW 2

/* --- handles ------------------------------------------------------------- */
/* Handles are opaque values, never addresses to read: the library hands out
 * each value once in the process's life, so a handle kept after its object
 * was ended (a stale channel in a watchdog, say) is refused as an invalid
 * handle of its kind and never names a newer object. NULL is never a handle. */

typedef struct MIRT_SystemRec* MIRT_System;     /* lingware resources (MIRT_Initialize) */
typedef struct MIRT_EngineRec* MIRT_Engine;     /* one started engine */
typedef struct MIRT_ChannelRec* MIRT_Channel;   /* a channel of an engine (both families) */
typedef struct MIRT_LingwareRec* MIRT_Lingware; /* lingware or configuration of a system */
typedef struct MIRT_TextFileRec* MIRT_TextFile; /* a text file opened for reading */
typedef struct MIRT_TTS_ApiRec* MIRT_TTS_Api;   /* API instance or lingware instance */

/* --- host callbacks ------------------------------------------------------ */
/* Every callback runs inside the call that produced its data, in the caller's
 * thread. userData is what the host gave with the procedure. A function that
 * is refused inside a callback (see Threads above) returns -9999; when it was
 * called on the handle of the running call, the refusal is that call's first
 * error, so the running call also returns -9999 although its work completed:
 * its status message names the refused function. */

/* A block of at most 1024 output samples (one code per element for mu-law and A-law). */
typedef void (*MIRT_SamplesProc)(MIRT_Engine engine, MIRT_Channel channel, const int16_t* samples,
                                 int32_t nrOfSamples, void* userData);
typedef void (*MIRT_TTS_SamplesProc)(MIRT_TTS_Api api, MIRT_Channel channel, const int16_t* samples,
                                     int32_t nrOfSamples, void* userData);
/* A position marker reached the output (the fourth argument is always 0). */
typedef void (*MIRT_PosMarkerProc)(MIRT_Engine engine, MIRT_Channel channel, const char* marker, int32_t zero,
                                   void* userData);
/* A marker of MIRT_TTS_PutPosMarker reached the output. */
typedef void (*MIRT_TTS_MarkerProc)(MIRT_TTS_Api api, MIRT_Channel channel, int32_t marker, void* userData);
/* A phone boundary: viseme and length of the ended phone, viseme and planned length of the next.
 * Visemes are the 22 SAPI 5 viseme numbers: 0 silence (and any phone without
 * one), 1 ae ax ah, 2 aa, 3 ao, 4 ey eh uh, 5 er, 6 y iy ih, 7 w uw, 8 ow,
 * 9 aw, 10 oy, 11 ay, 12 h, 13 r, 14 l, 15 s z, 16 sh ch jh zh, 17 th dh,
 * 18 f v, 19 d t n, 20 k g ng, 21 p b m. */
typedef void (*MIRT_VisemeProc)(MIRT_Engine engine, MIRT_Channel channel, int32_t viseme, int32_t length,
                                int32_t nextViseme, int32_t nextLength, int32_t sampleRate, void* userData);
typedef void (*MIRT_TTS_VisemeProc)(MIRT_TTS_Api api, MIRT_Channel channel, int32_t viseme, int32_t length,
                                    int32_t nextViseme, int32_t nextLength, int32_t sampleRate);
/* An audio file with a registered ending is to be played; 0 on success. */
typedef MIRT_Status (*MIRT_DecoderProc)(MIRT_Engine engine, MIRT_Channel channel, const char* fileName,
                                        const char* ending, void* userData);
typedef MIRT_Status (*MIRT_TTS_DecoderProc)(MIRT_TTS_Api api, MIRT_Channel channel, const char* fileName,
                                            const char* ending, void* userData);

/* The host's interrupt procedure, called with the signal number (2). */
typedef void (*MIRT_InterruptProc)(int signal);

/* --- low-level family: system -------------------------------------------- */

/* Makes a system handle with resources on the system data path (NULL: empty);
 * *outSystem is set also when the status is an error. NULL outSystem: nothing, 0. */
MIRT_EXPORT MIRT_Status MIRT_Initialize(const char* systemDataPath, MIRT_System* outSystem) MIRT_NOEXCEPT;
/* Closes the engines and text files the system still owns, ends its resources
 * and the handle; *inOutSystem := NULL. Always 0 for NULL. */
MIRT_EXPORT MIRT_Status MIRT_Terminate(MIRT_System* inOutSystem) MIRT_NOEXCEPT;

/* --- low-level family: engines ------------------------------------------------ */

/* Makes an engine on what the system has loaded (its voices and language
 * detection modules); pathList (NULL: empty) is searched for the engine's user
 * and data files. -115 "no lingware available; engine not started" when
 * nothing is loaded. On failure *outEngine is NULL and the system's status
 * message holds the engine's error. */
MIRT_EXPORT MIRT_Status MIRT_NewEngine(MIRT_System system, const char* pathList, MIRT_Engine* outEngine) MIRT_NOEXCEPT;
/* Closes an engine of this system with its channels; *inOutEngine := NULL.
 * -901 "invalid engine handle" for NULL or an engine of another system.
 * MIRT_Terminate closes the engines a system still owns first. */
MIRT_EXPORT MIRT_Status MIRT_CloseEngine(MIRT_System system, MIRT_Engine* inOutEngine) MIRT_NOEXCEPT;

/* --- low-level family: lingware and configurations ------------------------ */

/* Loads a lingware file (NULL or "" name: the default lingware "mirt") with
 * everything it depends on, along the path (NULL: empty); *outLingware := its
 * handle, NULL on error. A file loaded twice gives the same handle and needs
 * two unloads. */
MIRT_EXPORT MIRT_Status MIRT_LoadLingware(MIRT_System system, const char* lingwarePath, const char* lingwareName,
                                          MIRT_Lingware* outLingware) MIRT_NOEXCEPT;
/* Gives back one load of a lingware file; files nobody uses any more are
 * unloaded. -901 "invalid lingware handle" for NULL or an unknown handle,
 * -9999 for a configuration handle. *inOutLingware := NULL on success. */
MIRT_EXPORT MIRT_Status MIRT_UnloadLingware(MIRT_System system, MIRT_Lingware* inOutLingware) MIRT_NOEXCEPT;
/* Loads a configuration block of "mirtconfig.txt" with its main file and dependants. */
MIRT_EXPORT MIRT_Status MIRT_LoadConfiguration(MIRT_System system, const char* configName,
                                               MIRT_Lingware* outConfig) MIRT_NOEXCEPT;
/* Gives back one load of a configuration, as MIRT_UnloadLingware; a lingware
 * handle is refused with -9999. A configuration an engine uses stays until
 * that engine is closed. */
MIRT_EXPORT MIRT_Status MIRT_UnloadConfiguration(MIRT_System system, MIRT_Lingware* inOutConfig) MIRT_NOEXCEPT;

/* --- low-level family: information ------------------------------------------ */
/* Every text output has MIRT_TEXT_SIZE bytes and is terminated at index 199. */

/* The platform ("Linux"), the software version and the system id (41003). */
MIRT_EXPORT MIRT_Status MIRT_GetSystemInfo(MIRT_System system, char outPlatform[MIRT_TEXT_SIZE], int32_t* outMajor,
                                           int32_t* outMinor, int32_t* outRevision,
                                           char outSubrevision[MIRT_TEXT_SIZE], int32_t* outSystemId) MIRT_NOEXCEPT;
/* Looks for a lingware file along path and the configured paths (NULL or ""
 * name: "mirt.pil"); *outFound := 1 and its full name when found. */
MIRT_EXPORT MIRT_Status MIRT_FindLingwareFile(MIRT_System system, const char* fileName, const char* path,
                                              char outFullFileName[MIRT_TEXT_SIZE], int32_t* outFound) MIRT_NOEXCEPT;
/* The header of a lingware file: platform, version, lingware id and the number of voices it describes. */
MIRT_EXPORT MIRT_Status MIRT_GetLingwareInfo(MIRT_System system, const char* fileName,
                                             char outPlatform[MIRT_TEXT_SIZE], int32_t* outMajor, int32_t* outMinor,
                                             int32_t* outRevision, char outSubrevision[MIRT_TEXT_SIZE],
                                             int32_t* outLingwareId, int32_t* outNrOfVoices) MIRT_NOEXCEPT;
/* Voice voiceIndex (0 to 13) a lingware file's header describes; defaults
 * ("", "", gender 2, age 4, rate 0) when it describes none. *outAvailable := 1. */
MIRT_EXPORT MIRT_Status MIRT_GetLingwareVoiceInfo(MIRT_System system, const char* fileName, int32_t voiceIndex,
                                                  char outName[MIRT_TEXT_SIZE], char outLanguage[MIRT_TEXT_SIZE],
                                                  int32_t* outGender, int32_t* outAge, int32_t* outSampleRate,
                                                  int32_t* outAvailable) MIRT_NOEXCEPT;
/* The number of voices of all loaded lingware. */
MIRT_EXPORT MIRT_Status MIRT_GetNrOfVoices(MIRT_System system, int32_t* outNrOfVoices) MIRT_NOEXCEPT;
/* A loaded voice (from 0): name, language, gender 0-2, age 0-4, sample rate;
 * -904 "illegal voice number %d" with the defaults out of range. */
MIRT_EXPORT MIRT_Status MIRT_GetVoiceInfo(MIRT_System system, int32_t voiceIndex, char outName[MIRT_TEXT_SIZE],
                                          char outLanguage[MIRT_TEXT_SIZE], int32_t* outGender, int32_t* outAge,
                                          int32_t* outSampleRate, int32_t* outAvailable) MIRT_NOEXCEPT;
/* The phonetic alphabets a voice accepts; -904 for a bad voice index. */
MIRT_EXPORT MIRT_Status MIRT_GetNrOfPhonAlphabets(MIRT_System system, int32_t voiceIndex,
                                                  int32_t* outNrOfPhonAlphabets) MIRT_NOEXCEPT;
/* The name of alphabet alphabetIndex of a voice; -9999 "illegal alphabet number %d". */
MIRT_EXPORT MIRT_Status MIRT_GetPhonAlphabetInfo(MIRT_System system, int32_t voiceIndex, int32_t alphabetIndex,
                                                 char outName[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* The languages of the loaded language-detection lingware. */
MIRT_EXPORT MIRT_Status MIRT_GetNrOfDetectableLanguages(MIRT_System system, int32_t* outNrOfLanguages) MIRT_NOEXCEPT;
/* Detectable language index; -9999 "illegal language number %d". */
MIRT_EXPORT MIRT_Status MIRT_GetDetectableLanguageInfo(MIRT_System system, int32_t index,
                                                       char outLanguage[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* The number of files a voice lingware consists of besides its own (-901 for
 * a handle of no lingware of this system, -9999 for NULL). */
MIRT_EXPORT MIRT_Status MIRT_GetLingwareModuleCount(MIRT_System system, MIRT_Lingware lingware,
                                                    int32_t* outModuleCount) MIRT_NOEXCEPT;
/* Module index of a lingware; an index past the last gives "" and *outFound 0. */
MIRT_EXPORT MIRT_Status MIRT_GetLingwareModuleName(MIRT_System system, MIRT_Lingware lingware, int32_t index,
                                                   char outModuleName[MIRT_TEXT_SIZE],
                                                   int32_t* outFound) MIRT_NOEXCEPT;
/* Version id index (1-3 of extensions, 21-23 of a voice) of a lingware (NULL: the first voice lingware). */
MIRT_EXPORT MIRT_Status MIRT_GetLingwareVersId(MIRT_System system, MIRT_Lingware lingware, int32_t index,
                                               char outVersId[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;

/* --- low-level family: console services, text files, file names ------------ */

/* *outEOL := the end-of-line character (10). */
MIRT_EXPORT MIRT_Status MIRT_EOL(MIRT_System system, char* outEOL) MIRT_NOEXCEPT;
/* *outDelim := the path delimiter ('/'). */
MIRT_EXPORT MIRT_Status MIRT_PathDelimiter(MIRT_System system, char* outDelim) MIRT_NOEXCEPT;
/* Installs, for the whole process, a handler of the interrupt signal that only
 * records the interrupt; the next call of any handle then calls handler(2) in
 * its own thread. A later call replaces the procedure; NULL restores the
 * default action. The system argument is not used. Always 0. */
MIRT_EXPORT MIRT_Status MIRT_InstallUserInterrupt(MIRT_System system, MIRT_InterruptProc handler) MIRT_NOEXCEPT;
/* Writes the prompt (NULL: none) and reads one console line into outCmdLine
 * (at most size-1 bytes, terminated); a size below 1 is refused with -901. */
MIRT_EXPORT MIRT_Status MIRT_ReadCmdLine(MIRT_System system, const char* prompt, char* outCmdLine,
                                         int32_t size) MIRT_NOEXCEPT;
/* Formats the message (%s takes s1 to s3, %d i1 to i3; NULL texts are empty) and prints it. */
MIRT_EXPORT MIRT_Status MIRT_WriteMsg(MIRT_System system, const char* format, const char* s1, const char* s2,
                                      const char* s3, int32_t i1, int32_t i2, int32_t i3) MIRT_NOEXCEPT;
/* Opens a text file for reading, recognising its encoding; *outDone := 1 when open. */
MIRT_EXPORT MIRT_Status MIRT_OpenText(MIRT_System system, const char* fileName, MIRT_TextFile* outFile,
                                      int32_t* outDone) MIRT_NOEXCEPT;
/* Reads one line (at most size-1 bytes, terminated) as UTF-8; *outDone := 0 at
 * the end of the file. A size below 1 is refused with -901, as is a text file
 * the system did not open ("invalid text file handle"). */
MIRT_EXPORT MIRT_Status MIRT_ReadLine(MIRT_System system, MIRT_TextFile file, char* outBuffer, int32_t size,
                                      int32_t* outDone) MIRT_NOEXCEPT;
/* Closes a text file of the system; *inOutFile := NULL. */
MIRT_EXPORT MIRT_Status MIRT_CloseText(MIRT_System system, MIRT_TextFile* inOutFile) MIRT_NOEXCEPT;
/* Later opens of fileName by the system (lingware loading) open mappedName (NULL: ""). */
MIRT_EXPORT MIRT_Status MIRT_SetSystemFileNameMapping(MIRT_System system, const char* fileName,
                                                      const char* mappedName) MIRT_NOEXCEPT;
/* Removes a mapping of the system. */
MIRT_EXPORT MIRT_Status MIRT_DeleteSystemFileNameMapping(MIRT_System system, const char* fileName,
                                                         const char* mappedName) MIRT_NOEXCEPT;
/* Later opens of fileName by the engine (text, item, sound and user files) open mappedName. */
MIRT_EXPORT MIRT_Status MIRT_SetEngineFileNameMapping(MIRT_Engine engine, const char* fileName,
                                                      const char* mappedName) MIRT_NOEXCEPT;
/* Removes a mapping of the engine. */
MIRT_EXPORT MIRT_Status MIRT_DeleteEngineFileNameMapping(MIRT_Engine engine, const char* fileName,
                                                         const char* mappedName) MIRT_NOEXCEPT;
/* Converts number samples in place to mu-law codes (-901 for a negative number). */
MIRT_EXPORT MIRT_Status MIRT_LinToULaw(MIRT_Engine engine, int16_t* samples, int32_t number) MIRT_NOEXCEPT;
/* Converts number samples in place to A-law codes (-901 for a negative number). */
MIRT_EXPORT MIRT_Status MIRT_LinToALaw(MIRT_Engine engine, int16_t* samples, int32_t number) MIRT_NOEXCEPT;

/* --- status and warning getters ------------------------------------------ */

/* The message of the last call on the system ("OK" when none). */
MIRT_EXPORT MIRT_Status MIRT_GetSystemStatusMessage(MIRT_System system, char outMsg[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* The message of the last call on the engine. */
MIRT_EXPORT MIRT_Status MIRT_GetEngineStatusMessage(MIRT_Engine engine, char outMsg[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* The number of warnings of the last call on the system (0 to 10). */
MIRT_EXPORT MIRT_Status MIRT_GetNrSystemWarnings(MIRT_System system, int32_t* outNr) MIRT_NOEXCEPT;
/* The number of warnings of the last call on the engine (0 to 10). */
MIRT_EXPORT MIRT_Status MIRT_GetNrEngineWarnings(MIRT_Engine engine, int32_t* outNr) MIRT_NOEXCEPT;
/* Warning index (from 0) of the last call on the system; code 0 and "" out of range. */
MIRT_EXPORT MIRT_Status MIRT_GetSystemWarning(MIRT_System system, int32_t index, int32_t* outCode,
                                              char outMsg[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* Warning index (from 0) of the last call on the engine. */
MIRT_EXPORT MIRT_Status MIRT_GetEngineWarning(MIRT_Engine engine, int32_t index, int32_t* outCode,
                                              char outMsg[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;

/* --- high-level family: API instance ------------------------------------- */

/* Makes an API handle; *outApi is set also when the status is an error. NULL outApi: nothing, 0. */
MIRT_EXPORT MIRT_Status MIRT_TTS_InitAPI(MIRT_TTS_Api* outApi) MIRT_NOEXCEPT;
/* Ends the API handle and everything it holds, its engine's open channels
 * too; *inOutApi := NULL. */
MIRT_EXPORT MIRT_Status MIRT_TTS_TerminateAPI(MIRT_TTS_Api* inOutApi) MIRT_NOEXCEPT;
/* The message of the last call on the API handle (at most 198 characters). */
MIRT_EXPORT MIRT_Status MIRT_TTS_GetStatusMessage(MIRT_TTS_Api api, char outMsg[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;

/* --- high-level family: the engine ----------------------------------------- */

/* Reads "mirtconfig.txt" on the lingware path (NULL: empty), loads the
 * lingware (NULL or "" name: "mirt") and starts the engine on it. -102
 * "attempt to start up more than one engine" while the handle holds one (it
 * keeps running); a failed start leaves the handle as it was. */
MIRT_EXPORT MIRT_Status MIRT_TTS_StartupEngine(MIRT_TTS_Api api, const char* lingwarePath,
                                               const char* lingwareName) MIRT_NOEXCEPT;
/* Starts the engine on the lingware of a lingware instance (MIRT_TTS_LoadLingware),
 * which then cannot be ended until this engine is shut down. An error of the
 * lingware's export is recorded in the lingware instance. A failed start
 * leaves empty resources: shut down or terminate before starting again. */
MIRT_EXPORT MIRT_Status MIRT_TTS_StartupEngineWithLingware(MIRT_TTS_Api api, MIRT_TTS_Api lingware) MIRT_NOEXCEPT;
/* Shuts the engine down and ends the handle's resources; -102 "MIRT engine not
 * started" without an engine (the resources still end). */
MIRT_EXPORT MIRT_Status MIRT_TTS_ShutdownEngine(MIRT_TTS_Api api) MIRT_NOEXCEPT;

/* --- high-level family: information ----------------------------------------- */
/* Text outputs have MIRT_TEXT_SIZE bytes and are terminated at index 199. */

/* The platform ("Linux"), the software version and the engine id (41003); also before start-up. */
MIRT_EXPORT MIRT_Status MIRT_TTS_GetEngineInfo(MIRT_TTS_Api api, char outplatform[MIRT_TEXT_SIZE], int32_t* outmajor,
                                               int32_t* outminor, int32_t* outrevision,
                                               char outsubrevision[MIRT_TEXT_SIZE],
                                               int32_t* outengineId) MIRT_NOEXCEPT;
/* Looks for a lingware file along path and the default paths; *outDone := 1 when found. */
MIRT_EXPORT MIRT_Status MIRT_TTS_FindLingwareFile(MIRT_TTS_Api api, const char* fileName, const char* path,
                                                  char outfullFileName[MIRT_TEXT_SIZE],
                                                  int32_t* outDone) MIRT_NOEXCEPT;
/* The header of a lingware file, with the names of its voices separated by blanks. */
MIRT_EXPORT MIRT_Status MIRT_TTS_GetLingwareInfo(MIRT_TTS_Api api, const char* fileName,
                                                 char outplatform[MIRT_TEXT_SIZE], int32_t* outmajor,
                                                 int32_t* outminor, int32_t* outrevision,
                                                 char outsubrevision[MIRT_TEXT_SIZE], int32_t* outlingwareId,
                                                 char outvoices[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* The number of voices of the handle's lingware. A handle started with
 * MIRT_TTS_StartupEngineWithLingware holds none of its own and gives 0: ask
 * the lingware instance. */
MIRT_EXPORT MIRT_Status MIRT_TTS_GetNrVoices(MIRT_TTS_Api api, int32_t* outnrvoices) MIRT_NOEXCEPT;
/* The name (at most 198 characters) of voice number voice; "" out of range. */
MIRT_EXPORT MIRT_Status MIRT_TTS_GetVoiceName(MIRT_TTS_Api api, int32_t voice,
                                              char outvoice[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* Version id index of the handle's first voice lingware. */
MIRT_EXPORT MIRT_Status MIRT_TTS_GetLingwareVersId(MIRT_TTS_Api api, int32_t index,
                                                   char outVersId[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;

/* --- high-level family: lingware instances --------------------------------- */

/* Makes a lingware instance holding the lingware loaded along the path (NULL
 * or "" name: "mirt"); *outLingware is set also when loading failed (end it
 * with MIRT_TTS_UnloadLingware). Several API handles may start engines on it. */
MIRT_EXPORT MIRT_Status MIRT_TTS_LoadLingware(const char* lingwarePath, const char* lingwareName,
                                              MIRT_TTS_Api* outLingware) MIRT_NOEXCEPT;
/* Ends a lingware instance; *inOutLingware := NULL. -902 for NULL. While an
 * engine started on it still runs it is refused with -102 (MIRT_ERR_ENGINE_STATE,
 * "lingware instance still used by a running engine") and stays as it was;
 * MIRT_TTS_TerminateAPI refuses it the same way. */
MIRT_EXPORT MIRT_Status MIRT_TTS_UnloadLingware(MIRT_TTS_Api* inOutLingware) MIRT_NOEXCEPT;

/* --- high-level family: channels and synthesis ------------------------------ */

/* *outnrFreeChannels := the channel limit minus the open channels; -102 without an engine. */
MIRT_EXPORT MIRT_Status MIRT_TTS_GetNrFreeChannels(MIRT_TTS_Api api, int32_t* outnrFreeChannels) MIRT_NOEXCEPT;
/* A channel with default properties (first voice, linear samples, the audio
 * device); its properties may change until its first synthesis call. */
MIRT_EXPORT MIRT_Status MIRT_TTS_NewChannel(MIRT_TTS_Api api, MIRT_Channel* outchan) MIRT_NOEXCEPT;
/* A started channel writing its samples into the sound file (type by ending);
 * encoding 0 lin, 1 ulaw, 2 alaw, else -901 and no channel. A channel whose
 * voice, file or start fails is closed again: *outchan stays NULL. */
MIRT_EXPORT MIRT_Status MIRT_TTS_NewFileChannel(MIRT_TTS_Api api, const char* voiceName, const char* soundFileName,
                                                int32_t encoding, MIRT_Channel* outchan) MIRT_NOEXCEPT;
/* A started channel handing samples and markers to the host (NULL procedures
 * are never called); *outSF := its sample rate. Failures as MIRT_TTS_NewFileChannel. */
MIRT_EXPORT MIRT_Status MIRT_TTS_NewGenChannel(MIRT_TTS_Api api, const char* voiceName,
                                               MIRT_TTS_SamplesProc samplesProc, MIRT_TTS_MarkerProc markerProc,
                                               void* userData, int32_t encoding, MIRT_Channel* outchan,
                                               int32_t* outSF) MIRT_NOEXCEPT;
/* Speaks or writes pending text, closes the outputs; *inoutchan := NULL. */
MIRT_EXPORT MIRT_Status MIRT_TTS_CloseChannel(MIRT_TTS_Api api, MIRT_Channel* inoutchan) MIRT_NOEXCEPT;
/* *outuserData := the userData of the channel's sample procedure. */
MIRT_EXPORT MIRT_Status MIRT_TTS_ChannelUserData(MIRT_TTS_Api api, MIRT_Channel chan, void** outuserData) MIRT_NOEXCEPT;
/* One Windows-1252 character (low 8 bits); 0 ends the input. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SynthesizeChar(MIRT_TTS_Api api, MIRT_Channel chan, int32_t character) MIRT_NOEXCEPT;
/* Windows-1252 text, no end of input. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SynthesizeStr(MIRT_TTS_Api api, MIRT_Channel chan, const char* text) MIRT_NOEXCEPT;
/* Windows-1252 text, then the end of input when every character succeeded. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SynthesizeString(MIRT_TTS_Api api, MIRT_Channel chan, const char* text) MIRT_NOEXCEPT;
/* Text in encoding 0 Windows-1252, 1 UTF-8, 2 UTF-16, 3 UTF-32 (others feed
 * nothing); no end of input. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SynthStr(MIRT_TTS_Api api, MIRT_Channel chan, const void* text,
                                          int32_t encoding) MIRT_NOEXCEPT;
/* As MIRT_TTS_SynthStr, then the end of input in every case. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SynthString(MIRT_TTS_Api api, MIRT_Channel chan, const void* text,
                                             int32_t encoding) MIRT_NOEXCEPT;
/* The end of input: everything pending is spoken. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SynthFinish(MIRT_TTS_Api api, MIRT_Channel chan) MIRT_NOEXCEPT;
/* Speaks a text file; -107 when it is not found. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SynthesizeTextFile(MIRT_TTS_Api api, MIRT_Channel chan,
                                                    const char* fileName) MIRT_NOEXCEPT;
/* Installs the viseme procedure of the channel (NULL: no further calls); it
 * takes effect with the next phone boundary, also on a started channel. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SetVisemeBoundProc(MIRT_TTS_Api api, MIRT_Channel chan,
                                                    MIRT_TTS_VisemeProc visemeProc) MIRT_NOEXCEPT;

/* --- high-level family: split channels and speech creation ------------------ */

/* A started server channel: text fed to it runs through unit selection, and
 * the items leaving it are written in text form into the item file (its
 * header and initial settings first) instead of being spoken; closing the
 * channel ends the file. The name needs an item-file ending (".isu" for
 * these items), else -901 "invalid item file name '%s' in function '%s'" and
 * no channel; NULL or "": the items go to the console. */
MIRT_EXPORT MIRT_Status MIRT_TTS_NewDorikServerFileChannel(MIRT_TTS_Api api, const char* voiceName,
                                                           const char* itemFileName,
                                                           MIRT_Channel* outchan) MIRT_NOEXCEPT;
/* A started client channel: item files given to MIRT_TTS_SynthesizeDorikFile
 * enter signal synthesis, and the samples go into the sound file (type by
 * ending) in encoding 0 lin, 1 ulaw or 2 alaw. Any other encoding gives -901
 * and a channel that is made but neither configured nor started: *outchan
 * holds it and the host must close it. Other failures as MIRT_TTS_NewFileChannel. */
MIRT_EXPORT MIRT_Status MIRT_TTS_NewDorikClientFileChannel(MIRT_TTS_Api api, const char* voiceName,
                                                           const char* soundFileName, int32_t encoding,
                                                           MIRT_Channel* outchan) MIRT_NOEXCEPT;
/* As MIRT_TTS_NewDorikClientFileChannel, handing samples and markers (as the
 * numbers put in) to the host's procedures (NULL procedures are never called);
 * *outSF := the sample rate. A NULL outchan or outSF gives -901 and no channel. */
MIRT_EXPORT MIRT_Status MIRT_TTS_NewDorikClientGenChannel(MIRT_TTS_Api api, const char* voiceName,
                                                          MIRT_TTS_SamplesProc samplesProc,
                                                          MIRT_TTS_MarkerProc markerProc, void* userData,
                                                          int32_t encoding, MIRT_Channel* outchan,
                                                          int32_t* outSF) MIRT_NOEXCEPT;
/* Pushes the items of an item file, text or binary, into the channel; -114
 * "input item file '%s' not found" when it cannot be opened. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SynthesizeDorikFile(MIRT_TTS_Api api, MIRT_Channel chan,
                                                     const char* itemFileName) MIRT_NOEXCEPT;
/* Speech creation on temporary channels. With text and a stage module name
 * ("mirtsimpletoken" ... "mirtsigoutput", any case) given in prosodyItems:
 * the result is the item text of that stage's output and a line end. With
 * text and no stage name: the
 * items after phonology to phonetics, a line end, and the signal-synthesis
 * items unit selection makes of them. With no text, prosodyItems is item text
 * taken through unit selection the same way; with neither, the result is a
 * line end and signalItems. When chan is given the signal-synthesis items are
 * then spoken on it from signal synthesis on (into fileName when it is not
 * empty; a started channel keeps its output, with warning 903). A result
 * longer than MIRT_SPEECH_CREATE_SIZE - 2 characters gives -9999 and stays
 * empty. NULL texts are empty; a NULL result gives -901. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SpeechCreate(MIRT_TTS_Api api, const char* text, const char* prosodyItems,
                                              const char* signalItems, MIRT_Channel chan, const char* fileName,
                                              char result[MIRT_SPEECH_CREATE_SIZE]) MIRT_NOEXCEPT;

/* --- high-level family: modifiers, markers, abort and services -------------- */

/* Modifiers of a channel travel in band: text fed before a change is spoken
 * with the old value. Illegal values are clamped or ignored with warning 905
 * (the status stays 0); -903 for a channel that is not live. Names are cut to
 * 29 characters (NULL: ""). The getters give the channel's current values;
 * on a channel that is not live the defaults (100, "", markup mode 1) and -903. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SetVoice(MIRT_TTS_Api api, MIRT_Channel chan, const char* voiceName) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_GetCurVoice(MIRT_TTS_Api api, MIRT_Channel chan,
                                             char outvoiceName[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_SetPreprocContext(MIRT_TTS_Api api, MIRT_Channel chan,
                                                   const char* context) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_GetCurPreprocContext(MIRT_TTS_Api api, MIRT_Channel chan,
                                                      char outcontext[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_SetProsodyContext(MIRT_TTS_Api api, MIRT_Channel chan,
                                                   const char* context) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_GetCurProsodyContext(MIRT_TTS_Api api, MIRT_Channel chan,
                                                      char outcontext[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* 0 markup tags are text, 1 interpreted, 2 interpreted except the signal tags. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SetMarkupHandlingMode(MIRT_TTS_Api api, MIRT_Channel chan, int32_t mode) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_GetCurMarkupHandlingMode(MIRT_TTS_Api api, MIRT_Channel chan,
                                                          int32_t* outmode) MIRT_NOEXCEPT;
/* Per cent 20 to 500; negative: relative, -500 to -2000 per mille. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SetSpeed(MIRT_TTS_Api api, MIRT_Channel chan, int32_t speed) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_GetCurSpeed(MIRT_TTS_Api api, MIRT_Channel chan, int32_t* outspeed) MIRT_NOEXCEPT;
/* Per cent 50 to 200; negative: relative as the speed. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SetPitch(MIRT_TTS_Api api, MIRT_Channel chan, int32_t pitch) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_GetCurPitch(MIRT_TTS_Api api, MIRT_Channel chan, int32_t* outpitch) MIRT_NOEXCEPT;
/* Per cent 0 to 20000; negative: relative as the speed. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SetVolume(MIRT_TTS_Api api, MIRT_Channel chan, int32_t volume) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_GetCurVolume(MIRT_TTS_Api api, MIRT_Channel chan, int32_t* outvolume) MIRT_NOEXCEPT;
/* A marker in band; the channel's marker procedure gets the same number back. */
MIRT_EXPORT MIRT_Status MIRT_TTS_PutPosMarker(MIRT_TTS_Api api, MIRT_Channel chan, int32_t marker) MIRT_NOEXCEPT;
/* Abort and reset: safe from any thread and from inside a callback; a channel
 * that is not live is ignored. The result is the handle's current status,
 * not the outcome of the abort: the status of the call in progress when one
 * runs, else that of the last call (an earlier failure shows here). */
MIRT_EXPORT MIRT_Status MIRT_TTS_Abort(MIRT_TTS_Api api, MIRT_Channel chan) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_ResetAbort(MIRT_TTS_Api api, MIRT_Channel chan) MIRT_NOEXCEPT;
/* The voice that best suits the bytes start .. start + length - 1 of the text,
 * given the channel's current voice (chan NULL: none); "" when the engine has
 * no voice. -901 for a negative start or length. */
MIRT_EXPORT MIRT_Status MIRT_TTS_DetectLanguageByVoice(MIRT_TTS_Api api, MIRT_Channel chan, const char* text,
                                                       int32_t start, int32_t length,
                                                       char outvoiceToUse[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* Converts number samples in place to mu-law (A-law) codes; -901 for a
 * negative number or NULL samples. */
MIRT_EXPORT MIRT_Status MIRT_TTS_LinToULaw(MIRT_TTS_Api api, int16_t* samples, int32_t number) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_TTS_LinToALaw(MIRT_TTS_Api api, int16_t* samples, int32_t number) MIRT_NOEXCEPT;
/* Plays files with the ending (at most 10 characters) through decoderProc;
 * -110 for an eleventh ending or a longer one. A NULL procedure makes every
 * such file fail with -111. */
MIRT_EXPORT MIRT_Status MIRT_TTS_InstallExternalAudioDecoder(MIRT_TTS_Api api, MIRT_Channel chan, const char* ending,
                                                             MIRT_TTS_DecoderProc decoderProc,
                                                             void* userData) MIRT_NOEXCEPT;
/* -110 for an ending without decoder. */
MIRT_EXPORT MIRT_Status MIRT_TTS_DeinstallExternalAudioDecoder(MIRT_TTS_Api api, MIRT_Channel chan,
                                                               const char* ending) MIRT_NOEXCEPT;
/* Inside a decoder procedure only (else -111): the next bytes of the file,
 * at most *inoutNrOfBytes; *inoutNrOfBytes := the number delivered. */
MIRT_EXPORT MIRT_Status MIRT_TTS_GetDecoderBytes(MIRT_TTS_Api api, MIRT_Channel chan, uint8_t* bytes,
                                                 int32_t* inoutNrOfBytes) MIRT_NOEXCEPT;
/* Inside a decoder procedure only (else -111): decoded samples. */
MIRT_EXPORT MIRT_Status MIRT_TTS_PutDecoderSamples(MIRT_TTS_Api api, MIRT_Channel chan, const int16_t* samples,
                                                   int32_t number) MIRT_NOEXCEPT;
/* "lin", "ulaw", "alaw" in any case give 0, 1, 2; else -905 and 0. */
MIRT_EXPORT MIRT_Status MIRT_TTS_StringToEncoding(MIRT_TTS_Api api, const char* encodingName,
                                                  int32_t* outenc) MIRT_NOEXCEPT;
/* Later opens of fileName by this API handle open mappedName instead. */
MIRT_EXPORT MIRT_Status MIRT_TTS_SetFileNameMapping(MIRT_TTS_Api api, const char* fileName,
                                                    const char* mappedName) MIRT_NOEXCEPT;
/* Removes the mapping (a warning is printed when mappedName differs). */
MIRT_EXPORT MIRT_Status MIRT_TTS_DeleteFileNameMapping(MIRT_TTS_Api api, const char* fileName,
                                                       const char* mappedName) MIRT_NOEXCEPT;

/* --- high-level family: user lexicon entries and word transcription --------- */

/* Adds a user-lexicon entry to the named voice (unknown: warning 901, the first
 * voice): graph in MIRT_TTS_STRING_* (other encodings do nothing and give 0),
 * phonetic text in SAMPA when isSampa is not 0, else the internal alphabet. */
MIRT_EXPORT MIRT_Status MIRT_TTS_AddUserLexEntry(MIRT_TTS_Api api, const char* voiceName, const char* category,
                                                 const void* graph, int32_t encoding, const char* phon,
                                                 int32_t isSampa) MIRT_NOEXCEPT;
/* Removes the graph's entries of the category (phon is not used). */
MIRT_EXPORT MIRT_Status MIRT_TTS_DeleteUserLexEntry(MIRT_TTS_Api api, const char* voiceName, const char* category,
                                                    const void* graph, int32_t encoding, const char* phon,
                                                    int32_t isSampa) MIRT_NOEXCEPT;
/* The word's phones after morpho-phonology as SAMPA: " " between phones, "|"
 * between words (other encodings give 0 and ""; the fifth argument is not used).
 * The channel speaks afterwards as it would have without the call. */
MIRT_EXPORT MIRT_Status MIRT_TTS_TranscribeWord(MIRT_TTS_Api api, MIRT_Channel chan, const void* word,
                                                int32_t encoding, const char* unused,
                                                char outsampaTrans[MIRT_TRANSCRIPTION_SIZE]) MIRT_NOEXCEPT;

/* --- low-level family: channels, output and synthesis ------------------------ */

#define MIRT_OUTPUT_AUDIO 0 /* samples to a sound file, the host or the device */
#define MIRT_OUTPUT_ITEMS 1 /* unit-selection items into a ".isu" file */

/* An unstarted channel with the voice (NULL or "": the first); *sampleRate
 * (when given) := the voice's rate. A channel whose voice is refused is
 * closed again: *outChannel stays NULL. */
MIRT_EXPORT MIRT_Status MIRT_NewChannel(MIRT_Engine engine, const char* voiceName, MIRT_Channel* outChannel,
                                        int32_t* sampleRate) MIRT_NOEXCEPT;
/* Finishes pending text, closes the outputs; *inoutChannel := NULL. */
MIRT_EXPORT MIRT_Status MIRT_CloseChannel(MIRT_Engine engine, MIRT_Channel* inoutChannel) MIRT_NOEXCEPT;
/* 0 lin, 1 ulaw, 2 alaw; -113 after the channel started. */
MIRT_EXPORT MIRT_Status MIRT_SetAudioEncoding(MIRT_Engine engine, MIRT_Channel channel, int32_t encoding) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_GetAudioEncoding(MIRT_Engine engine, MIRT_Channel channel,
                                              int32_t* outAudioEncoding) MIRT_NOEXCEPT;
/* A sound file (NULL or "": the audio device) or a ".isu" item file. */
MIRT_EXPORT MIRT_Status MIRT_SetOutputFile(MIRT_Engine engine, MIRT_Channel channel, const char* fileName) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_GetOutputFile(MIRT_Engine engine, MIRT_Channel channel,
                                           char outFileName[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* Makes the channel generic (also with three NULL procedures). */
MIRT_EXPORT MIRT_Status MIRT_SetOutputCallbacks(MIRT_Engine engine, MIRT_Channel channel, MIRT_SamplesProc samplesProc,
                                                MIRT_PosMarkerProc posMarkerProc, MIRT_VisemeProc visemeProc,
                                                void* userData) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_GetOutputCallbacks(MIRT_Engine engine, MIRT_Channel channel,
                                                MIRT_SamplesProc* outSamplesProc,
                                                MIRT_PosMarkerProc* outPosMarkerProc,
                                                MIRT_VisemeProc* outVisemeProc, void** userData) MIRT_NOEXCEPT;
/* MIRT_OUTPUT_AUDIO or MIRT_OUTPUT_ITEMS. */
MIRT_EXPORT MIRT_Status MIRT_SetOutputType(MIRT_Engine engine, MIRT_Channel channel, int32_t outputType) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_GetOutputType(MIRT_Engine engine, MIRT_Channel channel,
                                           int32_t* outOutputType) MIRT_NOEXCEPT;
/* Text in encoding 0 bytes (UTF-8) or 1 UTF-16, else -901; no end of input. */
MIRT_EXPORT MIRT_Status MIRT_SynthStr(MIRT_Engine engine, MIRT_Channel channel, const void* text,
                                      int32_t encoding) MIRT_NOEXCEPT;
/* As MIRT_SynthStr, then the end of input when every unit succeeded. */
MIRT_EXPORT MIRT_Status MIRT_SynthString(MIRT_Engine engine, MIRT_Channel channel, const void* text,
                                         int32_t encoding) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_SynthFinish(MIRT_Engine engine, MIRT_Channel channel) MIRT_NOEXCEPT;
/* -107 when the text file is not found. */
MIRT_EXPORT MIRT_Status MIRT_SynthTextFile(MIRT_Engine engine, MIRT_Channel channel, const char* fileName) MIRT_NOEXCEPT;
/* -114 when the item file is not found. */
MIRT_EXPORT MIRT_Status MIRT_SynthItemFile(MIRT_Engine engine, MIRT_Channel channel, const char* fileName) MIRT_NOEXCEPT;
/* Abort and its state: safe from any thread and from inside a callback; a
 * channel that is not live is ignored. The result is the engine's current
 * status, not the outcome of the abort: the status of the call in progress
 * when one runs, else that of the last call (an earlier failure shows here). */
MIRT_EXPORT MIRT_Status MIRT_Abort(MIRT_Engine engine, MIRT_Channel channel) MIRT_NOEXCEPT;
MIRT_EXPORT MIRT_Status MIRT_ResetAbort(MIRT_Engine engine, MIRT_Channel channel) MIRT_NOEXCEPT;
/* *outIsAborted := 1 while the channel is aborted (a requested reset completes
 * in the channel's next call), else 0. The result is the engine's current
 * status as for MIRT_Abort; -903 for a channel that is not live and -901 for
 * a NULL outIsAborted, recorded only when asked from a callback of the
 * running call, else returned without a message. */
MIRT_EXPORT MIRT_Status MIRT_GetAbortionState(MIRT_Engine engine, MIRT_Channel channel,
                                              int32_t* outIsAborted) MIRT_NOEXCEPT;

/* --- low-level family: modifiers, markers and decoders ---------------------- */

/* Modifier ids: numbers (speed, pitch and volume in per cent, negative values
 * relative in per mille; the markup mode 0 to 2) and names (at most 29
 * characters set, returned in MIRT_TEXT_SIZE bytes). */
#define MIRT_MODIF_SPEED 0
#define MIRT_MODIF_PITCH 1
#define MIRT_MODIF_VOLUME 2
#define MIRT_MODIF_VOICE 3
#define MIRT_MODIF_PREPROC_CONTEXT 4
#define MIRT_MODIF_MARKUP_MODE 5
#define MIRT_MODIF_PROSODY_CONTEXT 6

/* Sends a number modifier in band: it acts at its place in the text. Values
 * out of range are clamped with warning 905; -901 for a name id. */
MIRT_EXPORT MIRT_Status MIRT_PutSynthModifInt(MIRT_Engine engine, MIRT_Channel channel, int32_t id,
                                              int32_t value) MIRT_NOEXCEPT;
/* Sends a name modifier (voice, preprocessing or prosody context) in band; -901 for a number id. */
MIRT_EXPORT MIRT_Status MIRT_PutSynthModifStr(MIRT_Engine engine, MIRT_Channel channel, int32_t id,
                                              const char* value) MIRT_NOEXCEPT;
/* The channel's current value of a number modifier; the default and -903 for a channel that is not live. */
MIRT_EXPORT MIRT_Status MIRT_GetSynthModifInt(MIRT_Engine engine, MIRT_Channel channel, int32_t id,
                                              int32_t* outModifVal) MIRT_NOEXCEPT;
/* The channel's current value of a name modifier ("" and -903 for a channel that is not live). */
MIRT_EXPORT MIRT_Status MIRT_GetSynthModifStr(MIRT_Engine engine, MIRT_Channel channel, int32_t id,
                                              char outModifVal[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;
/* A position marker in band (encoding must be 0, else -901); it comes back
 * through the channel's MIRT_PosMarkerProc when it reaches the output. */
MIRT_EXPORT MIRT_Status MIRT_PutPosMarker(MIRT_Engine engine, MIRT_Channel channel, const char* marker,
                                          int32_t encoding) MIRT_NOEXCEPT;
/* Installs (or replaces) the decoder of a file-name ending (at most 10
 * characters, at most 10 endings, else -110); a NULL procedure decodes
 * nothing and succeeds. */
MIRT_EXPORT MIRT_Status MIRT_AddExternalAudioDecoder(MIRT_Engine engine, MIRT_Channel channel,
                                                     const char* ending, MIRT_DecoderProc decoderProc,
                                                     void* userData) MIRT_NOEXCEPT;
/* Inside a decoder procedure: the next bytes of the file, at most
 * *inoutNrOfBytes (the number delivered on return); -111 outside one, -901
 * for a negative number or a NULL array. */
MIRT_EXPORT MIRT_Status MIRT_GetDecoderBytes(MIRT_Engine engine, MIRT_Channel channel, uint8_t* bytes,
                                             int32_t* inoutNrOfBytes) MIRT_NOEXCEPT;
/* Inside a decoder procedure: decoded samples; -111 outside one, -901 for a
 * negative number or a NULL array. */
MIRT_EXPORT MIRT_Status MIRT_PutDecoderSamples(MIRT_Engine engine, MIRT_Channel channel, const int16_t* samples,
                                               int32_t number) MIRT_NOEXCEPT;

/* --- low-level family: language detection ----------------------------------- */

/* Ranks the languages of a text (encoding 0 bytes, 1 UTF-16; else -901; NULL:
 * the empty text); *outNrOfCandidates := the candidates kept (at most 6). */
MIRT_EXPORT MIRT_Status MIRT_DetectLanguage(MIRT_Engine engine, const void* text, int32_t encoding,
                                            int32_t* outNrOfCandidates) MIRT_NOEXCEPT;
/* Candidate index (from 0, best first) of the last detection with its share
 * in per cent; -9999 "illegal language candidate index %d" out of range. */
MIRT_EXPORT MIRT_Status MIRT_GetDetectedLanguage(MIRT_Engine engine, int32_t index,
                                                 char outLanguage[MIRT_TEXT_SIZE],
                                                 int32_t* outProbability) MIRT_NOEXCEPT;

/* --- low-level family: user lexicon entries and transcription ------------------ */

/* Adds a user-lexicon entry to the named voice (unknown: warning 901, the first
 * voice): graph in MIRT_STRING_BYTES (UTF-8) or MIRT_STRING_UTF16, phonetic text
 * of encoding 0 in the alphabet "sampa" or "mirtpa" (else -901). */
MIRT_EXPORT MIRT_Status MIRT_AddUserLexEntry(MIRT_Engine engine, const char* voiceName, const char* category,
                                             const void* graph, int32_t graphEncoding, const char* phon,
                                             int32_t phonEncoding, const char* alphabet) MIRT_NOEXCEPT;
/* Removes the graph's entries of the category from the named voice. */
MIRT_EXPORT MIRT_Status MIRT_DeleteUserLexEntry(MIRT_Engine engine, const char* voiceName, const char* category,
                                                const void* graph, int32_t graphEncoding) MIRT_NOEXCEPT;
/* The phonetic alphabet of the channel's transcriptions: an alphabet
 * MIRT_GetPhonAlphabetInfo lists for the voice (the demo voice's
 * "x-MIRT-mirtpa_en-US", "x-MIRT-sampa_en-US", "x-MIRT-x-sampa" and "ipa";
 * the last two also with the voice's language code, "ipa_en-US"); empty: the
 * voice's SAMPA. Another name fails in MIRT_GetTranscription with -9999 "no
 * phone mapping available for '<name>'". */
MIRT_EXPORT MIRT_Status MIRT_SetTranscriptionAlphabet(MIRT_Engine engine, MIRT_Channel channel,
                                                      const char* alphabet) MIRT_NOEXCEPT;
/* The characters written between phones and between words of the transcriptions. */
MIRT_EXPORT MIRT_Status MIRT_SetTranscriptionSeparators(MIRT_Engine engine, MIRT_Channel channel, char separator1,
                                                        char separator2) MIRT_NOEXCEPT;
/* Transcribes the text (encoding 0 bytes, 1 UTF-16; else -901; NULL: the empty
 * text); *outNrSolutions := the transcriptions kept. A channel that has not
 * started becomes a channel without sound output: what it speaks afterwards
 * is lost, so transcribe on a channel kept for transcriptions. */
MIRT_EXPORT MIRT_Status MIRT_Transcribe(MIRT_Engine engine, MIRT_Channel channel, const void* text,
                                        int32_t encoding, int32_t* outNrSolutions) MIRT_NOEXCEPT;
/* Transcription solutionIndex (only 0) of the last MIRT_Transcribe; a result of
 * 1000 characters or more gives -9999. */
MIRT_EXPORT MIRT_Status MIRT_GetTranscription(MIRT_Engine engine, MIRT_Channel channel, int32_t solutionIndex,
                                              char outTranscription[MIRT_TRANSCRIPTION_SIZE]) MIRT_NOEXCEPT;

/* --- low-level family: speech creation ------------------------------------ */

/* MIRT_TTS_SpeechCreate on the engine's channels, without a sound file. */
MIRT_EXPORT MIRT_Status MIRT_SpeechCreate(MIRT_Engine engine, const char* text, const char* prosodyItems,
                                          const char* signalItems, MIRT_Channel channel,
                                          char outResult[MIRT_SPEECH_CREATE_SIZE]) MIRT_NOEXCEPT;

#endif
