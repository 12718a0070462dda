// The text of an instance's error record, for checks in tests.
#pragma once

#include <string>

#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"

namespace mirt::testsupport {

// The message of the error record of ctx ("" when there is none).
inline std::string ErrorMessage(InstanceContext* ctx) {
    char text[MIRTOS::kMessageBufferSize];
    MIRTOS::GetErrorMessage(ctx, text, sizeof text);
    return std::string(View(text, sizeof text));
}

}  // namespace mirt::testsupport
