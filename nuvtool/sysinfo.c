/*
 * nuvtool sysinfo: the operating system, processors, memory, page size and,
 * when a statistics server runs under the key, the processor loads.
 */
#include <stdlib.h>
#include <string.h>

#include "tool.h"

static void json_text(const char *text)
{
    fputc('"', stdout);
    for (const unsigned char *s = (const unsigned char *)text; *s; s++) {
        if (*s == '"' || *s == '\\') printf("\\%c", *s);
        else if (*s < 0x20) printf("\\u%04x", *s);
        else fputc(*s, stdout);
    }
    fputc('"', stdout);
}

int cmd_sysinfo(const tool_args *args, int i)
{
    const char *cmd = "sysinfo", *value;
    int json = 0, r;
    unsigned long key = 0;
    while (i < args->argc) {
        if (!strcmp(args->utf8[i], "--json")) {
            json = 1;
            i++;
        } else if ((r = tool_option(args, &i, NULL, "--key", &value, cmd)) != 0) {
            char *end;
            if (r < 0) return TOOL_USAGE;
            key = strtoul(value, &end, 10);
            if (!*value || *end) return tool_usage(cmd, "--key needs a number, not '%s'", value);
        } else {
            return tool_usage(cmd, "unknown argument '%s'", args->utf8[i]);
        }
    }
    char os[256];
    tagS_UsageInfo info;
    if (!T_GetOperationSystem(os, sizeof os)) strcpy(os, "unknown");
    if (!T_GetSystemUsageInfo(&info)) {
        tool_fail(cmd, "cannot read the system's figures");
        return TOOL_FAIL;
    }
    /* loads only from a running server: a client maps its samples */
    int loads = T_StartCPUStatistics(key, 0) && T_GetSystemUsageInfo(&info);
    unsigned int page = T_MemPagesize();
    if (json) {
        printf("{\"system\": ");
        json_text(os);
        printf(", \"processors\": %lu, \"memoryMiB\": %lu, \"availableMiB\": %lu, \"pageSize\": %u, \"loads\": ",
               info.processors, info.memoryTotal, info.memoryAvailable, page);
        if (loads) printf("[%.3f, %.3f, %.3f]}\n", info.load1, info.load5, info.load15);
        else printf("null}\n");
    } else {
        printf("system:     %s\nprocessors: %lu\nmemory:     %lu MiB, %lu MiB available\npage size:  %u bytes\n", os,
               info.processors, info.memoryTotal, info.memoryAvailable, page);
        if (loads) printf("loads:      %.2f %.2f %.2f (1, 5, 15 minutes)\n", info.load1, info.load5, info.load15);
        else printf("loads:      no statistics server runs under key %lu\n", key);
    }
    return TOOL_OK;
}
