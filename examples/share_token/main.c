/* Shares a region of memory and a token between two processes.
 *
 * The parent creates a region holding one counter and starts a copy of itself
 * as a child; parent and child each add 1 to the counter ROUNDS times, taking
 * the token's lock around every read and write, so no increment is lost. */
#include <stdio.h>
#include <string.h>
#include "nuvkit32.h"

#define SERVICE_KEY 0x4E560000UL   /* the application's own token service */
#define REGION_KEY  0x4E560100UL   /* and its shared region */
#define TOKEN_CLASS 2
#define TOKEN_ID    1
#define ROUNDS      500

static int fail(const char *who, const char *what)
{
    char prompt[256];
    fprintf(stderr, "share_token %s: %s: error %lu %s\n", who, what, T_GetLastError(),
            T_GetLastErrorPrompt(prompt, sizeof prompt));
    return 1;
}

/* Adds 1 to the shared counter ROUNDS times under the token's lock. */
static int count(tagHTSHARE *region, const char *who)
{
    if (!T_OpenToken(TOKEN_CLASS, TOKEN_ID)) return fail(who, "open the token");
    for (int i = 0; i < ROUNDS; ++i) {
        unsigned long value;
        if (!T_HoldToken(TOKEN_CLASS, TOKEN_ID)) return fail(who, "hold the token");
        int ok = T_MemShareRead(region, &value, 0, 1);
        ++value;
        ok = ok && T_MemShareWrite(region, &value, 0, 1);
        T_ReleaseToken(TOKEN_CLASS, TOKEN_ID);
        if (!ok) return fail(who, "read or write the region");
    }
    T_CloseToken(TOKEN_CLASS, TOKEN_ID);
    return 0;
}

int main(int argc, char **argv)
{
    int child = argc == 2 && strcmp(argv[1], "child") == 0;
    const char *who = child ? "child" : "parent";
    if (!T_StartupTokenService(SERVICE_KEY, 4)) return fail(who, "start the token service");

    if (child) {
        tagHTSHARE *region = T_MemShareOpen(REGION_KEY, sizeof(unsigned long));
        if (!region) return fail(who, "open the region");
        int r = count(region, who);
        T_MemShareClose(region);
        T_CleanupTokenService();
        return r;
    }

    tagHTSHARE *region = T_MemShareCreate(REGION_KEY, 1, sizeof(unsigned long));
    if (!region) return fail(who, "create the region");
    unsigned long zero = 0;
    T_MemShareWrite(region, &zero, 0, 1);

    /* The child: this program again, with the argument "child". */
    char command[MAX_PATH + 16], program[MAX_PATH];
    GetModuleFileNameA(NULL, program, sizeof program);
    snprintf(command, sizeof command, "\"%s\" child", program);
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        fprintf(stderr, "share_token parent: cannot start the child (%lu)\n", GetLastError());
        return 1;
    }
    int r = count(region, who);
    DWORD code = 1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    unsigned long value = 0;
    T_MemShareRead(region, &value, 0, 1);
    printf("counter %lu after %d rounds in each of two processes (child exit %lu)\n", value, ROUNDS,
           (unsigned long)code);
    T_MemShareClose(region);
    T_MemShareRemove(REGION_KEY);
    T_CleanupTokenService();
    return r || code || value != 2UL * ROUNDS;
}
