// The exported C functions of the library.
#include "api/mirt.h"
