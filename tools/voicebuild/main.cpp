// mirt_voicebuild: writes the English demo voice from the CMU pronouncing
// dictionary and the part-of-speech lexicon of the Debian packages
// festlex-cmu and festlex-poslex.
//
//   mirt_voicebuild --cmu <cmudict-0.4.out> --poslex <wsj.wp39.poslexR>
//                   --out <folder> [--notice-<package> <copyright file>]...
//                   [--<name> <value>]...
//
// The folder receives the voice package "english.pil" and its memory image
// "mirt.bin" (what an engine started on the folder loads), the configuration
// file "mirtconfig.txt", the rule file "english.rules", the packages' copyright
// notices and "NOTICE". The same inputs give the same package bytes. Further options
// go to the corpus part (VoiceParts.h).
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tools/voicebuild/VoicePackage.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: mirt_voicebuild --cmu <file> --poslex <file> --out <folder> "
                 "[--notice-<package> <file>]... [--<name> <value>]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) return Usage();
        options[key.substr(2)] = argv[i + 1];
    }
    for (const char* required : {"cmu", "poslex", "out"}) {
        if (options.count(required) == 0) return Usage();
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        mirt::voicebuild::BuildVoice(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirt_voicebuild: %s\n", e.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("voice written to %s in %.1f s\n", options["out"].c_str(), seconds);
    return 0;
}
