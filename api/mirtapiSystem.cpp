// The low-level exports of console services, text files, file-name mappings
// and law conversion: thin layers over the engine layer's utilities.
#include <cstdint>

#include "api/MIRTApiCommon.h"
#include "api/MIRTApiHandles.h"
#include "api/mirt.h"
#include "api/mirtapi.h"
#include "engine/MIRTApplicUtil.h"
#include "engine/MIRTHandles.h"
#include "engine/MIRTInterrupt.h"
#include "runtime/MIRTErr.h"

namespace {

using namespace mirt;
using MIRTApiHandles::OnEngine;
using MIRTApiHandles::OnSystem;
using MIRTHandles::HandleKind;
namespace Api = MIRTApiCommon;

// -901 for a buffer size below 1 (nothing could be written, not even the zero).
bool CheckSize(InstanceContext* ctx, int32_t size, std::string_view exportName) {
    // Callers end their buffer at index size - 1. A size of 1 still gives index 0 and holds an
    // empty string, while 0 would give index -1.
    if (size >= 1) return true;
    Api::ReportInvalidValue(ctx, size, "buffer size", exportName);
    return false;
}

// The text file of a live handle the system owns, else -901 and nullptr.
ModUnicode::TextFile* OwnedTextFile(InstanceContext* ctx, MIRT_TextFile file) {
    // The lookup goes by kind and owner as well as by address, so a handle of another system or of
    // another kind is refused. The handle table hands out const pointers; the cast restores the
    // type the file was registered with.
    if (const void* object = MIRTHandles::FindOwned(file, HandleKind::TextFile, ctx)) {
        return static_cast<ModUnicode::TextFile*>(const_cast<void*>(object));
    }
    // The error is posted here, so callers just return on nullptr.
    MIRTApplic::PostApiError(ctx, MIRTErr::kArgument, "invalid text file handle");
    return nullptr;
}

using MappingProc = void (*)(InstanceContext*, std::string_view, std::string_view);

// The body of a mapping export: NULL names count as empty.
auto Mapping(MappingProc proc, const char* fileName, const char* mappedName) {
    // The pointers are captured by value because the returned body outlives this function's
    // parameters. The strings themselves stay the host's and are read only when the body runs,
    // within the same export call.
    return [=](InstanceContext* c) { proc(c, Api::InText(fileName), Api::InText(mappedName)); };
}

using LawProc = int32_t (*)(InstanceContext*, int16_t*, int32_t, int32_t);

MIRT_Status ConvertLaw(MIRT_Engine engine, std::string_view exportName, LawProc proc, int16_t* samples,
                       int32_t number) {
    return OnEngine(engine, exportName, [=](InstanceContext* c) {
        // A negative count is reported and a zero count does nothing at all, so samples may be
        // NULL when number is 0. Only a positive count needs the pointer.
        if (number < 0) {
            Api::ReportInvalidValue(c, number, "number of samples", exportName);
        } else if (number > 0 && Api::CheckOutArg(c, samples, "samples")) {
            proc(c, samples, number, number);
        }
    });
}

}  // namespace

namespace mirt::mirtapi {

// Closes the files the host left open on a system. The loop unregisters handles while it walks, so
// it depends on OwnedBy giving a list that Unregister does not change.
void CloseOwnedTextFiles(InstanceContext* system) {
    for (const void* object : MIRTHandles::OwnedBy(system, HandleKind::TextFile)) {
        auto* file = static_cast<ModUnicode::TextFile*>(const_cast<void*>(object));
        // Unregistered first, so that no lookup can find a handle whose file is already closed.
        MIRTHandles::Unregister(file);
        MIRTApplic::CloseText(system, file);
    }
}

}  // namespace mirt::mirtapi

MIRT_Status MIRT_EOL(MIRT_System system, char* outEOL) noexcept {
    return OnSystem(system, "MIRT_EOL", [=](InstanceContext* c) {
        // The result is one character written through the pointer, not a string: no terminating
        // zero follows it.
        if (Api::CheckOutArg(c, outEOL, "outEOL")) MIRTApplic::EOL(c, *outEOL);
    });
}

