// The KB-content fixture for files of several KBs: writes a lingware file of
// entries, reads it and builds its KB list, checking that the memory-size
// section announced exactly what was read; and a table runner for corrupt contents.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lingware/MIRTKnowlDef.h"
#include "lingware/MIRTLex.h"
#include "lingware/MIRTSymTab.h"
#include "tests/lingware/PilKbTest.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

class KbFileTest : public PilKbTest {
protected:
    using KBType = MIRTKnowlDef::KBType;

    void SetUp() override {
        PilKbTest::SetUp();
        MIRTSymTab::Init(ctx);
        MIRTLex::Init(ctx);
    }

    // Reads a file of the KBs that write puts after their entries (the NIL entry is added);
    // returns the status. On success list holds the KBs.
    int32_t Read(int32_t kbCount, const std::function<void(PilWriter&)>& write) {
        PilWriter w(ctx);
        w.KbArray(kbCount + 1);
        write(w);
        w.NilEntry();
        int32_t status = PilKbTest::Read(w);
        if (status == 0) {
            EXPECT_EQ(announced, used);
        }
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
};

}  // namespace mirt::testsupport
