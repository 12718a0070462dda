// Item texts shared by the seeds of the item readers: items of every kind
// over the targets' phones ("a", "e", "t"), categories ("S", "N") and features ("x", "y").
#pragma once

#include <string_view>

namespace mirt::fuzzseeds {

inline constexpr std::string_view kItemTexts[] = {
    "ITEM(VERS(4,3))ITEM(CHAR('ab\xC3\xA9'))ITEM(SIL(200)) ITEM(FINISH)",
    "ITEM(CMD(SPEED(120),PITCH(90),FOJITTER(1,8.0,6e-2,3.000000E-02),PLAY(1,2,3,'f.wav','x','y'),"
    "PROSODYCONTEXT(1,2,3,'c'),AUDIOEDIT('CUT',1,2,3,7),OUTFILEEND,VOICE('anna')))",
    "ITEM(STOK(STLETTERV,-1,'abc',0))ITEM(SIGSYN(SYNSTART(1,TRUE),NUMPERSCOPE(3,4),SYNFIN))",
    "ITEM(SCUNITS(PHON('a','',NIL),NUMPERSCOPE(2),USELELIST(-12,'a',13)))",
    "ITEM(PHON('a','e',CMD(SPEED(2)),BOUNDPHRASE,3,PHRAT,1,NIL,BOUNDWORD,2,NIL))ITEM(DATA(3,1,-2,3))",
    "ITEM(TREE('S',FT(2,'x','y'),NIL,0,FALSE,NIL,TREE('N',FT(0),NIL,1,TRUE,NIL,NIL,NIL),NIL))ITEM(READ())",
};

}  // namespace mirt::fuzzseeds
