// Victim of the kill tests: repeats one file operation on the files of <dir>
// until it is killed, so that the kill lands at a random moment inside it.
//   killpeer <operation> <dir> <event> [<service key> <region key>]
// It sets the named event once the first operation has begun. Every file it
// writes is a "whole" file (kill_content below): the parent recognises a torn
// one by its size or its bytes. Operations:
//   copy, syscopy   T_CopyFile of a new source onto dir\target (streamed / system)
//   replace         T_ReplaceFiles dir\new onto dir\target without backups
//   backup          the same with a backup buffer
//   move            T_MoveFile dir\new onto dir\target
//   download        T_DownloadToFile of new bytes onto dir\target
//   profile         rewrites the profile dir\target through a copy handle
//                   (every value raised by one) and replaces it
//   append          appends units to the shared region, three at a time, and
//                   fills them
// Exit code 0 after the time limit, 1 when an operation failed.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "nuvkit32.h"
#include "killcontent.h"

namespace {

std::string g_dir;
HANDLE g_ready;

std::string at(const char *name) { return g_dir + "\\" + name; }

void started()
{
    if (g_ready) SetEvent(g_ready);
}

bool write_whole(const std::string &path, unsigned long generation)
{
    const std::string bytes = kill_content(generation);
    return T_DownloadToFile(path.c_str(), bytes.data(), static_cast<unsigned int>(bytes.size())) == 1;
}

bool copy_once(unsigned long generation, int streamed)
{
    const std::string source = at("source");
    std::string target = at("target");
    if (!write_whole(source, generation)) return false;
    started();
    return T_CopyFile(source.c_str(), &target[0], 260, streamed) == 1;
}

bool replace_once(unsigned long generation, bool with_backup)
{
    std::string fresh = at("new"), target = at("target");
    const std::string backup_name = target + ".$BAK$";
    DeleteFileA(backup_name.c_str()); // left by a run killed after its replace
    if (!write_whole(fresh, generation)) return false;
    started();
    char *news[] = {&fresh[0]}, *olds[] = {&target[0]};
    char backup[300] = "";
    char *backups[] = {backup};
    return T_ReplaceFiles(news, olds, 1, with_backup ? backups : nullptr) == 1;
}

bool download_once(unsigned long generation)
{
    started();
    return write_whole(at("target"), generation);
}

bool move_once(unsigned long generation)
{
    const std::string fresh = at("new"), target = at("target");
    if (!write_whole(fresh, generation)) return false;
    started();
    return T_MoveFile(fresh.c_str(), target.c_str()) == 1;
}

// Reads the profile and writes it anew with every value raised by one:
// comments come over through the copy handle, heads and items are written here.
bool profile_once()
{
    std::string fresh = at("new"), target = at("target");
    tagHTFILE *in = T_OpenFile(target.c_str(), 4, 0, nullptr, 0);
    if (!in) return false;
    tagHTFILE *out = T_CreateFile(fresh.c_str(), 0, 0, nullptr, 0);
    if (!out) return T_CloseFile(in), false;
    started();
    bool ok = true;
    char name[64];
    int r;
    while (ok && (r = T_ReadProfileSect(in, name, sizeof name, out)) == 1) {
        ok = T_WriteFileLineEx(out, (std::string("[") + name + "]").c_str(), 1) != 0;
        char item[256];
        int size = sizeof item;
        unsigned long number = 0;
        int kind;
        while (ok && (kind = T_ReadProfileItem(in, item, &size, nullptr, &number, out)) > 0) {
            char line[300];
            snprintf(line, sizeof line, "%s = %lu", item, number + 1);
            ok = kind == 3 && T_WriteFileLineEx(out, line, 1) != 0;
            size = sizeof item;
        }
        ok = ok && kind == 0;
    }
    ok = ok && r == 0;
    T_CloseFile(in);
    if (!T_CloseFile(out)) ok = false;
    char *news[] = {&fresh[0]}, *olds[] = {&target[0]};
    return ok && T_ReplaceFiles(news, olds, 1, nullptr) == 1;
}

int append_loop(unsigned long service, unsigned long region, DWORD deadline)
{
    if (!T_StartupTokenService(service, 3)) return 1;
    tagHTSHARE *h = T_MemShareOpen(region, 8);
    if (!h) return 1;
    started();
    unsigned int units = 0;
    while (T_MemShareSeek(h, units)) ++units;
    while (GetTickCount() < deadline) {
        if (!T_MemShareAppend(h, 3)) return 1;
        for (unsigned int end = units + 3; units < end; ++units) {
            unsigned __int64 value = kill_unit_value(units);
            if (!T_MemShareWrite(h, &value, units, 1)) return 1;
        }
    }
    T_MemShareClose(h);
    T_CleanupTokenService();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) return 100;
    const std::string op = argv[1];
    g_dir = argv[2];
    g_ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    const DWORD deadline = GetTickCount() + 60000; // a parent that never kills
    if (op == "append") {
        if (argc < 6) return 100;
        return append_loop(strtoul(argv[4], nullptr, 0), strtoul(argv[5], nullptr, 0), deadline);
    }
    unsigned long generation = GetCurrentProcessId() * 1000u;
    while (GetTickCount() < deadline) {
        ++generation;
        bool ok = false;
        if (op == "copy") ok = copy_once(generation, 1);
        else if (op == "syscopy") ok = copy_once(generation, 0);
        else if (op == "replace") ok = replace_once(generation, false);
        else if (op == "backup") ok = replace_once(generation, true);
        else if (op == "move") ok = move_once(generation);
        else if (op == "download") ok = download_once(generation);
        else if (op == "profile") ok = profile_once();
        else return 100;
        if (!ok) {
            char prompt[512];
            printf("%s failed %lu %s\n", op.c_str(), T_GetLastError(), T_GetLastErrorPrompt(prompt, sizeof prompt));
            fflush(stdout);
            return 1;
        }
    }
    return 0;
}
