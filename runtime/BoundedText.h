// Bounded text: a caller's fixed-capacity character array, seen as the text
// up to its first zero or its capacity, and the two ways modules fill one.
// Holds no state; the array belongs to the caller and is used from the
// caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mirt {

// Text of a bounded character array: up to the first zero or the capacity.
inline std::string_view View(const char* s, int32_t cap) {
    if (s == nullptr || cap < 1) return {};
    int32_t n = 0;
    while (n < cap && s[n] != '\0') ++n;
    return std::string_view(s, static_cast<std::size_t>(n));
}

// A view of cap characters at data; a null array or a capacity below 1 takes nothing.
class BoundedText {
public:
    BoundedText(char* data, int32_t cap) : data_(data), cap_(data == nullptr || cap < 1 ? 0 : cap) {}
    template <std::size_t N>
    explicit BoundedText(char (&array)[N]) : BoundedText(array, static_cast<int32_t>(N)) {}

    // Copies src cut at the capacity, terminated when shorter (a full array
    // has no terminator); FALSE when src was cut.
    bool Assign(std::string_view src) const { return Copy(src, cap_); }
    // Copies src cut at capacity - 1 and always terminates; FALSE when src was cut.
    bool AssignTerminated(std::string_view src) const { return Copy(src, cap_ - 1); }
    // The text held: up to the first zero or the capacity.
    std::string_view Text() const { return View(data_, cap_); }

private:
    bool Copy(std::string_view src, int32_t room) const {
        if (cap_ == 0) return src.empty();
        const std::size_t n = src.size() < static_cast<std::size_t>(room) ? src.size() : static_cast<std::size_t>(room);
        if (n > 0) std::memcpy(data_, src.data(), n);
        if (n < static_cast<std::size_t>(cap_)) data_[n] = '\0';
        return n == src.size();
    }

    char* data_;
    int32_t cap_;
};

}  // namespace mirt
