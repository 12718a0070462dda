// The process-wide handle registry: kinds, owners, removal of what an owner
// holds, pinning, and use from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/MIRTHandles.h"

namespace mirt {
namespace {

using MIRTHandles::HandleKind;

TEST(MIRTHandles, AHandleIsLiveOnlyWithItsKindAndOwner) {
    int system = 0, engine = 0, channel = 0, other = 0;
    ASSERT_TRUE(MIRTHandles::Register(&system, HandleKind::System, nullptr));
    ASSERT_TRUE(MIRTHandles::Register(&engine, HandleKind::Engine, &system));
    ASSERT_TRUE(MIRTHandles::Register(&channel, HandleKind::Channel, &engine));
    EXPECT_FALSE(MIRTHandles::Register(&engine, HandleKind::Channel, nullptr));  // entry unchanged
    EXPECT_FALSE(MIRTHandles::Register(nullptr, HandleKind::System, nullptr));

    EXPECT_TRUE(MIRTHandles::IsLive(&system, HandleKind::System));
    EXPECT_FALSE(MIRTHandles::IsLive(&system, HandleKind::ApiInstance));
    EXPECT_FALSE(MIRTHandles::IsLive(&other, HandleKind::System));
    EXPECT_FALSE(MIRTHandles::IsLive(nullptr, HandleKind::System));
    EXPECT_TRUE(MIRTHandles::IsLiveOwned(&engine, HandleKind::Engine, &system));
    EXPECT_FALSE(MIRTHandles::IsLiveOwned(&engine, HandleKind::Engine, &other));
    EXPECT_FALSE(MIRTHandles::IsLiveOwned(&engine, HandleKind::Channel, &system));

    // Ending the system ends what it owns, and what they own.
    MIRTHandles::UnregisterOwnedBy(&system);
    EXPECT_FALSE(MIRTHandles::IsLive(&engine, HandleKind::Engine));
    EXPECT_FALSE(MIRTHandles::IsLive(&channel, HandleKind::Channel));
    EXPECT_TRUE(MIRTHandles::IsLive(&system, HandleKind::System));
    EXPECT_TRUE(MIRTHandles::Unregister(&system));
    EXPECT_FALSE(MIRTHandles::Unregister(&system));
    EXPECT_FALSE(MIRTHandles::IsLive(&system, HandleKind::System));
}

TEST(MIRTHandles, RemovingAPinnedHandleWaitsForTheLastUnpin) {
    int system = 0, engine = 0;
    ASSERT_TRUE(MIRTHandles::Register(&system, HandleKind::System, nullptr));
    ASSERT_TRUE(MIRTHandles::Register(&engine, HandleKind::Engine, &system));
    EXPECT_EQ(MIRTHandles::OwnerOf(&engine), &system);
    EXPECT_EQ(MIRTHandles::OwnerOf(&system), nullptr);
    const void* handle = MIRTHandles::HandleOf(&engine);
    EXPECT_EQ(MIRTHandles::Pin(handle, HandleKind::System), nullptr);  // another kind pins nothing
    EXPECT_EQ(MIRTHandles::Pin(nullptr, HandleKind::Engine), nullptr);
    ASSERT_EQ(MIRTHandles::Pin(handle, HandleKind::Engine), &engine);
    ASSERT_EQ(MIRTHandles::Pin(handle, HandleKind::Engine), &engine);

    std::atomic<bool> removed{false};
    std::thread closer([&] {
        EXPECT_TRUE(MIRTHandles::Unregister(&engine));
        removed.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(removed.load());
    MIRTHandles::Unpin(&engine);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(removed.load());  // one pin is still held
    EXPECT_TRUE(MIRTHandles::IsLive(&engine, HandleKind::Engine));
    MIRTHandles::Unpin(&engine);
    closer.join();
    EXPECT_TRUE(removed.load());
    EXPECT_FALSE(MIRTHandles::IsLive(&engine, HandleKind::Engine));
    MIRTHandles::Unpin(&engine);  // a handle no longer registered: nothing happens
    EXPECT_TRUE(MIRTHandles::Unregister(&system));
}

// The host sees handle values, never addresses; a value is never handed out
// again, so a stale one stays invalid when its object's memory is reused.
TEST(MIRTHandles, HandleValuesAreNeverReused) {
    int system = 0, owner = 0;
    ASSERT_TRUE(MIRTHandles::Register(&system, HandleKind::System, nullptr));
    const void* first = MIRTHandles::HandleOf(&system);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, static_cast<const void*>(&system));
    EXPECT_EQ(MIRTHandles::Find(first, HandleKind::System), &system);
    EXPECT_EQ(MIRTHandles::Find(first, HandleKind::Engine), nullptr);
    EXPECT_EQ(MIRTHandles::Find(&system, HandleKind::System), nullptr);  // an address is no handle
    EXPECT_EQ(MIRTHandles::FindOwned(first, HandleKind::System, &owner), nullptr);
    ASSERT_TRUE(MIRTHandles::Unregister(&system));
    EXPECT_EQ(MIRTHandles::Find(first, HandleKind::System), nullptr);
    EXPECT_EQ(MIRTHandles::HandleOf(&system), nullptr);
    // The same object registered again gets a new value; the old one stays dead.
    ASSERT_TRUE(MIRTHandles::Register(&system, HandleKind::System, &owner));
    const void* second = MIRTHandles::HandleOf(&system);
    EXPECT_NE(second, first);
    EXPECT_EQ(MIRTHandles::Find(first, HandleKind::System), nullptr);
    EXPECT_EQ(MIRTHandles::FindOwned(second, HandleKind::System, &owner), &system);
    MIRTHandles::UnregisterOwnedBy(&owner);
    EXPECT_EQ(MIRTHandles::Find(second, HandleKind::System), nullptr);
}

TEST(MIRTHandles, ThreadsRegisterAndLookUpAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kHandles = 500;
    std::vector<std::vector<int>> objects(kThreads, std::vector<int>(kHandles));
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int& o : objects[t]) {
                if (!MIRTHandles::Register(&o, HandleKind::Channel, &objects[t])) ++failures[t];
            }
            for (int& o : objects[t]) {
                if (!MIRTHandles::IsLiveOwned(&o, HandleKind::Channel, &objects[t])) ++failures[t];
            }
            MIRTHandles::UnregisterOwnedBy(&objects[t]);
            for (int& o : objects[t]) {
                if (MIRTHandles::IsLive(&o, HandleKind::Channel)) ++failures[t];
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

// At exit the registry still holds its live objects: the leak check finds an
// object a host keeps only by handle, and a static destructor that runs late
// can still end another.
TEST(MIRTHandlesDeathTest, LiveObjectsOutlastTheProcessEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct EndAtExit {
                int* object = nullptr;
                ~EndAtExit() {
                    if (!MIRTHandles::Unregister(object)) std::_Exit(3);
                    delete object;
                }
            };
            static EndAtExit ended;  // made before the registry, so destroyed after it would be
            ended.object = new int(1);
            if (!MIRTHandles::Register(ended.object, HandleKind::System, nullptr) ||
                !MIRTHandles::Register(new int(2), HandleKind::System, nullptr)) {
                std::_Exit(2);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mirt
