#include "tools/voicebuild/PreprocRules.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace mirt::voicebuild {
namespace {

const char* const kOrdinals[] = {"",
                                 "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth",
                                 "ninth", "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth",
                                 "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth"};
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
        {"&", "and"},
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
    // Amounts of dollars, with cents.
    f << "Money = C<\"$\"> ( D<d, val<1>> C<\".\"> D<c, len<2>> Out<d, \"dollar\", rlz<c>, \"cents\">\n"
         "              | D<d> C<\".\"> D<c, len<2>> Out<d, \"dollars\", rlz<c>, \"cents\">\n"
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
    f << "Month = ";
    for (int m = 0; m < 12; ++m) f << (m > 0 ? " | " : "") << "L<m, \"" << kMonths[m] << "\"> Out<m>";
    f << " .\n";
    // "3 May 2024", "May 3, 2024", "3 May", "May 3".
    f << "Date = DayOrdinal<d> W Month<m> [ W Year<y> ] Out<\"the\", d, \"of\", m, y>\n"
         "     | Month<m> W DayOrdinal<d> [ C<\",\"> ] [ W Year<y> ] Out<m, \"the\", d, y> .\n";
    f << "InYear = L<p, \"in\", ci> W Year<y> Out<p, y> .\n";
    // Ordinals written with digits: one token, read by the word analysis.
    f << "Ordinal = D<x> ( L<s, \"st\"> | L<s, \"nd\"> | L<s, \"rd\"> | L<s, \"th\"> ) Out<concat<x, s>> .\n";
    // Decimal numbers.
    f << "Decimal = D<a> C<\".\"> D<b> Out<a, \"point\", spell<b>> .\n";
    f << "Percent = D<a> C<\"%\"> Out<a, \"percent\"> .\n";
    // Words with an apostrophe are one word, written as the dictionary has them ("dont", "johns").
    f << "Apostrophe = L<a> C<\"'\"> L<b> Out<concat<a, b>> .\n";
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
    for (const char* p : {"Abbreviations", "Money", "ClockTime", "Date", "InYear", "Ordinal", "Grouped", "Decimal",
                          "Percent", "Apostrophe", "RomanAfter", "Regnal"}) {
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
