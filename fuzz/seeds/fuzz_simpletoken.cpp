// Seeds of fuzz_simpletoken: plain text, every tag kind, broken and unfinished tags.
#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_simpletoken) {
    (void)ctx;
    // The text ends in two characters outside ASCII, a two-byte and a three-byte UTF-8 sequence:
    // U+00E4 and the fullwidth digit one, U+FF11.
    seeds.Add("plain", "Hello world, 123 times.\n\nNew paragraph? Yes! \xC3\xA4\xEF\xBC\x91");
    // Each tag pair encloses a letter of its own, a to l, so the output shows which content was
    // kept; the other tags close themselves.
    seeds.Add("tags",
              "<pitch level=\"+20%\">a</pitch><speed level=\"120\"/><volume level=\"50%\">b</volume>"
              "<mirt:f0jitter frequ=\"10\" var=\"0.05\" weight=\"0.1\"/><mirt:echo delay=\"100\" decay=\"50\" "
              "portion=\"20\">c</mirt:echo><mirt:resampling fact=\"120\" fqual=\"50\"/><voice name=\"v2\">d</voice>"
              "<preproccontext name=\"x\"/><prosodycontext name=\"y\"/><phon sampa=\"a:\"/>"
              "<play file=\"x.wav\">e</play><usesig file=\"y.it1\">f</usesig><genfile file=\"o.wav\">g</genfile>"
              "<p>h</p><s>i</s><break time=\"20s\"/><spell mode=\"sb\">j</spell>"
              "<audio-edit command=\"amplify\" sample-rate=\"16000\"/><phoneme alphabet=\"ipa\" ph=\"a\">k</phoneme>"
              "<mark name=\"m\"/><ignore>l</ignore>");
    // Mixes a bare "<" in text, an unknown tag, a capitalised name, an end tag with an attribute,
    // an escaped quote and tags cut off before their ">". The last play tag is never closed, so
    // the input ends inside it.
    seeds.Add("broken", "a<5 <foo> <Break> </pitch x=\"1\"> < /p> <mark name='a\\'b'/> <pitch level=\"1\"\xFF\x01"
                        "<ignore><pitch level=\"150\"></ignore>\xFF\x01<play file=\"../x\">m\xFF\x02\x02<play file=\"x.wav\">");
}
