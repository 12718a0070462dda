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
 * used from different threads at once. The status getters may be called from
 * any thread. Valid C11 and C++20. */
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

typedef struct MIRT_SystemRec* MIRT_System;     /* lingware resources (MIRT_Initialize) */
typedef struct MIRT_EngineRec* MIRT_Engine;     /* one started engine */
typedef struct MIRT_ChannelRec* MIRT_Channel;   /* a channel of an engine (both families) */
typedef struct MIRT_LingwareRec* MIRT_Lingware; /* lingware or configuration of a system */
typedef struct MIRT_TextFileRec* MIRT_TextFile; /* a text file opened for reading */
typedef struct MIRT_TTS_ApiRec* MIRT_TTS_Api;   /* API instance or lingware instance */

/* --- host callbacks ------------------------------------------------------ */
/* Every callback runs inside the call that produced its data, in the caller's
 * thread. userData is what the host gave with the procedure. */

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
/* A phone boundary: viseme and length of the ended phone, viseme and planned length of the next. */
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
/* Ends the system's resources and the handle; *inOutSystem := NULL. Always 0 for NULL. */
MIRT_EXPORT MIRT_Status MIRT_Terminate(MIRT_System* inOutSystem) MIRT_NOEXCEPT;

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
/* Ends the API handle and everything it holds; *inOutApi := NULL. */
MIRT_EXPORT MIRT_Status MIRT_TTS_TerminateAPI(MIRT_TTS_Api* inOutApi) MIRT_NOEXCEPT;
/* The message of the last call on the API handle (at most 198 characters). */
MIRT_EXPORT MIRT_Status MIRT_TTS_GetStatusMessage(MIRT_TTS_Api api, char outMsg[MIRT_TEXT_SIZE]) MIRT_NOEXCEPT;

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

#endif
