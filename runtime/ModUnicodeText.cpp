// Text files of ModUnicode: encoding detection, byte-order marks, reading as
// UTF-8 with folded line ends, and writing in the file's encoding.
#include "runtime/ModUnicode.h"

#include "runtime/ModInOut.h"
#include "runtime/ModPAL.h"
#include "runtime/ModStorage.h"
#include "runtime/ModStrings.h"

namespace mirt::ModUnicode {

namespace {

struct Vars {
    bool writeCR = false;  // line ends are written with a carriage return
    bool writeLF = false;  // and/or a line feed
    bool done = false;
};

Vars& V(InstanceContext* ctx) { return m2_defs::VarBlock<Vars>(ctx, ModuleId::ModUnicode); }

// Sets the line-end flags from the platform kind.
void InitLineEnd(InstanceContext* ctx) {
    const int32_t kind = 4;
    Vars& v = V(ctx);
    switch (kind) {
        case 3:
            v.writeCR = true;
            v.writeLF = false;
            break;
        case 4: case 6: case 9: case 10: case 11: case 13:
            v.writeCR = false;
            v.writeLF = true;
            break;
        default:
            v.writeCR = true;
            v.writeLF = true;
            break;
    }
}

}  // namespace

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Vars>(ctx, ModuleId::ModUnicode, "ModUnicode")) return;
    ModStorage::Init(ctx);
    ModStrings::Init(ctx);
    ModInOut::Init(ctx);
    ModPAL::Init(ctx);
    InitLineEnd(ctx);
    m2_defs::PrepTermination(ctx, "ModUnicode", &m2_defs::EmptyTermination);
}

bool Done(InstanceContext* ctx) { return V(ctx).done; }

}  // namespace mirt::ModUnicode
