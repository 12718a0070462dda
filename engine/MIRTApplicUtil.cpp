/*
 * Wraps runtime services for callers outside the engine layer. The status-reporting wrappers share
 * one pattern: a Context opens an error context in an inner block, the service runs, the block
 * closes the context, and only then is the instance's status read and returned. Results travel
 * through reference parameters, so a caller looks at both the status and those. The two sample-law
 * conversions differ only in the encoder and message they give to Convert.
 */
#include "engine/MIRTApplicUtil.h"

#include <algorithm>

#include "runtime/MIRTErr.h"
#include "runtime/MIRTOS.h"
#include "runtime/SDConv.h"

namespace mirt::MIRTApplic {

namespace {

// An error context that is closed on every way out, a fatal unwind included.
class Context {
public:
    // id_ receives the number of the opened context, which the destructor needs to close that same
    // one. Copying is barred because two objects would close it twice.
    Context(InstanceContext* ctx, std::string_view name) : ctx_(ctx) { MIRTOS::BeginErrorContext(ctx, name, id_); }
    ~Context() { MIRTOS::EndErrorContext(ctx_, id_); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

private:
    InstanceContext* ctx_;
    int32_t id_ = 0;
};

// Only name is folded, so lower must already be in lower case. The folding covers A to Z alone:
// "ULaw" matches "ulaw", while "ulaw2" fails because the lengths must agree too.
bool EqualsLower(std::string_view name, std::string_view lower) {
    return std::equal(name.begin(), name.end(), lower.begin(), lower.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

using Encoder = void (*)(InstanceContext*, int16_t*, int32_t, int32_t);

// The message must take the count first and the capacity second, in the order in which they are
// passed on.
int32_t Convert(InstanceContext* ctx, std::string_view name, std::string_view message, Encoder encode,
                int16_t* samples, int32_t cap, int32_t count) {
    {
        Context c(ctx, name);
        if (count > cap) {
            MIRTOS::RaiseError(ctx, MIRTErr::kTooManySamples, message, {}, {}, {}, count, cap);
            // With a count of 500 and a cap of 400 the error is recorded and 400 samples are still
            // converted, so the encoder never gets a count beyond the array.
            count = cap;
        }
        // A zero or negative count or a null array converts nothing and raises no error.
        if (count > 0 && samples != nullptr) encode(ctx, samples, cap, count);
    }
    return MIRTOS::GetErrorCode(ctx);
}

}  // namespace

int32_t LinToMuLaw(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t count) {
    return Convert(ctx, "LinToMuLaw", "number of samples too high in 'LinToMuLaw': %d specified, %d allowed",
                   &SDConv::EncodeMuLawArray, samples, cap, count);
}

int32_t LinToALaw(InstanceContext* ctx, int16_t* samples, int32_t cap, int32_t count) {
    return Convert(ctx, "LinToALaw", "number of samples too high in 'LinToALaw': %d specified, %d allowed",
                   &SDConv::EncodeALawArray, samples, cap, count);
}

int32_t StringToEncoding(InstanceContext* ctx, std::string_view name, int32_t& encoding) {
    {
        Context c(ctx, "StringToEncoding");
        // Set before the search, so an unknown name leaves a defined value beside the error.
        encoding = 0;
        // The position in this list is the code returned, so "alaw" gives 2. The order must stay,
        // and a new name also needs a higher bound in the loop.
        static constexpr std::string_view kNames[] = {"lin", "ulaw", "alaw"};
        bool found = false;
        for (int32_t i = 0; i < 3 && !found; ++i) {
            if (EqualsLower(name, kNames[i])) {
                encoding = i;
                found = true;
            }
        }
        if (!found) MIRTOS::RaiseError(ctx, MIRTErr::kEncodingName, "illegal encoding specifier: '%s'", name);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t EOL(InstanceContext* ctx, char& ch) {
    {
        Context c(ctx, "EOL");
        ch = MIRTOS::GetEOL(ctx);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t PathDelimiter(InstanceContext* ctx, char& ch) {
    {
        Context c(ctx, "PathDelimiter");
        ch = MIRTOS::GetPathSeparator(ctx);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t ReadCmdLine(InstanceContext* ctx, std::string_view prompt, char* line, int32_t lineCap) {
    {
        Context c(ctx, "ReadCmdLine");
        MIRTOS::PromptReadLine(ctx, prompt, line, lineCap);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t WriteMsg(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
                 std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    {
        Context c(ctx, "WriteMsg");
        MIRTOS::WriteMsg(ctx, fmt, s1, s2, s3, i1, i2, i3);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t OpenText(InstanceContext* ctx, ModUnicode::TextFile*& file, std::string_view name,
                 ModUnicode::TextEncoding& encoding, bool& done) {
    {
        Context c(ctx, "OpenText");
        MIRTOS::OpenTextRead(ctx, file, name, encoding, ModFiles::NameOrigin::Host);
        // Read straight after the open, since it reports on the latest text operation; the file
        // pointer must be set as well.
        done = ModUnicode::Done(ctx) && file != nullptr;
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t ReadLine(InstanceContext* ctx, ModUnicode::TextFile* file, char* line, int32_t lineCap, int32_t& length,
                 bool& done) {
    {
        Context c(ctx, "ReadLine");
        // Cleared first, so that a read which sets nothing reports a length of 0.
        length = 0;
        MIRTOS::ReadTextLine(ctx, file, line, lineCap, length);
        // This tells the end of the file apart from an empty line, for which the length is 0 too.
        done = ModUnicode::Done(ctx);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t CloseText(InstanceContext* ctx, ModUnicode::TextFile*& file) {
    {
        Context c(ctx, "CloseText");
        MIRTOS::CloseTextFile(ctx, file);
    }
    return MIRTOS::GetErrorCode(ctx);
}

void AddFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped) {
    // The origin is fixed to Host, as in OpenText. Nothing is returned, so a caller who wants the
    // status asks GetErrorCode afterwards.
    MIRTOS::AddFileNameMapping(ctx, name, mapped, ModFiles::NameOrigin::Host);
}

void DeleteFileNameMapping(InstanceContext* ctx, std::string_view name, std::string_view mapped) {
    MIRTOS::DeleteFileNameMapping(ctx, name, mapped);
}

int32_t PostApiError(InstanceContext* ctx, int32_t code, std::string_view fmt, std::string_view s1,
                     std::string_view s2, std::string_view s3, int32_t i1, int32_t i2, int32_t i3) {
    {
        Context c(ctx, "PostApiError");
        // The caller gets the instance's status back and should not assume that it equals the code
        // passed in.
        MIRTOS::RaiseError(ctx, code, fmt, s1, s2, s3, i1, i2, i3);
    }
    return MIRTOS::GetErrorCode(ctx);
}

int32_t GetErrorCode(InstanceContext* ctx) { return MIRTOS::GetErrorCode(ctx); }

}  // namespace mirt::MIRTApplic
