// A fixture for the readers of KB contents: writes a lingware file of
// entries, reads it from memory as the resource manager does and builds its
// KB list, checking that the memory-size section announced exactly what was read.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowl.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTPIL.h"
#include "lingware/MIRTSymTab.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/MemName.h"
#include "tests/support/PilWriter.h"

namespace mirt::testsupport {

class KbFileTest : public ::testing::Test {
protected:
    using KBType = MIRTKnowlDef::KBType;

    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTKnowlLink::Init(ctx);
        MIRTSymTab::Init(ctx);
        MIRTLex::Init(ctx);
    }
    void TearDown() override {
        MIRTPIL::DisposeKbList(ctx, list);
        m2_defs::DisposeInstance(ctx);
    }

    // Reads a file of the KBs that write puts after their entries (the NIL entry is added);
    // returns the status. On success list holds the KBs.
    int32_t Read(int32_t kbCount, const std::function<void(PilWriter&)>& write) {
        PilWriter w(ctx);
        w.KbArray(kbCount + 1);
        write(w);
        w.NilEntry();
        file = w.Bytes();
        length = static_cast<uint32_t>(file.size());
        int32_t memSize = 0;
        int64_t used = 0;
        int32_t status = m2_defs::RunExport(ctx, "ReadLingware", [&](InstanceContext* c) {
            MIRTBinFiles::HeaderTable fields{};
            MIRTBinFiles::ClearHeaderFields(c, fields);
            MIRTBinFiles::SetDefaultHeaderFields(c, "PIL", fields, MIRTBinFiles::kCheckNone);
            MIRTKnowl::SetLingwareVersionFields(c, fields, "0", "0", "");
            char fullName[MIRTPIL::kNameLen];
            if (MIRTPIL::OpenPIL(c, "", MemName(file.data(), &length, file.size()), fields, fullName,
                                 sizeof fullName, memSize, ModFiles::NameOrigin::Host) != 0) {
                return;
            }
            int64_t before = MIRTMem::BytesInUse(c, MIRTMem::MemKind::permanent);
            MIRTPIL::ReadPIL(c, kbArray);
            used = MIRTMem::BytesInUse(c, MIRTMem::MemKind::permanent) - before;
        });
        char text[1000];
        MIRTOS::GetErrorMessage(ctx, text, sizeof text);
        message = std::string(View(text, sizeof text));
        if (status != 0) return status;
        EXPECT_EQ(memSize, used);
        EXPECT_EQ(MIRTPIL::BuildKbList(ctx, kbArray, list), 0);
        return status;
    }

    // Reads a file that must be good.
    void ReadGood(int32_t kbCount, const std::function<void(PilWriter&)>& write) {
        ASSERT_EQ(Read(kbCount, write), 0) << message;
    }

    // A KB whose content must be refused as corrupt, with a part of the message.
    struct CorruptCase {
        const char* name;
        KBType type;
        std::function<void(PilWriter&)> write;
        const char* message;
    };
    // Reads each case's KB alone in a fresh instance: -302 with its message.
    void ExpectCorrupt(const std::vector<CorruptCase>& cases) {
        for (const CorruptCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Read(1,
                           [&](PilWriter& w) {
                               w.Entry(0, c.type);
                               c.write(w);
                           }),
                      -302);
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            TearDown();
            SetUp();
        }
    }

    // Content word w of the i-th KB of the list.
    template <class T>
    const T* Record(int32_t i = 0, int32_t w = 0) const {
        const MIRTKnowlDef::KbListNode* n = list;
        for (; n != nullptr && i > 0; --i) n = n->next;
        return n != nullptr ? reinterpret_cast<const T*>(n->words[w]) : nullptr;
    }

    InstanceContext* ctx = nullptr;
    MIRTKnowlDef::KbListNode* list = nullptr;
    MIRTPIL::KbEntry* kbArray = nullptr;
    std::string file;
    uint32_t length = 0;
    std::string message;
    platform::ConsoleCapture console;
};

}  // namespace mirt::testsupport
