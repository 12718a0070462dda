/*
 * Frees the data of grid objects: the type tag picks the cast and the matching MIRTData procedure,
 * since the grid itself holds only untyped pointers.
 */
#include "engine/MIRTGridData.h"

#include "engine/MIRTData.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTGridData {

namespace {

struct Vars {
    int32_t unused;
};

}  // namespace

void Init(InstanceContext* ctx) {
    // MIRTGrid::Init leads back here, so registering before the imports is what ends the
    // recursion.
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::MIRTGridData)) return;
    MIRTMem::Init(ctx);
    MIRTOS::Init(ctx);
    MIRTGrid::Init(ctx);
    MIRTData::Init(ctx);
    m2_defs::PrepTermination(ctx, "MIRTGridData", &m2_defs::EmptyTermination);
}

void DisposeData(InstanceContext* ctx, MIRTGrid::GridDataType type, void*& data) {
    using MIRTGrid::GridDataType;
    switch (type) {
        case GridDataType::item: {
            auto* item = static_cast<MIRTData::Item*>(data);
            MIRTData::DisposeItem(ctx, item);
            break;
        }
        case GridDataType::command: {
            auto* cmd = static_cast<MIRTData::CommandRec*>(data);
            // Frees the whole chain, because SetCommand also stores a command that has a
            // successor.
            MIRTData::DisposeCommandList(ctx, cmd);
            break;
        }
        case GridDataType::sampledData: {
            auto* block = static_cast<MIRTData::SampledData*>(data);
            MIRTData::DisposeSampledData(ctx, block);
            break;
        }
        case GridDataType::none: break;
    }
    // The calls above worked on typed local copies, so the caller's pointer is cleared here.
    data = nullptr;
}

}  // namespace mirt::MIRTGridData
