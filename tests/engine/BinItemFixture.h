// The item-file fixture with the binary item module, typed values written
// out as the bytes they encode to, raw item streams behind an item-file
// header, and a reader that collects the items of a binary item file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/MIRTBinItemIO.h"
#include "lingware/MIRTBinFiles.h"
#include "runtime/MIRTMath.h"
#include "tests/engine/ItemIOFixture.h"

namespace mirt {

// One typed value of a binary item file.
struct Typed {
    enum class Form { Int, Card, Byte, String } form;
    int64_t n = 0;
    std::string s = {};
};
inline Typed I(int32_t n) { return {Typed::Form::Int, n}; }
inline Typed C(uint32_t v) { return {Typed::Form::Card, v}; }
inline Typed B(uint8_t b) { return {Typed::Form::Byte, b}; }
inline Typed S(std::string s) { return {Typed::Form::String, 0, std::move(s)}; }

using Values = std::vector<Typed>;

// Appends the values that follow each other in a file.
inline Values& operator+=(Values& a, const Values& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Values operator+(Values a, const Values& b) { return a += b; }

// A real as its mantissa and exponent.
inline Values R(InstanceContext* ctx, float x) {
    int32_t mant = 0;
    int32_t exp = 0;
    MIRTMath::RealToMantExp(ctx, x, mant, exp);
    return {I(mant), I(exp)};
}

// The bytes the values encode to.
inline std::string Encode(const Values& values) {
    std::string out;
    auto card = [&out](uint32_t v) {
        uint8_t bytes[5];
        const int32_t n = MIRTBinFiles::EncodeCard(v, bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    };
    for (const Typed& t : values) {
        switch (t.form) {
            case Typed::Form::Int: card(MIRTBinFiles::ZigzagEncode(static_cast<int32_t>(t.n))); break;
            case Typed::Form::Card: card(static_cast<uint32_t>(t.n)); break;
            case Typed::Form::Byte: out += static_cast<char>(t.n); break;
            case Typed::Form::String:
                card(MIRTBinFiles::ZigzagEncode(static_cast<int32_t>(t.s.size())));
                out += t.s;
                break;
        }
    }
    return out;
}

// Makes a binary item file holding the bytes behind its header; FALSE when it cannot be created.
inline bool MakeBinItemFile(InstanceContext* ctx, const std::string& path, const std::string& bytes,
                            MIRTBinFiles::BinCompression compression = MIRTBinFiles::kLzwCompression) {
    MIRTBinFiles::HeaderTable fields;
    MIRTBinFiles::ClearHeaderFields(ctx, fields);
    MIRTBinFiles::SetDefaultHeaderFields(ctx, "ITEM", fields, MIRTBinFiles::kCheckEqual);
    MIRTBinFiles::BinFile* f = nullptr;
    int32_t start = 0;
    MIRTBinFiles::CreateBinFile(ctx, f, path, fields, compression, start);
    if (f == nullptr) return false;
    int32_t n = static_cast<int32_t>(bytes.size());
    if (n > 0) MIRTBinFiles::WriteBytes(ctx, f, bytes.data(), n);
    MIRTBinFiles::Close(ctx, f);
    return true;
}

class BinItemTest : public ItemIOTest {
protected:
    void SetUp() override {
        ItemIOTest::SetUp();
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTBinItemIO::Init(c); }), 0);
        MIRTItemIO::SetVoiceHooks(ctx, {&KnownVoice, nullptr});
    }
    // Every voice but "bob" is known.
    static bool KnownVoice(InstanceContext*, MIRTItemIO::ItemChannel*, std::string_view name) { return name != "bob"; }

    // Makes out a binary item output on name in the temporary directory.
    void OpenBinary(const std::string& name, bool follows) {
        bool opened = false;
        MIRTItemIO::OpenItemOutput(ctx, &chan, out, tmp.File(name), true, follows, opened);
        ASSERT_TRUE(opened);
    }
    // Writes the item and frees it.
    void Write(MIRTData::Item* item) {
        MIRTItemIO::WriteItem(ctx, &chan, out, item);
        MIRTData::DisposeItem(ctx, item);
    }
    void Close() { MIRTItemIO::CloseItemOutput(ctx, &chan, out); }

    // The data part of a binary item file, decompressed; the header must name
    // an item file with LZW compression.
    std::string Data(const std::string& name) {
        MIRTBinFiles::HeaderTable fields;
        MIRTBinFiles::ClearHeaderFields(ctx, fields);
        MIRTBinFiles::BinFile* f = nullptr;
        int32_t start = 0;
        MIRTBinFiles::OpenBinFile(ctx, f, 0, "", tmp.File(name), fields, start);
        if (f == nullptr) {
            ADD_FAILURE() << name << " is no binary data file";
            return {};
        }
        char type[MIRTBinFiles::kFieldLen + 1] = {};
        MIRTBinFiles::GetHeaderField(ctx, fields, MIRTBinFiles::kFieldFileType, type, sizeof type);
        EXPECT_STREQ(type, "ITEM");
        EXPECT_EQ(f->compression, MIRTBinFiles::kLzwCompression);
        std::string data;
        char buf[4096];
        for (int32_t n = sizeof buf; n == static_cast<int32_t>(sizeof buf);) {
            n = sizeof buf;
            MIRTBinFiles::ReadBytes(ctx, f, buf, n);
            data.append(buf, static_cast<std::size_t>(n));
        }
        MIRTBinFiles::Close(ctx, f);
        return data;
    }

    // Makes an item file in the temporary directory holding the bytes behind its header.
    void MakeFile(const std::string& name, const std::string& bytes,
                  MIRTBinFiles::BinCompression compression = MIRTBinFiles::kLzwCompression) {
        ASSERT_TRUE(MakeBinItemFile(ctx, tmp.File(name), bytes, compression));
    }

    // What reading a file item by item gave.
    struct ReadResult {
        std::vector<std::string> items;  // dumps of the items read
        int32_t reads = 0;               // calls until ok became FALSE
        int32_t status = 0;              // the status of the reading call
    };
    ReadResult ReadFile(const std::string& name, MIRTData::Item** keep = nullptr) {
        ReadResult r;
        r.status = m2_defs::RunExport(ctx, "ReadItems", [&](InstanceContext* c) {
            MIRTBinFiles::HeaderTable fields;
            MIRTBinFiles::ClearHeaderFields(c, fields);
            MIRTBinFiles::BinFile* f = nullptr;
            int32_t start = 0;
            MIRTBinFiles::OpenBinFile(c, f, 0, "", tmp.File(name), fields, start);
            if (f == nullptr) return;
            MIRTData::Item* tail = nullptr;
            for (bool ok = true; ok && r.reads < 1000000;) {
                MIRTData::Item* item = nullptr;
                MIRTBinItemIO::ReadBinItem(c, f, &chan, item, ok);
                ++r.reads;
                if (item == nullptr) continue;
                r.items.push_back(testsupport::DumpItem(item));
                if (keep != nullptr) {
                    MIRTData::AppendItem(c, *keep, tail, item);
                } else {
                    MIRTData::DisposeItem(c, item);
                }
            }
            MIRTBinFiles::Close(c, f);
        });
        return r;
    }
};

}  // namespace mirt
