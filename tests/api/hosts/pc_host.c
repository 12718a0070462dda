/* A host built from the installed tree through pkg-config alone. */
#include <mirt.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    MIRT_System system = NULL;
    char msg[MIRT_TEXT_SIZE];
    if (MIRT_Initialize("", &system) != MIRT_OK || system == NULL) return 1;
    if (MIRT_GetSystemStatusMessage(system, msg) != MIRT_OK || strcmp(msg, "OK") != 0) return 1;
    if (MIRT_Terminate(&system) != MIRT_OK || system != NULL) return 1;
    puts("installed host ok");
    return 0;
}
