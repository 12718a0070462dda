/* Opens libmirt.so at run time, resolves every name of the export list and
 * makes and ends a system through the resolved functions.
 * Usage: dlopen_host LIBRARY EXPORT_LIST */
#include "api/mirt.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef MIRT_Status (*InitializeFn)(const char*, MIRT_System*);
typedef MIRT_Status (*TerminateFn)(MIRT_System*);

/* A symbol as a function pointer (C forbids the direct conversion). */
static void* Resolve(void* lib, const char* name) {
    dlerror();
    void* sym = dlsym(lib, name);
    const char* err = dlerror();
    if (err != NULL || sym == NULL) {
        fprintf(stderr, "cannot resolve %s: %s\n", name, err != NULL ? err : "null");
        return NULL;
    }
    return sym;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    FILE* list = fopen(argv[2], "r");
    if (list == NULL) return 1;
    char name[256];
    int resolved = 0;
    int failures = 0;
    while (fgets(name, sizeof name, list) != NULL) {
        name[strcspn(name, "\r\n")] = '\0';
        if (name[0] == '\0') continue;
        if (Resolve(lib, name) == NULL) ++failures;
        ++resolved;
    }
    fclose(list);

    InitializeFn initialize = NULL;
    TerminateFn terminate = NULL;
    void* a = Resolve(lib, "MIRT_Initialize");
    void* b = Resolve(lib, "MIRT_Terminate");
    if (a == NULL || b == NULL) return 1;
    memcpy(&initialize, &a, sizeof initialize);
    memcpy(&terminate, &b, sizeof terminate);
    MIRT_System system = NULL;
    if (initialize("", &system) != MIRT_OK || system == NULL) ++failures;
    if (terminate(&system) != MIRT_OK || system != NULL) ++failures;
    dlclose(lib);
    if (failures != 0 || resolved == 0) return 1;
    printf("resolved %d exports\n", resolved);
    return 0;
}
