/* Walks a directory tree whose names are Chinese and lists the files whose
 * name matches a wildcard pattern.
 *
 *   walk_tree DIR PATTERN       e.g.  walk_tree 文档 "*报告*.txt"
 *   walk_tree --demo            makes a small tree of its own and walks it
 *
 * Paths are UTF-8 texts here (path charset 3), whatever the system's code
 * page; the arguments are taken as UTF-8 too. */
#include <stdio.h>
#include <string.h>
#include "nuvkit32.h"

struct search {
    char *pattern;
    int found;
};

/* Called for every file of the tree with its full path; 1 goes on. */
static int NUVCALL visit(void *context, const char *path)
{
    struct search *s = (struct search *)context;
    const char *name = path + T_GetFileNamePathLength(path);   /* after the last separator */
    if (T_CompareWildcardStr((char *)name, s->pattern, 0, 0, NUV_CHARSET_UTF8) == 0) {
        printf("%s\n", path);
        s->found++;
    }
    return 1;
}

static int fail(const char *what)
{
    char prompt[256];
    fprintf(stderr, "walk_tree: %s: error %lu %s\n", what, T_GetLastError(),
            T_GetLastErrorPrompt(prompt, sizeof prompt));
    return 1;
}

static int make_file(const char *path)
{
    tagHTFILE *f = T_CreateFile(path, 0, 0, NULL, 0);
    return f && T_WriteFileLine(f, "示例") && T_CloseFile(f);
}

int main(int argc, char **argv)
{
    T_SetPathPanCharset(NUV_CHARSET_UTF8, 1);
    char dir[MAX_PATH], pattern[MAX_PATH];
    if (argc == 2 && strcmp(argv[1], "--demo") == 0) {
        static const char *const tree[] = {"文档", "文档\\二〇二六", "文档\\二〇二六\\归档"};
        static const char *const files[] = {
            "文档\\年度报告.txt", "文档\\会议纪要.txt", "文档\\二〇二六\\季度报告.txt",
            "文档\\二〇二六\\归档\\报告草稿.txt", "文档\\二〇二六\\归档\\报告.doc",
        };
        T_RemoveDir("文档");
        for (unsigned i = 0; i < sizeof tree / sizeof *tree; ++i)
            if (!T_CreateDir(tree[i], 0)) return fail("create a directory");
        for (unsigned i = 0; i < sizeof files / sizeof *files; ++i)
            if (!make_file(files[i])) return fail("create a file");
        strcpy(dir, "文档");
        strcpy(pattern, "*报告*.txt");
    } else if (argc == 3) {
        snprintf(dir, sizeof dir, "%s", argv[1]);
        snprintf(pattern, sizeof pattern, "%s", argv[2]);
    } else {
        fprintf(stderr, "usage: walk_tree DIR PATTERN | walk_tree --demo\n");
        return 2;
    }

    struct search s = {pattern, 0};
    int r = T_TravelDir(dir, visit, &s);   /* files first, then each subdirectory */
    if (r < 0) return fail("walk");
    printf("%d files match %s\n", s.found, pattern);
    return 0;
}
