// MIRTData: loaders of user lexicon and phonetic-exceptions lexicon files in
// text form, installed into the resource manager, which loads the user files
// of a voice configuration through them. Entries keep their phonetic strings
// as written, with the category's phonetic prefix and suffix around them.
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTData {
namespace {

namespace KD = MIRTKnowlDef;

constexpr int32_t kLineLen = 300;
constexpr int32_t kKeyLen = 100;
constexpr int32_t kPhonLen = 100;

bool IsBlank(char c) { return c >= 1 && c <= ' '; }

// The words of a line: runs of characters above 32.
class Words {
public:
    explicit Words(std::string_view line) : line_(line) {}
    std::string_view Next() {
        while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
        const std::size_t start = pos_;
        while (pos_ < line_.size() && !IsBlank(line_[pos_]) && line_[pos_] != '\0') ++pos_;
        return line_.substr(start, pos_ - start);
    }
    std::string_view Rest() const { return line_.substr(pos_); }
    void Skip(std::size_t n) { pos_ += n; }

private:
    std::string_view line_;
    std::size_t pos_ = 0;
};

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string Lower(InstanceContext* ctx, std::string_view s) {
    std::string in(s);
    std::string out(in.size() * 2 + 4, '\0');
    bool ok = true;
    const int32_t n = ModUnicode::ToLowerUTF8(ctx, in.c_str(), static_cast<int32_t>(in.size()) + 1, out.data(),
                                              static_cast<int32_t>(out.size()), ok);
    out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return std::string(View(out.data(), static_cast<int32_t>(out.size())));
}

std::string Cut(std::string text, int32_t n) {
    if (text.size() > static_cast<std::size_t>(n)) text.resize(static_cast<std::size_t>(n));
    return text;
}

// Reads every line of an open text file; line(number, text) handles one.
template <class F>
void ForEachLine(InstanceContext* ctx, ModUnicode::TextFile* file, F&& line) {
    std::vector<char> buffer(kLineLen);
    for (int32_t number = 1;; ++number) {
        int32_t n = 0;
        buffer[0] = '\0';
        MIRTOS::ReadTextLine(ctx, file, buffer.data(), kLineLen - 1, n);
        if (!MIRTOS::TextFileDone(ctx)) return;
        line(number, View(buffer.data(), kLineLen - 1));
    }
}

// Opens a lexicon file along pathList, announces it and hands each line to line.
template <class F>
void ReadLexiconFile(InstanceContext* ctx, std::string_view announce, std::string_view pathList,
                     std::string_view fileName, bool& opened, bool& read, F&& line) {
    opened = read = false;
    ModUnicode::TextFile* file = nullptr;
    ModUnicode::TextEncoding encoding{};
    MIRTOS::OpenTextReadInPath(ctx, file, pathList, fileName, encoding);
    if (file == nullptr) return;
    opened = read = true;
    MIRTOS::Write3StrLn(ctx, announce, fileName, "'");
    ForEachLine(ctx, file, line);
    MIRTOS::CloseTextFile(ctx, file);
}

void ReportLine(InstanceContext* ctx, int32_t number, std::string_view kind, std::string_view name,
                std::string_view message) {
    std::string head = "*** error on line " + std::to_string(number) + " of " + std::string(kind) + " '";
    head += name;
    head += "': ";
    MIRTOS::WriteStrLn(ctx, head);
    MIRTOS::WriteStrLn(ctx, message);
}

// Adds one entry of a user lexicon file; message := why it could not be used.
bool AddUserLexEntry(InstanceContext* ctx, const KD::VoiceKnowledge* voice, bool& fullFormMade,
                     MIRTLex::Lexicon*& fullFormLex, bool& morphMade, MIRTLex::Lexicon*& morphLex,
                     std::string_view category, std::string_view graph, std::string_view phon, std::string& message) {
    const std::string cat = Upper(category);
    int32_t found = -1;
    const int32_t count = voice != nullptr ? voice->userLexCatCount : 0;
    for (int32_t i = 0; i < count && i < KD::kUserLexCats && found < 0; ++i) {
        if (Upper(View(voice->userLexCatName[i], KD::kUserLexCatLen)) == cat) found = i;
    }
    if (found < 0) {
        message = "undefined user lexicon category";
        return false;
    }
    if (graph.empty()) {
        message = "missing orthographic string";
        return false;
    }
    if (phon.empty()) {
        message = "missing phonetic string";
        return false;
    }
    const bool morpheme = voice->userLexCatFlag[found] != 0;
    MIRTLex::Lexicon*& lexicon = morpheme ? morphLex : fullFormLex;
    bool& made = morpheme ? morphMade : fullFormMade;
    if (lexicon == nullptr) {
        MIRTLex::NewLexicon(ctx, MIRTMem::MemKind::dynamic, lexicon);
        made = true;
    }
    const auto text = [&](const char (&t)[KD::kUserLexCats][KD::kUserLexCatLen]) {
        return std::string(View(t[found], KD::kUserLexCatLen));
    };
    const std::string key = Cut(text(voice->userLexCatText1) + Lower(ctx, graph) + text(voice->userLexCatText2), kKeyLen);
    const std::string value = text(voice->userLexCatText3) + Cut(std::string(phon), kPhonLen) + text(voice->userLexCatText4);
    MIRTLex::InsertEntry(ctx, lexicon, voice->userLexCatValue[found], 1, key, value);
    return true;
}

// A quoted string ('...' or "...") after blanks; FALSE when there is none.
bool QuotedString(Words& words, std::string& out) {
    std::string_view rest = words.Rest();
    std::size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    if (i >= rest.size() || (rest[i] != '\'' && rest[i] != '"')) return false;
    const std::size_t close = rest.find(rest[i], i + 1);
    if (close == std::string_view::npos) return false;
    out = std::string(rest.substr(i + 1, close - i - 1));
    words.Skip(close + 1);
    return true;
}

}  // namespace

void LoadUserLexicon(InstanceContext* ctx, const KD::VoiceKnowledge* voice, bool& fullFormMade,
                     MIRTLex::Lexicon*& fullFormLex, bool& morphMade, MIRTLex::Lexicon*& morphLex,
                     std::string_view pathList, std::string_view fileName, bool& opened, bool& read) {
    ReadLexiconFile(ctx, "loading user lexicon '", pathList, fileName, opened, read,
                    [&](int32_t number, std::string_view line) {
        Words words(line);
        const std::string_view first = words.Next();
        if (first.empty() || first[0] == '!' || first == ":MIRTPA" || first == ":SAMPA") return;
        std::string_view graph = words.Next();
        if (!graph.empty() && graph[0] == '(') graph = words.Next();
        const std::string_view phon = words.Next();
        std::string message;
        if (!AddUserLexEntry(ctx, voice, fullFormMade, fullFormLex, morphMade, morphLex, first, graph, phon, message)) {
            ReportLine(ctx, number, "user lexicon", fileName, message);
        }
    });
}

void LoadPhonExceptionsLexicon(InstanceContext* ctx, const KD::VoiceKnowledge*, bool& made, MIRTLex::Lexicon*& lexicon,
                               std::string_view pathList, std::string_view fileName, bool& opened, bool& read) {
    ReadLexiconFile(ctx, "loading phonetic exceptions lexicon '", pathList, fileName, opened, read,
                    [&](int32_t number, std::string_view line) {
        Words words(line);
        const std::string_view category = words.Next();
        if (category.empty() || category[0] == '!') return;
        std::string source;
        std::string target;
        std::string message;
        if (!QuotedString(words, source) || !QuotedString(words, target) || !words.Next().empty()) {
            message = "syntax error";
        } else if (Upper(category) != "XX") {
            message = "undefined phonetic lexicon category";
        } else if (source.empty() || target.empty()) {
            message = "missing phonetic string";
        }
        if (!message.empty()) {
            ReportLine(ctx, number, "phonetic exceptions lexicon", fileName, message);
            return;
        }
        if (lexicon == nullptr) {
            MIRTLex::NewLexicon(ctx, MIRTMem::MemKind::dynamic, lexicon);
            made = true;
        }
        MIRTLex::InsertEntry(ctx, lexicon, 1, 0, source, target);
    });
}

void InstallUserLexLoaders(InstanceContext* ctx) {
    MIRTResources::SetUserLexLoaders(ctx, {&LoadUserLexicon, &LoadPhonExceptionsLexicon});
}

}  // namespace mirt::MIRTData
