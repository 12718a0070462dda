/*
 * Sizes a buffer for the full request, reads into it, then cuts it to n as the read left it.
 */
#include "tests/support/FileText.h"

namespace mirt::testsupport {

std::string ReadText(InstanceContext* ctx, ModFiles::File f, int32_t n, bool& done) {
    std::string buf(static_cast<std::size_t>(n), '\0');
    ModFiles::ReadBytes(ctx, f, buf.data(), n, n);
    done = ModFiles::Done(ctx);
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

}  // namespace mirt::testsupport
