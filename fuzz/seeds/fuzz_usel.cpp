// Seeds of fuzz_usel: item texts of phrases, explicit units, silences and commands,
// each a trace-level byte (with parameter bytes after it when it asks for them) and
// one chunk per line.
#include <string>

#include "fuzz/seeds/SeedWriter.h"

namespace {

std::string Chunked(char traceLevel, const std::string& text, const std::string& params = "") {
    std::string out(1, traceLevel);
    out += params;
    for (size_t pos = 0; pos < text.size(); pos += 255) {
        const std::string piece = text.substr(pos, 255);
        out += static_cast<char>(piece.size());
        out += piece;
    }
    return out;
}

}  // namespace

MIRT_FUZZ_SEEDS(fuzz_usel) {
    seeds.Add("phrase", Chunked(0, "ITEM(PHON(BOUNDPHRASE,3,PHRAP,1,NIL,'t','',CMD(SPEED(-1500),MARKER('m')),"
                                   "'a3','',NIL,BOUNDSYLL,0,PHRANIL,1,NIL,'n','',NIL,BOUNDPHRASE,1,PHRAY,0,NIL,"
                                   "'e','',CMD(SYMBSIL(2)),'s','',NIL,BOUNDPHRASE,2,PHRAT,0,CMD(MARKER('end'))))\n"));
    seeds.Add("prompt", Chunked(1, "ITEM(PHON('t','',NIL,'a','',CMD(PLAY(-1,200,180,'p.wav','ta','ne')),'n','',NIL,"
                                   "'s','',CMD(PLAY(-1,0,0,'q.wav','sa','e'),IGNSIGSTART),'e','',NIL,"
                                   "'t','',CMD(IGNSIGEND,SIL(100)),'a','',NIL))\n"));
    seeds.Add("units", Chunked(2, "ITEM(SCUNITS(PHON('a','',CMD(PLAY(-1,0,0,'x.wav','','')),'t','',NIL),"
                                  "NUMPERSCOPE(2,1,1),USELELIST(-1,-1,5,42)))\n"
                                  "ITEM(SIL(300))\nITEM(CMD(PROSODYCONTEXT(3,0,0,'NONE'),IGNSIGSTART,VOLUME(-500)))\n"
                                  "ITEM(FINISH)\n"));
    // Tone terms with weights at the 32-bit limits: words 47, 48, 49 and 52, then two tone costs.
    const std::string tones = std::string("\x04"
                                          "\x2F\x00\x00\x00\x01"
                                          "\x30\x7F\xFF\xFF\xFF"
                                          "\x31\x7F\xFF\xFF\xFF"
                                          "\x34\x80\x00\x00\x00"
                                          "\x02"
                                          "\x00\x00\x7F\xFF"
                                          "\x10\x10\x80\x00",
                                          30);
    seeds.Add("tones", Chunked(3 + 1, "ITEM(PHON(BOUNDPHRASE,3,PHRAP,1,NIL,'t','',NIL,'a3','',NIL,'n','',NIL,"
                                      "'e','',NIL,BOUNDPHRASE,2,PHRAT,0,NIL))\n",
                               tones));
}
