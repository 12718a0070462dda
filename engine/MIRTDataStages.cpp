#include "engine/MIRTData.h"

#include <iterator>

namespace mirt::MIRTData {

void StageOfItemLevel(InstanceContext*, int32_t level, StageId& stage, bool& ok) {
    // Levels 0 and 1 both need only the simple tokeniser; levels 4 and 5 the sentence analysis.
    constexpr StageId kStages[] = {2, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13};
    ok = level >= 0 && level < static_cast<int32_t>(std::size(kStages));
    stage = ok ? kStages[level] : 0;
}

}  // namespace mirt::MIRTData
