// Reader of the phone duration statistics of the kal voice data: the quoted
// list "kal_durs" of "(phone mean deviation)" entries, in seconds, in a
// Scheme file where ';' starts a comment. Pure functions, safe from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace mirt::voicebuild {

struct PhoneDuration {
    double mean = 0;       // seconds
    double deviation = 0;  // seconds
};

// Parses the "kal_durs" list of text into out (a later entry of a phone replaces an earlier
// one); FALSE with error when the list is missing or malformed.
bool ReadKalDurations(std::string_view text, std::map<std::string, PhoneDuration, std::less<>>& out,
                      std::string& error);

}  // namespace mirt::voicebuild
