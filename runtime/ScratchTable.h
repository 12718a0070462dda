// Room for N entries of T left uninitialised: for scratch tables whose every entry is written
// before it is read, of elements that would otherwise be zeroed entry by entry on each use.
// A value type of no module: safe wherever its owner is used.
#pragma once

#include <cstddef>

namespace mirt {

template <class T, std::size_t N>
union ScratchTable {
    ScratchTable() {}
    T at[N];
};

}  // namespace mirt
