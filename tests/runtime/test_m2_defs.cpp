/*
 * Checks the runtime instance from creation to disposal: module registration, termination order,
 * typed blocks, the copy stack and the small string and set helpers. A test that provokes a halt
 * does so inside RunExport, which hands the halt back as a status, and holds a ConsoleCapture to
 * compare the printed line. Tests that look at the effects of disposal make their own instance
 * instead of using the fixture, because those effects can be read only after DisposeInstance.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/m2_defs.h"
#include "runtime/platform/Platform.h"

namespace mirt {
namespace {

// Gives each test that uses it a new instance, so registered modules and the copy stack position
// do not carry over from one test to the next.
class Runtime : public ::testing::Test {
protected:
    void SetUp() override { ctx = m2_defs::NewInstance(); }
    void TearDown() override {
        if (ctx != nullptr) m2_defs::DisposeInstance(ctx);
    }
    InstanceContext* ctx = nullptr;
};

TEST_F(Runtime, NewInstanceStartsClear) {
    auto& rt = m2_defs::Runtime(ctx);
    EXPECT_STREQ(rt.moduleList->name, "m2__defs");
    EXPECT_EQ(rt.moduleList->next, nullptr);
    EXPECT_EQ(rt.argCount, -1);
    EXPECT_STREQ(rt.error.message, "OK");
    EXPECT_EQ(m2_defs::GetErrorCode(ctx), 0);
    EXPECT_EQ(m2_defs::GetJmpBuf(ctx), nullptr);
    EXPECT_FALSE(m2_defs::IsAudioActive(ctx));
    m2_defs::SetAudioActive(ctx, true);
    EXPECT_TRUE(m2_defs::IsAudioActive(ctx));
    m2_defs::SetCommandArgs(ctx, 0, nullptr);
    EXPECT_EQ(rt.argCount, -1);
}

TEST_F(Runtime, RegisterModuleNamesAndBlocks) {
    const std::string name63(63, 'm');
    void* var = nullptr;
    void* shared = nullptr;
    ASSERT_TRUE(m2_defs::RegisterModule(ctx, name63, 16, 0, &var, &shared));
    EXPECT_NE(var, nullptr);
    EXPECT_EQ(shared, nullptr);  // a size of 0 gives no block
    EXPECT_EQ(std::string(m2_defs::Runtime(ctx).moduleList->name), name63);

    // These marker addresses are never followed. They show that a refused second registration
    // returns false without writing to either output.
    void* var2 = reinterpret_cast<void*>(0x1);
    void* shared2 = reinterpret_cast<void*>(0x2);
    EXPECT_FALSE(m2_defs::RegisterModule(ctx, name63, 16, 8, &var2, &shared2));
    EXPECT_EQ(var2, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(shared2, reinterpret_cast<void*>(0x2));

    platform::ConsoleCapture cap;
    const std::string name64(64, 'm');
    int32_t status = m2_defs::RunExport(ctx, "Init", [&](InstanceContext* c) {
        m2_defs::RegisterModule(c, name64, 4, 4, nullptr, nullptr);
        // Reached only if RegisterModule returns, since a halt leaves the lambda at once and
        // control resumes after RunExport.
        ADD_FAILURE() << "registration of a 64-character name returned";
    });
    EXPECT_EQ(status, -99999);
    // The status is the general halt code; error.extra keeps the detail, -3 for a long name and -5
    // for copy stack overflow.
    EXPECT_EQ(m2_defs::Runtime(ctx).error.extra, -3);
    EXPECT_EQ(cap.Take(),
              "##### FATAL EXCEPTION -99999 in function Init: program init error: module name too long\n");
}

// Termination procedures are plain function pointers that get just the context, so they reach the
// test's vector through this global. It must be set before DisposeInstance runs them.
std::vector<std::string>* g_terminated = nullptr;

void TermA(InstanceContext*) { g_terminated->push_back("A"); }
void TermB(InstanceContext*) { g_terminated->push_back("B"); }

void InitB(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::MIRTErr)) return;
    m2_defs::PrepTermination(ctx, "MIRTErr", &TermB);
}

void InitA(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModErr)) return;
    InitB(ctx);
    // Registration puts a module at the head of the list, so after InitB the head is MIRTErr, the
    // imported module. This call moves ModErr back in front. Made before InitB, it would leave the
    // imported module first in the list and so first to terminate.
    m2_defs::PrepTermination(ctx, "ModErr", &TermA);
}

TEST(RuntimeTermination, ImporterTerminatesBeforeImported) {
    std::vector<std::string> order;
    g_terminated = &order;
    InstanceContext* ctx = m2_defs::NewInstance();
    InitA(ctx);
    InitB(ctx);  // already registered: nothing happens
    EXPECT_STREQ(m2_defs::Runtime(ctx).moduleList->name, "ModErr");
    m2_defs::DisposeInstance(ctx);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B"}));
    g_terminated = nullptr;
}

TEST_F(Runtime, PrepTerminationUnknownAndHead) {
    platform::ConsoleCapture cap;
    // An unknown name is reported on the console and the call returns; it does not halt, so no
    // RunExport is needed.
    m2_defs::PrepTermination(ctx, "Nobody", &m2_defs::EmptyTermination);
    EXPECT_EQ(cap.Take(), "***** m2__PrepTermination: module Nobody not found in list\n");
    // The sole entry is already the head, so moving it to the front must not link it to itself:
    // next stays null.
    m2_defs::PrepTermination(ctx, "m2__defs", &m2_defs::EmptyTermination);
    EXPECT_EQ(m2_defs::Runtime(ctx).moduleList->termProc, &m2_defs::EmptyTermination);
    EXPECT_EQ(m2_defs::Runtime(ctx).moduleList->next, nullptr);
}

struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

TEST(RuntimeTyped, BlocksAreConstructedAndDestroyed) {
    InstanceContext* ctx = m2_defs::NewInstance();
    ASSERT_TRUE((m2_defs::RegisterTyped<Counted, Counted>(ctx, ModuleId::ModPAL)));
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(&m2_defs::VarBlock<Counted>(ctx, ModuleId::ModPAL), ctx->slots[2 * int(ModuleId::ModPAL)]);
    EXPECT_FALSE((m2_defs::RegisterTyped<Counted, Counted>(ctx, ModuleId::ModPAL)));
    EXPECT_EQ(Counted::alive, 2);
    m2_defs::DisposeInstance(ctx);
    EXPECT_EQ(Counted::alive, 0);
}

// Every module registers under the name of its row in the module table, into
// its own pair of slots.
TEST(RuntimeTyped, RegistrationTakesTheNameFromTheModuleTable) {
    InstanceContext* ctx = m2_defs::NewInstance();
    EXPECT_TRUE(m2_defs::IsRegistered(ctx, ModuleId::m2_defs));
    for (const ModuleEntry& m : kModules) {
        // NewInstance has registered this row already, so registering it again would return false.
        if (m.id == ModuleId::m2_defs) continue;
        EXPECT_FALSE(m2_defs::IsRegistered(ctx, m.id)) << m.name;
        ASSERT_TRUE((m2_defs::RegisterTyped<Word, Word>(ctx, m.id))) << m.name;
        EXPECT_EQ(std::string(m2_defs::Runtime(ctx).moduleList->name), m.name);
        EXPECT_TRUE(m2_defs::IsRegistered(ctx, m.id)) << m.name;
        EXPECT_NE(&m2_defs::VarBlock<Word>(ctx, m.id), &m2_defs::SharedBlock<Word>(ctx, m.id));
    }
    EXPECT_STREQ(m2_defs::FindModule(ctx, "m2__defs")->name, "m2__defs");
    m2_defs::DisposeInstance(ctx);
}

// Reaching a block of a module that never registered, or as another type,
// halts instead of following a null or foreign pointer.
TEST_F(Runtime, TypedAccessorsRefuseMissingAndMistypedBlocks) {
    struct Other {
        double x = 0;
    };
    ASSERT_TRUE((m2_defs::RegisterTyped<Word, Word>(ctx, ModuleId::ModPAL)));
    struct Case {
        void (*use)(InstanceContext*);
        const char* message;
    };
    const Case cases[] = {
        {[](InstanceContext* c) { m2_defs::VarBlock<Word>(c, ModuleId::MIRTCorp); },
         "module MIRTCorp used before its initialisation"},
        {[](InstanceContext* c) { m2_defs::SharedBlock<Word>(c, ModuleId::MIRTData); },
         "module MIRTData used before its initialisation"},
        {[](InstanceContext* c) { m2_defs::VarBlock<Other>(c, ModuleId::ModPAL); },
         "module ModPAL: variable block of another type"},
        {[](InstanceContext* c) { m2_defs::SharedBlock<Other>(c, ModuleId::ModPAL); },
         "module ModPAL: second block of another type"},
    };
    for (const Case& k : cases) {
        platform::ConsoleCapture cap;
        EXPECT_EQ(m2_defs::RunExport(ctx, "Use", k.use), -9999) << k.message;
        EXPECT_EQ(cap.Take(), std::string("##### FATAL EXCEPTION -9999 in function Use: ") + k.message + "\n");
    }
    EXPECT_NO_FATAL_FAILURE(m2_defs::VarBlock<Word>(ctx, ModuleId::ModPAL));
}

intptr_t Used(InstanceContext* ctx) {
    auto& rt = m2_defs::Runtime(ctx);
    return static_cast<unsigned char*>(m2_defs::GetCopyStackTop(ctx)) - rt.copyStack;
}

TEST_F(Runtime, CopyStackReservesInStepsOfEight) {
    struct Case {
        const char* text;
        intptr_t moved;
    };
    // Each copy takes its length plus a terminating zero, rounded up to 8: "abcdefg" needs 8 and
    // moves the top by 8, "abcdefgh" needs 9 and moves it by 16, and the empty string still takes
    // 8 for its zero.
    for (const Case& c : {Case{"abcde", 8}, Case{"abcdefg", 8}, Case{"abcdefgh", 16}, Case{"", 8}}) {
        void* mark = m2_defs::GetCopyStackTop(ctx);
        // A length of 0 on entry asks for the whole string; the call writes the measured length
        // back.
        int32_t len = 0;
        char* copy = m2_defs::CopyOpenArray(ctx, c.text, len);
        EXPECT_EQ(Used(ctx), c.moved) << c.text;
        EXPECT_STREQ(copy, c.text);
        EXPECT_EQ(len, static_cast<int32_t>(std::strlen(c.text)));
        m2_defs::ReleaseCopies(ctx, mark);
        EXPECT_EQ(Used(ctx), 0);
    }
}

TEST_F(Runtime, CopyProceduresCutAndMeasure) {
    // A length above 0 on entry caps the copy, here at two of three characters.
    int32_t len = 2;
    EXPECT_STREQ(m2_defs::CopyOpenArray(ctx, "abc", len), "ab");
    EXPECT_EQ(len, 2);
    EXPECT_STREQ(m2_defs::CopyCharArray(ctx, "abc", 0), "");
    const char noZero[4] = {'w', 'x', 'y', 'z'};
    EXPECT_STREQ(m2_defs::CopyCharArray(ctx, noZero, 4), "wxyz");
    const int32_t block[3] = {1, -2, 3};
    auto* copy = static_cast<int32_t*>(m2_defs::CopyValueBlock(ctx, block, sizeof block));
    EXPECT_EQ(copy[1], -2);
    void* top = m2_defs::GetCopyStackTop(ctx);
    m2_defs::ReleaseCopies(ctx, static_cast<char*>(top) + 8);  // above the top: unchanged
    EXPECT_EQ(m2_defs::GetCopyStackTop(ctx), top);
}

TEST_F(Runtime, CopyStackOverflowUnwindsAndRestoresTop) {
    platform::ConsoleCapture cap;
    // Moves the top to 8 first, so that going back to it differs from a reset to the base.
    m2_defs::CopyCharArray(ctx, "keep", 4);
    void* before = m2_defs::GetCopyStackTop(ctx);
    int32_t status = m2_defs::RunExport(ctx, "F", [](InstanceContext* c) {
        // From a top of 8, 79984 bytes fit (top 79992); the last 8 bytes of the area never do.
        std::vector<unsigned char> big(79984, 1);
        m2_defs::CopyValueBlock(c, big.data(), static_cast<int32_t>(big.size()));
        // One byte still reserves 8, which would bring the top to 80000, so this call halts.
        m2_defs::CopyValueBlock(c, big.data(), 1);
    });
    EXPECT_EQ(status, -99999);
    EXPECT_EQ(m2_defs::Runtime(ctx).error.extra, -5);
    EXPECT_EQ(m2_defs::GetCopyStackTop(ctx), before);
    EXPECT_EQ(cap.Take(), "##### FATAL EXCEPTION -99999 in function F: array copy stack overflow\n");

    // The same large block fits again from a top of 8, which holds only if the halt gave back the
    // space taken in F.
    status = m2_defs::RunExport(ctx, "G", [](InstanceContext* c) {
        std::vector<unsigned char> big(79984, 1);
        m2_defs::CopyValueBlock(c, big.data(), static_cast<int32_t>(big.size()));
    });
    EXPECT_EQ(status, 0);
}

TEST(RuntimeAssign, AssignStringAndSets) {
    char dst[4] = {'.', '.', '.', '.'};
    m2_defs::AssignString("sixsix", dst, 4);
    EXPECT_EQ(std::string(dst, 4), "sixs");
    char dst2[4] = {'.', '.', '.', '.'};
    // The zero is written only when there is room: "sixsix" fills all 4 bytes without one, while
    // "ab" gets one and the fourth byte keeps its dot.
    m2_defs::AssignString("ab", dst2, 4);
    EXPECT_EQ(std::string(dst2, 4), std::string("ab\0.", 4));
    m2_defs::AssignString("ab", dst2, 0);
    EXPECT_EQ(dst2[0], 'a');

    uint32_t set = 0;
    // Elements count modulo 32: 33 sets bit 1, giving 2. Adding 31 gives 0x80000002, and removing
    // 1 leaves 0x80000000.
    m2_defs::Incl(set, 33);
    EXPECT_EQ(set, 2u);
    m2_defs::Incl(set, 31);
    m2_defs::Excl(set, 1);
    EXPECT_EQ(set, 0x80000000u);
}

}  // namespace
}  // namespace mirt
