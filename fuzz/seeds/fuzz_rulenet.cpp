// Seeds of fuzz_rulenet: rule networks with constants, substitutions,
// productions with patterns and outputs, recursion and contexts, and a word list.
#include "fuzz/seeds/SeedWriter.h"

MIRT_FUZZ_SEEDS(fuzz_rulenet) {
    seeds.Add("patterns",
              "NETWORK net CONSTS c = 'x' . SUBSTITUTIONS Sa WORD 'a' 'b' PRODUCTIONS Pa = L<x> Sa Out<spell<x>, c> .\n"
              "CONTEXTS CONTEXT DEFAULT = ENABLE net Pa .");
    seeds.Add("recursion",
              "NETWORK net ENABLE RECURSION PRODUCTIONS Pa = Pa Qb other^Px . Qb = W Rc . Rc = Qb . Pd = W .\n"
              "CONTEXTS CONTEXT DEFAULT = ENABLE net Pa ENABLE other Px . CONTEXT more = ENABLE net Pa ENABLE net Rc .");
    seeds.Add("costs",
              "NETWORK net NETWORKCOST = 4 SUBSTITUTIONS Subst WORD \"a\" \"b\" WORDCI 'c' 'd' PRODUCTIONS\n"
              "Pb = L<z> . Pa = ( L<x> | [ D<y> ] ) W<x> Pb<y> Subst .\nCONTEXTS CONTEXT DEFAULT = ENABLE net Pa .");
    seeds.Add("words", "WORD 'a' 'b'\nWORD 'Haus' 'house'\n");
}
