#include "runtime/ModFilesRecord.h"

namespace mirt::ModFiles {

File OpenArchiveMember(InstanceContext* /*ctx*/, std::string_view /*archiveName*/, std::string_view /*memberName*/,
                       std::string_view /*access*/, NameOrigin /*origin*/) {
    return nullptr;
}

void ReadMember(InstanceContext* ctx, File /*file*/, unsigned char* /*buf*/, int32_t& n) {
    n = 0;
    SetDone(ctx, false);
}

void SetMemberPos(InstanceContext* ctx, File /*file*/, int32_t /*pos*/) { SetDone(ctx, false); }

}  // namespace mirt::ModFiles
