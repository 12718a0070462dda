#include "tools/voicebuild/PreprocRules.h"

#include <cctype>
#include <cstdint>
#include <sstream>
#include <vector>

#include "tools/voicebuild/Contractions.h"

namespace mirt::voicebuild {
namespace {

const char* const kOrdinals[] = {"",
                                 "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth",
                                 "ninth", "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth",
                                 "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth"};
// The degree sign and the typeset apostrophe (the right single quotation mark).
constexpr const char* kDegreeSign = "\xC2\xB0";
constexpr const char* kTypesetApostrophe = "\xE2\x80\x99";
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// The words of day d (1 to 31) as an ordinal, as output elements.
std::string DayWords(int d) {
    if (d <= 20) return std::string("\"") + kOrdinals[d] + "\"";
    if (d == 30) return "\"thirtieth\"";
    return std::string(d < 30 ? "\"twenty\", \"" : "\"thirty\", \"") + kOrdinals[d % 10] + "\"";
}

void Abbreviations(std::ostringstream& f) {
    const std::vector<std::pair<const char*, const char*>> words = {
        {"Mr.", "mister"},     {"Mrs.", "missus"},     {"Ms.", "miz"},          {"Dr.", "doctor"},
        {"St.", "street"},     {"Prof.", "professor"}, {"Jr.", "junior"},       {"Sr.", "senior"},
        {"Mt.", "mount"},      {"Ave.", "avenue"},     {"Rd.", "road"},         {"Co.", "company"},
        {"Corp.", "corporation"}, {"Inc.", "incorporated"}, {"Ltd.", "limited"}, {"Dept.", "department"},
        {"Gen.", "general"},   {"Gov.", "governor"},   {"Sen.", "senator"},     {"Rep.", "representative"},
        {"vs.", "versus"},     {"approx.", "approximately"}, {"Jan.", "January"}, {"Feb.", "February"},
        {"Mar.", "March"},     {"Apr.", "April"},      {"Aug.", "August"},      {"Sep.", "September"},
        {"Sept.", "September"}, {"Oct.", "October"},   {"Nov.", "November"},    {"Dec.", "December"},
        {"&", "and"},          {"<", "less than"},     {">", "greater than"},
    };
    f << "SUBSTITUTIONS Abbreviations\n";
    // Written in lower case, the entries match in any case.
    for (const auto& [in, out] : words) {
        std::string lower = in;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        f << "  WORDCI \"" << lower << "\" \"" << out << "\"\n";
    }
    // Several words: each output word is a token of its own.
    f << "  WORDSOUT \"etc.\" \"et\", \"cetera\"\n"
         "  WORDSOUT \"e.g.\" \"for\", \"example\"\n"
         "  WORDSOUT \"i.e.\" \"that\", \"is\"\n";
}

void Productions(std::ostringstream& f) {
    f << "PRODUCTIONS\n";
    // Numbers with thousands separators (called by Money as well).
    f << "Grouped = D<a, valrange<1, 999>, nlz> C<\",\"> D<b, len<3>> [ C<\",\"> D<c, len<3>> ] Out<concat<a, b, c>> .\n";
    // The apostrophe, typed or typeset.
    f << "ApostropheSign = C<\"'\"> | C<\"" << kTypesetApostrophe << "\"> .\n";
    // Decimal numbers.
    f << "Decimal = D<a> C<\".\"> D<b> Out<a, \"point\", spell<b>> .\n";
    // Amounts of dollars: no cents, one cent, cents; in thousands, millions, billions.
    f << "Scale = L<s, \"thousand\", ci> Out<s> | L<s, \"million\", ci> Out<s> | L<s, \"billion\", ci> Out<s>\n"
         "      | L<s, \"trillion\", ci> Out<s> .\n";
    f << "Money = C<\"$\"> ( D<d, val<1>> C<\".\"> D<len<2>, val<0>> Out<d, \"dollar\">\n"
         "              | D<d> C<\".\"> D<len<2>, val<0>> Out<d, \"dollars\">\n"
         "              | D<d, val<1>> C<\".\"> D<c, len<2>, val<1>> Out<d, \"dollar\", rlz<c>, \"cent\">\n"
         "              | D<d> C<\".\"> D<c, len<2>, val<1>> Out<d, \"dollars\", rlz<c>, \"cent\">\n"
         "              | D<d, val<1>> C<\".\"> D<c, len<2>, cost<1>> Out<d, \"dollar\", rlz<c>, \"cents\">\n"
         "              | D<d> C<\".\"> D<c, len<2>, cost<1>> Out<d, \"dollars\", rlz<c>, \"cents\">\n"
         "              | Decimal<a> W Scale<s> Out<a, s, \"dollars\">\n"
         "              | D<a> W Scale<s> Out<a, s, \"dollars\">\n"
         "              | Grouped<g> Out<g, \"dollars\">\n"
         "              | D<d, val<1>> Out<d, \"dollar\">\n"
         "              | D<d, cost<1>> Out<d, \"dollars\"> ) .\n";
    // Times of the clock.
    f << "ClockTime = D<h, valrange<0, 23>> C<\":\">\n"
         "    ( D<m, len<2>, val<0>> Out<h, \"o'clock\">\n"
         "    | D<m, len<2>, valrange<1, 9>> Out<h, \"oh\", rlz<m>>\n"
         "    | D<m, len<2>, valrange<10, 59>> Out<h, m> ) .\n";
    // Years: in pairs of digits, "hundred" and "oh" where they are said.
    f << "Year = D<y, len<4>, valrange<1100, 1999>, tail<\"00\">> Out<left<2, y>, \"hundred\">\n";
    for (int c = 11; c <= 20; ++c) {
        if (c == 20) continue;
        f << "     | D<y, valrange<" << c << "01, " << c << "09>> Out<left<2, y>, \"oh\", right<1, y>>\n";
    }
    f << "     | D<y, valrange<2000, 2009>> Out<y>\n"
         "     | D<y, len<4>, valrange<1100, 2099>, cost<1>> Out<left<2, y>, right<2, y>> .\n";
    f << "DayOrdinal = ";
    for (int d = 1; d <= 31; ++d) f << (d > 1 ? "\n           | " : "") << "D<val<" << d << ">> Out<" << DayWords(d) << ">";
    f << " .\n";
    // Months, also abbreviated ("Jan.", "Sept."; May, June and July are not).
    f << "Month = ";
    for (int m = 0; m < 12; ++m) f << (m > 0 ? " | " : "") << "L<m, \"" << kMonths[m] << "\"> Out<m>";
    for (int m = 0; m < 12; ++m) {
        if (m >= 4 && m <= 6) continue;
        const std::string month = kMonths[m];
        f << "\n      | L<\"" << month.substr(0, 3) << "\"> C<\".\"> Out<\"" << month << "\">";
        if (m == 8) f << " | L<\"Sept\"> C<\".\"> Out<\"" << month << "\">";
    }
    f << " .\n";
    // "3 May 2024", "May 3, 2024", "3 May", "May 3".
    // The suffix of a day written as an ordinal ("4th") says nothing more.
    f << "DaySuffix = L<\"st\", ci> | L<\"nd\", ci> | L<\"rd\", ci> | L<\"th\", ci> .\n";
    f << "Date = [ L<\"the\", ci> W ] DayOrdinal<d> [ DaySuffix ] W [ L<\"of\", ci> W ] Month<m> [ W Year<y> ]\n"
         "       Out<\"the\", d, \"of\", m, y>\n"
         "     | Month<m> W DayOrdinal<d> [ DaySuffix ] [ C<\",\"> ] [ W Year<y> ] Out<m, \"the\", d, y> .\n";
    // Decades: "the 1990s", "the 1900s", "the '90s".
    const char* const decades[] = {"tens", "twenties", "thirties", "forties", "fifties", "sixties", "seventies",
                                   "eighties", "nineties"};
    f << "Decade = ( D<y, len<4>, valrange<1100, 1999>, tail<\"00\">> Out<left<2, y>, \"hundreds\">\n"
         "         | D<len<4>, val<2000>> Out<\"two\", \"thousands\">\n";
    for (int t = 1; t <= 9; ++t) {
        f << "         | D<y, len<4>, valrange<1100, 2099>, tail<\"" << t << "0\">> Out<left<2, y>, \""
          << decades[t - 1] << "\">\n";
        if (t > 1) f << "         | D<len<2>, tail<\"" << t << "0\">> Out<\"" << decades[t - 1] << "\">\n";
    }
    f << "         ) [ ApostropheSign ] L<\"s\"> .\n";
    f << "InYear = L<p, \"in\", ci> W ( Decade<y> | Year<y> ) Out<p, y> .\n";
    // Ordinals written with digits: one token, read by the word analysis.
    f << "Ordinal = D<x> ( L<s, \"st\"> | L<s, \"nd\"> | L<s, \"rd\"> | L<s, \"th\"> ) Out<concat<x, s>> .\n";
    f << "Percent = D<a> C<\"%\"> Out<a, \"percent\"> .\n";
    // Temperatures and angles in degrees, Celsius or Fahrenheit.
    f << "Degrees = ( D<n, val<1>> C<\"" << kDegreeSign << "\"> Out<n, \"degree\">\n"
         "          | D<n, cost<1>> C<\"" << kDegreeSign << "\"> Out<n, \"degrees\"> )\n"
         "          [ L<\"C\"> Out<\"Celsius\"> | L<\"F\"> Out<\"Fahrenheit\"> ] .\n";
    // Telephone numbers digit by digit; ranges of numbers; names with numbers ("F-16");
    // negative numbers, whose minus sign follows no word or number.
    f << "Phone = [ D<p, len<1>> C<\"-\"> ] [ D<c, len<3>> C<\"-\"> ] D<a, len<3>> C<\"-\"> D<b, len<4>>\n"
         "        Out<spell<p>, spell<c>, spell<a>, spell<b>> .\n";
    f << "Range = D<a> C<\"-\"> D<b> Out<a, \"to\", b> .\n";
    f << "NamedNumber = L<a> C<\"-\"> D<n> Out<a, n> .\n";
    f << "Negative = C<\"-\"> ( Degrees<n> | Decimal<n> | D<n> ) Out<\"minus\", n> .\n";
    f << "NumberSign = L<\"no\", ci> C<\".\"> W D<n> Out<\"number\", n> .\n";
    // "St." is "Saint" before a name and "Street" after one (else the abbreviation's "street").
    f << "Saint = L<\"st\", ci> C<\".\"> W ( L<n, suc> ApostropheSign L<p, \"s\"> Out<\"saint\", concat<n, p>>\n"
         "                               | L<n, suc> Out<\"saint\", n> ) .\n";
    f << "Street = L<n, suc> W L<\"st\", ci> C<\".\"> ( W L<m, suc> Out<n, \"saint\", m> | Out<n, \"street\"> ) .\n";
    // Initialisms written with full stops ("U.S.", "p.m.") are spelled and end no sentence.
    f << "Initialism = L<a, len<1>> C<\".\"> L<b, len<1>> C<\".\">\n"
         "             [ L<c, len<1>> C<\".\"> [ L<d, len<1>> C<\".\"> ] ] Out<spell<a>, spell<b>, spell<c>, spell<d>> .\n";
    // Short words in capitals that the lexicon lacks ("FBI") are spelled.
    f << "Acronym = L<w, auc, lenrange<2, 5>, lex<";
    const char* const categories[] = {"N",    "V",    "AUX", "ADJ", "ADV",  "DET", "PRON",
                                      "PREP", "CONJ", "NUM", "INTJ", "POS", "WH"};
    for (size_t i = 0; i < sizeof categories / sizeof categories[0]; ++i) f << (i > 0 ? ", " : "") << categories[i];
    f << ">> Out<w>\n";
    // A word with an accented capital is of another language and read, not spelled.
    for (uint32_t c = 0xC0; c <= 0xDE; ++c) {
        if (c == 0xD7) continue;
        const char letter[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), '\0'};
        f << "        | L<w, auc, mid<\"" << letter << "\">> Out<w>\n";
    }
    f << "        | L<w, auc, lenrange<2, 5>, cost<1>> Out<spell<w>> .\n";
    // Contractions keep their apostrophe ("we'll" is not "well"); other words with an
    // apostrophe are one word, written as the dictionary has them ("dont", "johns").
    f << "Contraction = ( ";
    bool first = true;
    for (const std::string& c : ContractionSpellings()) {
        const size_t at = c.find('\'');
        f << (first ? "" : "\n              | ") << "L<a, \"" << c.substr(0, at) << "\", ci> ApostropheSign L<b, \""
          << c.substr(at + 1) << "\", ci>";
        first = false;
    }
    f << " ) Out<concat<a, \"'\", b>> .\n";
    f << "Apostrophe = L<a> ApostropheSign L<b> Out<concat<a, b>> .\n";
    // Roman numerals only after words that take them; regnal numbers are ordinals.
    f << "RomanAfter = ( ";
    const char* const nouns[] = {"chapter", "part", "volume", "book", "act", "scene", "section", "article",
                                 "psalm", "war", "phase", "stage", "level", "grade", "type", "class"};
    for (size_t i = 0; i < sizeof nouns / sizeof nouns[0]; ++i) {
        f << (i > 0 ? " | " : "") << "L<t, \"" << nouns[i] << "\", ci>";
    }
    f << " ) W L<r, roman, auc> Out<t, romantocard<r>> .\n";
    f << "Regnal = ( ";
    const char* const names[] = {"Henry", "Louis", "Elizabeth", "George", "Edward", "Charles", "Richard", "James",
                                 "William"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) f << (i > 0 ? " | " : "") << "L<t, \"" << names[i] << "\">";
    f << " ) W ( L<r, \"I\"> Out<t, \"the\", \"first\"> | L<r, \"II\"> Out<t, \"the\", \"second\">\n"
         "      | L<r, \"III\"> Out<t, \"the\", \"third\">\n"
         "      | L<r, roman, auc, cost<1>> Out<t, \"the\", concat<romantocard<r>, \"th\">> ) .\n";
}

}  // namespace

