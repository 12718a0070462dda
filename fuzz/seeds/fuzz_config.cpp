// Seeds of fuzz_config: configurations with blocks, inclusions, lists,
// references and comments, naming the blocks and parameters the target looks up.
#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_config) {
    seeds.Add("nested",
              "# lingware\n"
              "VOICES 'all' (\n"
              "  MIRTLINGWAREPATH = 'a', \"b\"\n"
              "  lang \"en\" (\n"
              "    <voices 'ALL'>\n"
              "    MIRTMAINFILE = '${MIRTLINGWAREPATH}/en.pil'\n"
              "    a = '1'\n"
              "    A = '2'\n"
              "  )\n"
              ")\n"
              "other 'b' ( B = 'de' a = 'OFF' )\n"
              "a = 'r'\n");
    seeds.Add("references", "x 'a' ( a = 'costs $5 ${B} $' B = '${MIRTCONFIGPATH}x' )\nB = \"q\", 'r'\n");
}