MIRT_Status MIRT_PathDelimiter(MIRT_System system, char* outDelim) noexcept {
    return OnSystem(system, "MIRT_PathDelimiter", [=](InstanceContext* c) {
        // As in MIRT_EOL, a single character without a terminator.
        if (Api::CheckOutArg(c, outDelim, "outDelim")) MIRTApplic::PathDelimiter(c, *outDelim);
    });
}

MIRT_Status MIRT_InstallUserInterrupt(MIRT_System /*unused*/, MIRT_InterruptProc handler) noexcept {
    // The call does not go through OnSystem, so the system argument is not checked and the status
    // is MIRT_OK for any handle. Install is not told of a system, so the handler is not tied to
    // the one passed in.
    MIRTInterrupt::Install(handler);
    return MIRT_OK;
}

MIRT_Status MIRT_ReadCmdLine(MIRT_System system, const char* prompt, char* outCmdLine, int32_t size) noexcept {
    return OnSystem(system, "MIRT_ReadCmdLine", [=](InstanceContext* c) {
        // Both checks come before the first write. The second is skipped when the first fails, so
        // one call reports one of the two errors.
        if (!Api::CheckOutArg(c, outCmdLine, "outCmdLine") || !CheckSize(c, size, "MIRT_ReadCmdLine")) return;
        // Leaves an empty string for the host if the read delivers nothing.
        outCmdLine[0] = '\0';
        MIRTApplic::ReadCmdLine(c, Api::InText(prompt), outCmdLine, size);
        // Ends the string even if the line filled the buffer: with size 80 the zero goes to index
        // 79. A shorter line is not affected, as its own zero comes earlier.
        outCmdLine[size - 1] = '\0';
    });
}

MIRT_Status MIRT_WriteMsg(MIRT_System system, const char* format, const char* s1, const char* s2, const char* s3,
                          int32_t i1, int32_t i2, int32_t i3) noexcept {
    return OnSystem(system, "MIRT_WriteMsg", [=](InstanceContext* c) {
        // The strings are passed before the integers, as the parameter lists are ordered. The
        // format is not compared with the arguments here.
        MIRTApplic::WriteMsg(c, Api::InText(format), Api::InText(s1), Api::InText(s2), Api::InText(s3), i1, i2,
                             i3);
    });
}

MIRT_Status MIRT_OpenText(MIRT_System system, const char* fileName, MIRT_TextFile* outFile,
                          int32_t* outDone) noexcept {
    return OnSystem(system, "MIRT_OpenText", [=](InstanceContext* c) {
        // Both pointers have to pass before either is written, so a call with one bad pointer
        // leaves the other's target as it was.
        if (!Api::CheckOutArg(c, outFile, "outFile") || !Api::CheckOutArg(c, outDone, "outDone")) return;
        *outFile = nullptr;
        *outDone = 0;
        ModUnicode::TextFile* file = nullptr;
        // OpenText needs a place for the encoding, but the export does not report it to the host.
        ModUnicode::TextEncoding encoding{};
        bool done = false;
        MIRTApplic::OpenText(c, file, Api::InText(fileName), encoding, done);
        // Without a file the host gets a NULL handle and outDone 0. No error is posted at this
        // point, so the host should test outDone or the handle and not the status alone.
        if (file == nullptr) return;
        if (!MIRTHandles::Register(file, HandleKind::TextFile, c)) {
            // Without a registered handle the host could never name this file again to close it,
            // so it is closed here. Both outputs keep the empty values set above.
            MIRTApplic::CloseText(c, file);
            MIRTApplic::PostApiError(c, MIRTErr::kMemory, "no memory for the text file handle");
            return;
        }
        *outFile = MIRTApiHandles::HostHandle<MIRT_TextFile>(file);
        *outDone = done ? 1 : 0;
    });
}

