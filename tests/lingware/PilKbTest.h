// Fixture of the KB-content tests: reads a file made by the test PIL writer
// and gives the record of its first KB.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lingware/MIRTBinFiles.h"
#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTKnowlLink.h"
#include "lingware/MIRTPIL.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tests/support/ErrorText.h"
#include "tools/lingwrite/MemName.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

// A fresh instance for reading lingware files; the KB list read last is
// disposed of at the end.
class PilListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        MIRTKnowlLink::Init(ctx);
    }
    void TearDown() override {
        MIRTPIL::DisposeKbList(ctx, list);
        m2_defs::DisposeInstance(ctx);
    }

    InstanceContext* ctx = nullptr;
    MIRTKnowlDef::KbListNode* list = nullptr;
    std::string file;  // the bytes of the file read last, kept while it is open
    uint32_t length = 0;
};

class PilKbTest : public PilListTest {
protected:

    // A file of one KB of type whose content content writes.
    PilWriter OneKb(MIRTKnowlDef::KBType type, const std::function<void(PilWriter&)>& content) {
        PilWriter w(ctx);
        w.KbArray(2);
        w.Entry(0, type);
        content(w);
        w.NilEntry();
        return w;
    }

    // Reads the file and builds its list (memory is not fixed, so one test may
    // read many files); the status, with message holding the error's text and
    // announced and used the permanent memory of the objects.
    int32_t Read(const PilWriter& w) {
        file = w.Bytes();
        length = static_cast<uint32_t>(file.size());
        MIRTPIL::DisposeKbList(ctx, list);
        int32_t status = m2_defs::RunExport(ctx, "ReadLingware", [&](InstanceContext* c) {
            int32_t memSize = 0;
            if (!OpenPil(c, MemName(file.data(), &length, file.size()), ModFiles::NameOrigin::Host, memSize)) return;
            announced = memSize;
            int64_t before = MIRTMem::BytesInUse(c, MIRTMem::MemKind::permanent);
            kbArray = nullptr;
            MIRTPIL::ReadPIL(c, kbArray);
            used = MIRTMem::BytesInUse(c, MIRTMem::MemKind::permanent) - before;
            MIRTPIL::BuildKbList(c, kbArray, list);
        });
        message = testsupport::ErrorMessage(ctx);
        return status;
    }

    // The record of the first KB of a file that must read without error.
    template <class T>
    const T* First(const PilWriter& w) {
        EXPECT_EQ(Read(w), 0) << message;
        EXPECT_EQ(announced, used);
        if (list == nullptr) return nullptr;
        return reinterpret_cast<const T*>(list->words[0]);
    }

    MIRTPIL::KbEntry* kbArray = nullptr;  // of the last read
    std::string message;
    int64_t announced = 0;
    int64_t used = 0;
    platform::ConsoleCapture console;
};

}  // namespace mirt::testsupport
