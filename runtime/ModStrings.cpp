#include "runtime/ModStrings.h"

#include <string>

#include "runtime/ModPAL.h"

namespace mirt::ModStrings {

void Init(InstanceContext* ctx) {
    if (!m2_defs::RegisterTyped<Word>(ctx, ModuleId::ModStrings, "ModStrings")) return;
    ModPAL::Init(ctx);
    m2_defs::PrepTermination(ctx, "ModStrings", &m2_defs::EmptyTermination);
}

void Format(InstanceContext* /*ctx*/, std::string_view fmt, std::string_view s1, std::string_view s2,
            std::string_view s3, int32_t i1, int32_t i2, int32_t i3, char* result, int32_t resultCap) {
    if (result == nullptr || resultCap < 1) return;
    const std::string_view strs[3] = {s1, s2, s3};
    const int32_t ints[3] = {i1, i2, i3};
    int nextStr = 0;
    int nextInt = 0;
    int32_t w = 0;
    auto append = [&](std::string_view t) {
        for (char c : t) {
            if (w >= resultCap) return;
            result[w++] = c;
        }
    };
    std::size_t i = 0;
    while (i < fmt.size() && fmt[i] != '\0') {
        char c = fmt[i];
        char n = i + 1 < fmt.size() ? fmt[i + 1] : '\0';
        if (c == '%' && n == 's') {
            append(nextStr < 3 ? strs[nextStr++] : std::string_view("%s"));
            i += 2;
        } else if (c == '%' && (n == 'd' || n == 'i')) {
            const std::string number = nextInt < 3 ? std::to_string(ints[nextInt++]) : std::string("%d");
            append(number);
            i += 2;
        } else if (c == '\\' && n == 'n') {
            append("\n");
            i += 2;
        } else {
            append(std::string_view(&fmt[i], 1));
            i += 1;
        }
    }
    if (w < resultCap) result[w] = '\0';
}

}  // namespace mirt::ModStrings