MIRT_Status MIRT_ReadLine(MIRT_System system, MIRT_TextFile file, char* outBuffer, int32_t size,
                          int32_t* outDone) noexcept {
    return OnSystem(system, "MIRT_ReadLine", [=](InstanceContext* c) {
        if (!Api::CheckOutArg(c, outBuffer, "outBuffer") || !Api::CheckOutArg(c, outDone, "outDone") ||
            !CheckSize(c, size, "MIRT_ReadLine")) {
            return;
        }
        // Cleared before the handle is looked up, so an invalid handle also leaves an empty line
        // and outDone 0.
        outBuffer[0] = '\0';
        *outDone = 0;
        ModUnicode::TextFile* text = OwnedTextFile(c, file);
        if (text == nullptr) return;
        // The length stays inside this body; the host finds the end of the line by its terminating
        // zero.
        int32_t length = 0;
        bool done = false;
        MIRTApplic::ReadLine(c, text, outBuffer, size, length, done);
        // The last byte is overwritten whatever was read, so the host gets a terminated string
        // even for a line as long as the buffer.
        outBuffer[size - 1] = '\0';
        *outDone = done ? 1 : 0;
    });
}

MIRT_Status MIRT_CloseText(MIRT_System system, MIRT_TextFile* inOutFile) noexcept {
    return OnSystem(system, "MIRT_CloseText", [=](InstanceContext* c) {
        // This tests the pointer to the handle, while OwnedTextFile tests the handle it points to.
        if (!Api::CheckOutArg(c, inOutFile, "inOutFile")) return;
        ModUnicode::TextFile* text = OwnedTextFile(c, *inOutFile);
        if (text == nullptr) return;
        // Taken out of the table before the file is closed, in the same order as in
        // CloseOwnedTextFiles. A copy of the handle kept by the host is no longer found
        // afterwards.
        MIRTHandles::Unregister(text);
        MIRTApplic::CloseText(c, text);
        *inOutFile = nullptr;
    });
}

MIRT_Status MIRT_SetSystemFileNameMapping(MIRT_System system, const char* fileName, const char* mappedName) noexcept {
    // Mapping only builds the body here; the strings are read once OnSystem runs it with the
    // system's context.
    return OnSystem(system, "MIRT_SetSystemFileNameMapping", Mapping(&MIRTApplic::AddFileNameMapping, fileName, mappedName));
}

MIRT_Status MIRT_DeleteSystemFileNameMapping(MIRT_System system, const char* fileName, const char* mappedName) noexcept {
    return OnSystem(system, "MIRT_DeleteSystemFileNameMapping", Mapping(&MIRTApplic::DeleteFileNameMapping, fileName, mappedName));
}

MIRT_Status MIRT_SetEngineFileNameMapping(MIRT_Engine engine, const char* fileName, const char* mappedName) noexcept {
    // The same procedure as for a system: the context that OnEngine supplies is what makes the
    // mapping an engine's.
    return OnEngine(engine, "MIRT_SetEngineFileNameMapping", Mapping(&MIRTApplic::AddFileNameMapping, fileName, mappedName));
}

MIRT_Status MIRT_DeleteEngineFileNameMapping(MIRT_Engine engine, const char* fileName, const char* mappedName) noexcept {
    return OnEngine(engine, "MIRT_DeleteEngineFileNameMapping", Mapping(&MIRTApplic::DeleteFileNameMapping, fileName, mappedName));
}

MIRT_Status MIRT_LinToULaw(MIRT_Engine engine, int16_t* samples, int32_t number) noexcept {
    // This and MIRT_LinToALaw differ only in the procedure and the name used in reports; the rules
    // for number and samples are those of ConvertLaw.
    return ConvertLaw(engine, "MIRT_LinToULaw", &MIRTApplic::LinToMuLaw, samples, number);
}

MIRT_Status MIRT_LinToALaw(MIRT_Engine engine, int16_t* samples, int32_t number) noexcept {
    return ConvertLaw(engine, "MIRT_LinToALaw", &MIRTApplic::LinToALaw, samples, number);
}