std::string PreprocRuleText() {
    std::ostringstream f;
    f << "# Text preprocessing of the English demo voice: what the word analysis\n"
         "# cannot read as it stands is rewritten into words and plain digit tokens.\n"
         "NETWORK " << kPreprocNetwork << "\n";
    Abbreviations(f);
    Productions(f);
    f << "CONTEXTS\nCONTEXT DEFAULT =";
    // Of two readings that take as many tokens, the one enabled first is taken.
    for (const char* p : {"Saint", "Abbreviations", "Money", "ClockTime", "Date", "InYear", "Decade", "Ordinal",
                          "Grouped", "Decimal", "Percent", "Degrees", "Phone", "Range", "NamedNumber", "Negative",
                          "NumberSign", "Street", "Initialism", "Acronym", "Contraction", "Apostrophe", "RomanAfter",
                          "Regnal"}) {
        f << "\n  ENABLE " << kPreprocNetwork << " " << p;
    }
    f << " .\n";
    return f.str();
}

MIRTKnowlDef::PreprocKnowledge* CompilePreprocRules(InstanceContext* ctx, const std::string& fileName,
                                                    const MIRTUserKnowl::RuleLingware& lingware,
                                                    MIRTMem::MemKind memKind) {
    MIRTKnowlDef::PreprocKnowledge* knowledge = nullptr;
    bool ok = false;
    const int32_t status = m2_defs::RunExport(ctx, "CompilePreprocRules", [&](InstanceContext* c) {
        MIRTUserKnowl::LoadPreprocNetwork(c, "", fileName, kPreprocNetwork, true, memKind, lingware, knowledge, ok);
    });
    if (status != 0 || !ok) return nullptr;
    return knowledge;
}

}  // namespace mirt::voicebuild
