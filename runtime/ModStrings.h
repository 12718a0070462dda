// Bounded strings: text in character arrays with a capacity, terminated only
// when shorter than the array.
//
// An array argument is the pair (pointer, capacity). Its text is everything
// before the first zero byte, or all capacity characters when it holds none;
// no operation reads an array past its capacity. Operations that write text
// put a terminator behind it only when there is room. Arguments received by
// value are std::string_view; the same rule applies inside the view (the text
// ends at a zero or at the end of the view). Characters compare as unsigned.
// Copies between overlapping arrays are safe (Assign, Append, AppendAt,
// Extract), and value arguments that lie in the output array of Concat or
// Format are read before it is written.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/m2_defs.h"

namespace mirt::ModStrings {

// Result of Compare.
enum class CompareResult : int32_t { Equal = 0, Less = 1, Greater = 2 };

// Registers "ModStrings", initialises ModPAL and fills the case tables.
void Init(InstanceContext* ctx);

// Number of characters before the first zero, at most sCap.
int32_t Length(InstanceContext* ctx, const char* s, int32_t sCap);
// Length of a text received by value.
int32_t LengthVal(InstanceContext* ctx, std::string_view s);

// Copies the text of src into dst; ok := nothing was cut.
void Assign(InstanceContext* ctx, const char* src, int32_t srcCap, char* dst, int32_t dstCap, bool& ok);
// Assign with src received by value.
void AssignVal(InstanceContext* ctx, std::string_view src, char* dst, int32_t dstCap, bool& ok);

// result := a followed by b, cut at the capacity; ok := both fit. When a
// alone does not fit, b is not looked at.
void Concat(InstanceContext* ctx, std::string_view a, std::string_view b, char* result, int32_t resultCap,
            bool& ok);

// Appends the text of src to the text of dst; ok := nothing was cut.
void Append(InstanceContext* ctx, char* dst, int32_t dstCap, const char* src, int32_t srcCap, bool& ok);
// Append with src received by value.
void AppendVal(InstanceContext* ctx, char* dst, int32_t dstCap, std::string_view src, bool& ok);

// Writes the text of src into dst from pos on (pos advances per character),
// then a terminator when pos < dstCap; ok := all of src was written.
void AppendAt(InstanceContext* ctx, char* dst, int32_t dstCap, int32_t& pos, const char* src, int32_t srcCap,
              bool& ok);
// AppendAt with src received by value.
void AppendAtVal(InstanceContext* ctx, char* dst, int32_t dstCap, int32_t& pos, std::string_view src, bool& ok);

// Skips codes 1..32 from pos, then reads characters 33..255 into word; pos
// ends on the character that stopped the word; ok := a word was read whole.
void ReadWord(InstanceContext* ctx, const char* s, int32_t sCap, int32_t& pos, char* word, int32_t wordCap,
              bool& ok);
// Reads from pos up to delim, a zero or the end of s into token; pos moves
// past a delimiter, or to sCap at a zero; ok := nothing was dropped.
void ReadToken(InstanceContext* ctx, const char* s, int32_t sCap, int32_t& pos, char delim, char* token,
               int32_t tokenCap, bool& ok);
// Like ReadToken, but ok also needs the delimiter, and pos stays on a zero
// or at the end when none was found.
void ReadTerminatedToken(InstanceContext* ctx, const char* s, int32_t sCap, int32_t& pos, char delim,
                         char* token, int32_t tokenCap, bool& ok);

// TRUE when both texts are the same.
bool Equal(InstanceContext* ctx, const char* a, int32_t aCap, const char* b, int32_t bCap);
// Equal with both texts received by value.
bool EqualVal(InstanceContext* ctx, std::string_view a, std::string_view b);
// Lexicographic comparison by unsigned codes; a proper prefix is less.
void Compare(InstanceContext* ctx, const char* a, int32_t aCap, const char* b, int32_t bCap,
             CompareResult& result);

// pos := first position at or after from (0 when negative) where the text
// of pattern occurs in the text of s, or -1.
void Find(InstanceContext* ctx, const char* pattern, int32_t patternCap, const char* s, int32_t sCap,
          int32_t from, int32_t& pos);
// Find with the pattern received by value.
void FindVal(InstanceContext* ctx, std::string_view pattern, const char* s, int32_t sCap, int32_t from,
             int32_t& pos);

// Copies up to count characters of the text of s from start on into dst;
// ok := exactly count characters were copied.
void Extract(InstanceContext* ctx, const char* s, int32_t sCap, int32_t start, int32_t count, char* dst,
             int32_t dstCap, bool& ok);
// Removes count characters at start; ok := start and count lay inside the
// text (a count past the end cuts the text at start, ok FALSE).
void Delete(InstanceContext* ctx, int32_t start, int32_t count, char* s, int32_t sCap, bool& ok);
// In place: leading and trailing blanks removed, inner runs reduced to one.
void CompactBlanks(InstanceContext* ctx, char* s, int32_t sCap);
// In place through the upper-case table of the native character set.
void ToUpper(InstanceContext* ctx, char* s, int32_t sCap);
// In place through the lower-case table of the native character set.
void ToLower(InstanceContext* ctx, char* s, int32_t sCap);
// TRUE when the lower-cased text of s ends with suffix (suffix not lowered;
// an empty suffix matches only an empty s).
bool HasSuffix(InstanceContext* ctx, std::string_view s, std::string_view suffix);
// TRUE when s ends with suffix, both lowered through the native table (an
// empty suffix gives TRUE); the whole views count, zeros included.
bool EndsWithNoCase(InstanceContext* ctx, std::string_view s, std::string_view suffix);
// Cuts the text of s before suffix when it ends with it (exact case).
void CutSuffix(InstanceContext* ctx, char* s, int32_t sCap, std::string_view suffix);

// Formats fmt into result: "%s" takes s1..s3 in turn, "%d"/"%i" i1..i3, "\n"
// (backslash, n) is a line end; cut silently at the capacity of result.
void Format(InstanceContext* ctx, std::string_view fmt, std::string_view s1, std::string_view s2,
            std::string_view s3, int32_t i1, int32_t i2, int32_t i3, char* result, int32_t resultCap);

}  // namespace mirt::ModStrings
