// A fresh instance with the transducer module, the fixture's language tables
// and a mark of working memory, with a runner that transduces a phone list
// given as text and captures what the run prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "linguistic/MIRTTrans.h"
#include "runtime/MIRTMem.h"
#include "runtime/ModPAL.h"
#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"
#include "tools/voicebuild/english/EnglishTransducer.h"

namespace mirt {

class TransTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = m2_defs::NewInstance();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(m2_defs::RunExport(ctx, "Init", [](InstanceContext* c) { MIRTTrans::Init(c); }), 0);
        tables = lingwrite::BuildFixtureTables(ctx);
        MIRTMem::GetMemState(ctx, MIRTMem::MemKind::working, mark);
        workingBefore = MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working);
    }
    void TearDown() override {
        int32_t peak = 0;
        MIRTMem::ResetMemState(ctx, MIRTMem::MemKind::working, mark, peak);
        EXPECT_EQ(MIRTMem::BytesInUse(ctx, MIRTMem::MemKind::working), workingBefore);
        m2_defs::DisposeInstance(ctx);
    }

    MIRTKnowlDef::FstRecord* Fst(const std::vector<lingwrite::FstArc>& arcs, int32_t mode = 0) {
        MIRTKnowlDef::FstRecord* fst = lingwrite::BuildTransducer(ctx, arcs, mode);
        EXPECT_NE(fst, nullptr);
        return fst;
    }
    MIRTData::PhoneEle* Phones(const std::string& text) {
        return lingwrite::ParsePhones(ctx, text, MIRTMem::MemKind::working);
    }
    // Transduces the list; out holds the result, console what was printed.
    std::string Run(const MIRTKnowlDef::FstRecord* fst, const MIRTData::PhoneEle* in, bool protect = false) {
        MIRTData::PhoneEle* tail = nullptr;
        MIRTTrans::Transduce(ctx, tables, fst, in, protect, out, tail);
        EXPECT_EQ(tail, MIRTData::LastListElement(ctx, out));
        console = Printed();
        return lingwrite::PhonesText(ctx, out);
    }
    std::string Run(const MIRTKnowlDef::FstRecord* fst, const std::string& in, bool protect = false) {
        return Run(fst, Phones(in), protect);
    }
    std::string Printed() {
        ModPAL::FlushConsole(ctx);
        return cap.Take();
    }

    InstanceContext* ctx = nullptr;
    MIRTKnowlDef::LingTables* tables = nullptr;
    MIRTMem::MemState mark{};
    int64_t workingBefore = 0;
    platform::ConsoleCapture cap;
    MIRTData::PhoneEle* out = nullptr;
    std::string console;
};

}  // namespace mirt
