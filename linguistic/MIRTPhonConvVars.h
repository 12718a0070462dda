// The variable block of MIRTPhonConv: the map transducer calls of the instance.
#pragma once

#include "linguistic/MIRTPhonConv.h"

namespace mirt::MIRTPhonConv::detail {

struct Vars {
    MapTransducers transducers;
};

}  // namespace mirt::MIRTPhonConv::detail
