// MIRTData: user-lexicon entries and the loaders of user lexicon and
// phonetic-exceptions lexicon files in text form, installed into the resource
// manager, which loads the user files of a voice configuration through them.
// Entries store their phonetic strings in the voice's own alphabet, with the
// category's phonetic prefix and suffix around them.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/MIRTData.h"
#include "engine/MIRTDataUserLex.h"
#include "engine/MIRTPhoneSeam.h"
#include "lingware/MIRTSymTab.h"
#include "lingware/MIRTKnowlDefVoiceKnowl.h"
#include "resources/MIRTResourcesExport.h"
#include "runtime/BoundedText.h"
#include "runtime/MIRTOS.h"
#include "runtime/ModUnicode.h"

namespace mirt::MIRTData {
namespace {

namespace KD = MIRTKnowlDef;

constexpr int32_t kLineLen = 300;
// Lines hold at most 299 characters; the rest of a longer line is dropped.
constexpr int32_t kFileMessageLen = 1000;

// Zero is not a blank, so the scans below stop at it instead of running past it. UTF-8 bytes from
// 128 up are not blanks either: they are negative where char is signed and above 32 where it is
// not.
bool IsBlank(char c) { return c >= 1 && c <= ' '; }

// The words of a line: runs of characters above 32.
class Words {
public:
    // Keeps a view, not a copy: the characters of the line must outlive this object and the words
    // it hands out.
    explicit Words(std::string_view line) : line_(line) {}
    // Gives an empty view at the end of the line. A zero character stops the scan for good,
    // because it is neither skipped as a blank nor taken into a word, so later calls stay empty
    // too.
    std::string_view Next() {
        while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
        const std::size_t start = pos_;
        while (pos_ < line_.size() && !IsBlank(line_[pos_]) && line_[pos_] != '\0') ++pos_;
        return line_.substr(start, pos_ - start);
    }
    std::string_view Rest() const { return line_.substr(pos_); }
    // The caller keeps n within Rest(): a position beyond the line would make the next substr
    // throw.
    void Skip(std::size_t n) { pos_ += n; }

private:
    std::string_view line_;
    std::size_t pos_ = 0;
};

// Changes a to z only. Other bytes stay as they are, so categories compare without regard to case
// only in those letters.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string Lower(InstanceContext* ctx, std::string_view s) {
    std::string in(s);
    // Twice the bytes plus four leaves room for letters whose lower-case form needs more UTF-8
    // bytes: a word of 5 bytes gets 14.
    std::string out(in.size() * 2 + 4, '\0');
    bool ok = true;
    // The input length counts the closing zero of c_str(), hence the + 1.
    const int32_t n = ModUnicode::ToLowerUTF8(ctx, in.c_str(), static_cast<int32_t>(in.size()) + 1, out.data(),
                                              static_cast<int32_t>(out.size()), ok);
    out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return std::string(View(out.data(), static_cast<int32_t>(out.size())));
}

// Reads every line of an open text file; line(number, text) handles one.
template <class F>
void ForEachLine(InstanceContext* ctx, ModUnicode::TextFile* file, F&& line) {
    std::vector<char> buffer(kLineLen);
    for (int32_t number = 1;; ++number) {
        int32_t n = 0;
        // A read that stores nothing then leaves an empty line here, not the text of the line
        // before.
        buffer[0] = '\0';
        MIRTOS::ReadTextLine(ctx, file, buffer.data(), kLineLen, n);
        // Asked after the read and before the line is handed on, so the read that meets the end of
        // the file gives no extra call.
        if (!MIRTOS::TextFileDone(ctx)) return;
        line(number, View(buffer.data(), kLineLen));
    }
}

// Opens a lexicon file along pathList, announces it and hands each line to line.
template <class F>
void ReadLexiconFile(InstanceContext* ctx, std::string_view announce, std::string_view pathList,
                     std::string_view fileName, bool& opened, bool& read, F&& line) {
    // Both flags stay false when the file is not found and become true once it is open. Errors in
    // single lines do not change them.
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

// The text with blanks compacted: leading and trailing ones removed, runs reduced to one.
std::string Compact(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c == '\0') break;
        if (IsBlank(c)) {
            // A blank is written only after some other character, which drops leading blanks and
            // folds runs. Tabs become spaces, so " a \t b " comes out as "a b".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    // The loop leaves at most one space at the end, so a single pop is enough.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The phonetic string in the voice's own alphabet: the names of its phones, concatenated;
// FALSE when it cannot be read or its names would not fit whole. Blanks (compacted to
// one) separate symbols, as the transcription writes them: each part between them is
// read on its own, so that a blank neither joins two symbols nor stands for a boundary.
bool OwnPhonString(InstanceContext* ctx, const KD::VoiceKnowledge* voice, std::string_view phon, int32_t alphabet,
                   std::string& out) {
    uint16_t ids[kUserLexPhones] = {};
    int32_t count = 0;
    for (std::size_t from = 0; from < phon.size();) {
        const std::size_t blank = std::min(phon.find(' ', from), phon.size());
        // One element more than an entry may hold, so that a 101st phone can show up and be
        // refused below rather than be lost unseen.
        uint16_t part[kUserLexPhones + 1] = {};
        bool ok = false;
        MIRTPhoneSeam::PhoneStringToIds(ctx, voice, phon.substr(from, blank - from), alphabet, part,
                                        kUserLexPhones + 1, ok, false);
        if (!ok) return false;
        for (int32_t k = 0; k <= kUserLexPhones && part[k] != 0; ++k) {
            // The limit counts the phones of all parts together, not those of one part.
            if (count >= kUserLexPhones) return false;
            ids[count++] = part[k];
        }
        // After the last part this lies beyond the end of phon and ends the loop. For "a b" the
        // parts start at 0 and 2, and 4 ends it.
        from = blank + 1;
    }
    // The voice needs no test here: ChangeEntry calls this only after it has found a category,
    // which takes a voice.
    const KD::SymTable* phones = voice->tables != nullptr ? voice->tables->symTab2 : nullptr;
    out.clear();
    for (int32_t i = 0; i < count; ++i) {
        char name[kUserLexPhonLen + 1] = {};
        MIRTSymTab::SymString(ctx, phones, ids[i], name, sizeof name);
        out += View(name, sizeof name);
        // Tested after each name, so a string over 100 bytes is refused and never cut in the
        // middle of a phone name.
        if (out.size() > static_cast<std::size_t>(kUserLexPhonLen)) return false;
    }
    return true;
}

// Refers to the caller's ok and message. Fail only ever clears ok, so whoever makes an Outcome
// sets ok to true and empties the message first.
struct Outcome {
    bool& ok;
    char* message;
    int32_t messageCap;
    void Fail(std::string_view text) const {
        ok = false;
        BoundedText(message, messageCap).AssignTerminated(text);
    }
};

void ChangeEntry(InstanceContext* ctx, bool isDelete, const KD::VoiceKnowledge* voice, bool& fullFormActive,
                 MIRTLex::Lexicon*& fullFormLex, bool& morphActive, MIRTLex::Lexicon*& morphLex,
                 std::string_view categoryText, std::string_view graphText, std::string_view phonText, int32_t value,
                 int32_t alphabet, const Outcome& result) {
    const std::string category = Upper(Compact(categoryText));
    const std::string graph = Lower(ctx, Compact(graphText));
    const std::string phon = Compact(phonText);
    int32_t found = -1;
    // Without a voice there are no categories, so the call ends with the undefined category
    // message before anything reads the voice.
    const int32_t count = voice != nullptr ? voice->userLexCatCount : 0;
    for (int32_t i = 0; i < count && i < KD::kUserLexCats && found < 0; ++i) {
        if (Upper(View(voice->userLexCatName[i], KD::kUserLexCatLen)) == category) found = i;
    }
    if (found < 0) return result.Fail("undefined user lexicon category");
    if (graph.empty()) return result.Fail("missing orthographic string");
    if (!isDelete && phon.empty()) return result.Fail("missing phonetic string");
    const bool morpheme = voice->userLexCatFlag[found] != 0;
    // References to the caller's variables, so a lexicon made below and its flag land directly in
    // the slot or loader variable that was passed in.
    MIRTLex::Lexicon*& lexicon = morpheme ? morphLex : fullFormLex;
    bool& active = morpheme ? morphActive : fullFormActive;
    // Made ahead of the deletion branch, so that DeleteEntries has a lexicon to search even when
    // no entry was ever added.
    if (lexicon == nullptr) {
        MIRTLex::NewLexicon(ctx, MIRTMem::MemKind::dynamic, lexicon);
        active = true;
    }
    const auto text = [&](const char (&t)[KD::kUserLexCats][KD::kUserLexCatLen]) {
        return std::string(View(t[found], KD::kUserLexCatLen));
    };
    // Deletion must build the key exactly as insertion did, with the category's texts around the
    // lower-cased word. The 100-byte limit covers all three: texts of 2 and 1 bytes leave 97 for
    // the word.
    std::string key = text(voice->userLexCatText1) + graph + text(voice->userLexCatText2);
    // A cut key would hold the entry for another word.
    if (key.size() > static_cast<std::size_t>(kUserLexKeyLen)) return result.Fail("orthographic string too long");
    // Stored with the entry and passed to the deletion, which keeps equal keys of different
    // categories apart.
    const int32_t kind = voice->userLexCatValue[found];
    if (isDelete) {
        int32_t removed = 0;
        MIRTLex::DeleteEntries(ctx, lexicon, kind, key, removed);
        // Deleting an absent entry counts as a failure: ok becomes false, and the text is written
        // out as well as returned.
        if (removed == 0) {
            MIRTOS::WriteStrLn(ctx, "no entry found for deletion");
            result.Fail("no entry found for deletion");
        }
        return;
    }
    std::string own;
    // Converted before the insertion, so a bad transcription adds no entry.
    if (!OwnPhonString(ctx, voice, phon, alphabet, own)) return result.Fail("error in phonetic transcription");
    MIRTLex::InsertEntry(ctx, lexicon, kind, value, key,
                         text(voice->userLexCatText3) + own + text(voice->userLexCatText4));
}

// A quoted string ('...' or "...") after blanks; FALSE when there is none.
bool QuotedString(Words& words, std::string& out) {
    std::string_view rest = words.Rest();
    std::size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    if (i >= rest.size() || (rest[i] != '\'' && rest[i] != '"')) return false;
    // Only the same kind of quote closes the string, so "it's" in double quotes keeps its
    // apostrophe.
    const std::size_t close = rest.find(rest[i], i + 1);
    if (close == std::string_view::npos) return false;
    // For 'ab' at position 0 the closing quote is at 3: two characters are taken and four are
    // skipped. An empty pair of quotes is accepted here and refused later by AddPhonException.
    out = std::string(rest.substr(i + 1, close - i - 1));
    // The position moves only on success; after a failure the words still stand where they were.
    words.Skip(close + 1);
    return true;
}

}  // namespace

void AddUserLexEntry(InstanceContext* ctx, bool isDelete, const KD::VoiceKnowledge* voice, bool& fullFormActive,
                     MIRTLex::Lexicon*& fullFormLex, bool& morphemeActive, MIRTLex::Lexicon*& morphemeLex,
                     std::string_view category, std::string_view graph, std::string_view phon, int32_t value,
                     int32_t alphabet, bool& ok, char* message, int32_t messageCap) {
    // Success is assumed first, since ChangeEntry reports nothing but failures.
    ok = true;
    BoundedText(message, messageCap).AssignTerminated("");
    ChangeEntry(ctx, isDelete, voice, fullFormActive, fullFormLex, morphemeActive, morphemeLex, category, graph, phon,
                value, alphabet, Outcome{ok, message, messageCap});
}

void AddPhonException(InstanceContext* ctx, bool& ok, bool& active, MIRTLex::Lexicon*& lexicon,
                      std::string_view category, std::string_view source, std::string_view target, char* message,
                      int32_t messageCap) {
    ok = true;
    BoundedText(message, messageCap).AssignTerminated("");
    const Outcome result{ok, message, messageCap};
    if (Upper(Compact(category)) != "XX") return result.Fail("undefined phonetic lexicon category");
    // Both strings are used just as given: blanks inside them count, and no alphabet is converted,
    // unlike in AddUserLexEntry.
    if (source.empty() || target.empty()) return result.Fail("missing phonetic string");
    if (lexicon == nullptr) {
        MIRTLex::NewLexicon(ctx, MIRTMem::MemKind::dynamic, lexicon);
        active = true;
    }
    MIRTLex::InsertEntry(ctx, lexicon, 1, 0, source, target);
}

void ChangeUserLexEntry(InstanceContext* ctx, bool isDelete, VoiceInstance* voice, std::string_view category,
                        std::string_view graph, std::string_view phon, int32_t value, int32_t slot, int32_t alphabet,
                        bool& ok, char* message, int32_t messageCap) {
    // The slot is checked before it indexes the two arrays below.
    if (voice == nullptr || slot < 0 || slot >= kUserLexSlots) {
        ok = false;
        BoundedText(message, messageCap).AssignTerminated("no voice available");
        return;
    }
    UserLexSlot& full = voice->userFullForm[slot];
    UserLexSlot& morph = voice->userMorpheme[slot];
    AddUserLexEntry(ctx, isDelete, VoiceOf(voice), full.active, full.lexicon, morph.active, morph.lexicon, category,
                    graph, phon, value, alphabet, ok, message, messageCap);
}

void LoadUserLexicon(InstanceContext* ctx, const KD::VoiceKnowledge* voice, bool& fullFormMade,
                     MIRTLex::Lexicon*& fullFormLex, bool& morphMade, MIRTLex::Lexicon*& morphLex,
                     std::string_view pathList, std::string_view fileName, bool& opened, bool& read) {
    // Lives outside the line handler, so an alphabet line holds for all lines after it until the
    // next one. A file without such lines is read as SAMPA.
    int32_t alphabet = kAlphabetSampa;
    ReadLexiconFile(ctx, "loading user lexicon '", pathList, fileName, opened, read,
                    [&](int32_t number, std::string_view line) {
        Words words(line);
        const std::string_view first = words.Next();
        if (first.empty() || first[0] == '!') return;
        if (first == ":MIRTPA" || first == ":SAMPA") {
            alphabet = first == ":MIRTPA" ? kAlphabetOwn : kAlphabetSampa;
            return;
        }
        std::string_view graph = words.Next();
        // A word that starts with a parenthesis between category and spelling is passed over: "N
        // (x) Haus haUs" gives the spelling "Haus" and the phonetic string "haUs". Words after
        // that are ignored.
        if (!graph.empty() && graph[0] == '(') graph = words.Next();
        const std::string_view phon = words.Next();
        bool ok = false;
        char message[kFileMessageLen];
        AddUserLexEntry(ctx, false, voice, fullFormMade, fullFormLex, morphMade, morphLex, first, graph, phon, 1,
                        alphabet, ok, message, kFileMessageLen);
        // A bad line is reported and loading goes on with the next one.
        if (!ok) ReportLine(ctx, number, "user lexicon", fileName, View(message, kFileMessageLen));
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
        bool ok = false;
        // Stands as the message when the quoted strings cannot be read; otherwise AddPhonException
        // replaces it.
        char message[kFileMessageLen] = "syntax error";
        // The order matters, as each call moves on through the line: source, target, then nothing.
        // XX 'a' "b" is accepted, XX 'a' 'b' c is a syntax error.
        if (QuotedString(words, source) && QuotedString(words, target) && words.Next().empty()) {
            AddPhonException(ctx, ok, made, lexicon, category, source, target, message, kFileMessageLen);
        }
        if (!ok) ReportLine(ctx, number, "phonetic exceptions lexicon", fileName, View(message, kFileMessageLen));
    });
}

// Has to run before the resource manager loads a configuration that names user files.
void InstallUserLexLoaders(InstanceContext* ctx) {
    MIRTResources::SetUserLexLoaders(ctx, {&LoadUserLexicon, &LoadPhonExceptionsLexicon});
}

}  // namespace mirt::MIRTData
