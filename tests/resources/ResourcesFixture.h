// Shared fixture of the resource-manager tests: an instance with
// MIRTResources, a captured console, a scratch directory used as the system
// data path, small package files written into it and a view of the record list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lingware/MIRTKnowlDef.h"
#include "resources/MIRTResources.h"
#include "tests/resources/UserKnowlFixture.h"
#include "tools/lingwrite/MinimalLingware.h"
#include "tools/lingwrite/PilWriter.h"

namespace mirt::testsupport {

using namespace mirt::lingwrite;

// What a record of the list shows.
struct RecordView {
    std::string name;
    MIRTResources::LwRecordKind kind;
    MIRTKnowlDef::LwType lwType;
    int32_t userCount;
    bool marked;
    bool operator==(const RecordView&) const = default;
};

// Writes a package file: its head (code and two names) and the references that follow.
inline void WritePackage(InstanceContext* ctx, const std::string& fileName, int32_t pkgType,
                         const std::string& name1, const std::string& name2,
                         const std::vector<PackageRef>& refs = {}) {
    ASSERT_TRUE(WritePackageFile(ctx, fileName, pkgType, name1, name2, refs));
}

class ResourcesTest : public UserKnowlTest {
protected:
    void SetUp() override {
        UserKnowlTest::SetUp();
        MIRTResources::Init(ctx);
    }
    void TearDown() override {
        if (resources != nullptr) MIRTResources::TerminateResources(ctx, resources);
        UserKnowlTest::TearDown();
    }

    // Starts the resources on the scratch directory, with config as "mirtconfig.txt" unless empty.
    int32_t Start(const std::string& config = "") {
        if (!config.empty()) WriteFile("mirtconfig.txt", config);
        const int32_t status = MIRTResources::StartupResources(ctx, tmp.Entry(), resources);
        console.Take();
        return status;
    }
    std::vector<RecordView> Records() const {
        std::vector<RecordView> v;
        for (auto* r = resources->firstLw; r != nullptr; r = r->next) {
            v.push_back({std::string(View(r->name, MIRTResources::kRecordNameLen)), r->kind, r->descr.lwType,
                         r->userCount, r->unloadMark != 0});
        }
        return v;
    }
    // The path along which a file named only by its leaf is searched: the data path alone.
    std::string DataPathList() const { return tmp.Entry() + "\n"; }

    MIRTResources::ResourcesRecord* resources = nullptr;
};

}  // namespace mirt::testsupport
