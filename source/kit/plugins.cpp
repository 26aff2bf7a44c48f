// Document filter plug-ins: a process-wide registry of libraries named in a
// profile. Filters extract a document into a text file by its format or file
// suffix, fetchers copy what a URL names into a local file, and product
// libraries lend named functions to the host. The profile also gives a small
// environment of name=value settings for the plug-ins.
//
// The registry is loaded once before use and released at the end; it is read
// without locks.
#include <string.h>

#include <initializer_list>

#include "kitbase.h"
#include "pathsys.h"
#include "kitstate.h"
#include "plugins.h"

namespace {

static const char kModule[] = "..\\..\\source\\kit\\plugins";

// A profile line holds at most 1023 bytes, and so does every key, value and list.
const int kLine = 1024;
const int kEnvironmentSize = 4096;

// The text functions take writable separators.
char kListSeparators[] = ";,";
char kJoined[] = ";";

// A library as a record holds it: borrowed handles belong to another record.
struct Library {
    char   *path;
    HMODULE module;
    int     borrowed;
};

struct Filter {
    Filter         *next;
    Library         library;
    char           *formats;
    char           *suffixes;
    char           *function;
    T_OEMFilterFunc filter;
    char           *tracer_name;
    T_DllProc       tracer;
};

struct Fetcher {
    Fetcher       *next;
    Library        library;
    char          *formats;
    char          *function;
    T_OEMFetchFunc fetch;
};

struct Product {
    Product  *next;
    Library   library;
    char     *identity;
    char     *function;
    T_DllProc address;
};

// Lists newest first.
Filter  *g_filters;
Fetcher *g_fetchers;
Product *g_products;

char         g_environment[kEnvironmentSize]; // "name=value" texts, each with its NUL
int          g_environment_used;
int          g_loaded;
unsigned int g_charset; // the locale charset when the registry was read

// ---- records -------------------------------------------------------------------

// A record and copies of its texts in one block, so that one free releases both.
void *alloc_record(size_t head, std::initializer_list<const char *> texts)
{
    size_t total = head;
    for (const char *t : texts) total += strlen(t) + 1;
    return T_MemAlloc(static_cast<unsigned int>(total), 1);
}

// Copies text to at and moves at past it.
char *place_text(char *&at, const char *text)
{
    char *copy = at;
    const size_t n = strlen(text) + 1;
    memcpy(copy, text, n);
    at += n;
    return copy;
}

template <class Record> char *texts_of(Record *r) { return reinterpret_cast<char *>(r + 1); }

bool listed(char *list, char *word) { return T_FindFromMultiStr(list, word, kJoined, g_charset) >= 0; }

// A borrowed handle is closed by the record that owns it.
void release_library(const Library &library)
{
    if (!library.borrowed) T_DllClose(library.module);
}

template <class Record> void free_records(Record *&head)
{
    while (Record *r = head) {
        head = r->next;
        release_library(r->library);
        T_MemFree(r);
    }
}

void reset_environment()
{
    memset(g_environment, 0, sizeof g_environment);
    g_environment_used = 0;
}

// ---- libraries -----------------------------------------------------------------

// The handle of a library of the same file that some record holds already.
HMODULE held_library(const char *path)
{
    nuv::ErrorLockup quiet; // a path that names no file is no fault here
    for (Filter *f = g_filters; f; f = f->next)
        if (T_IsSameFileName(f->library.path, path)) return f->library.module;
    for (Fetcher *f = g_fetchers; f; f = f->next)
        if (T_IsSameFileName(f->library.path, path)) return f->library.module;
    for (Product *p = g_products; p; p = p->next)
        if (T_IsSameFileName(p->library.path, path)) return p->library.module;
    return nullptr;
}

// Borrows a library that is held already, else loads it. path has backslashes.
bool open_library(Library &library, char *path)
{
    library.path = path;
    library.module = held_library(path);
    library.borrowed = library.module != nullptr;
    if (!library.module) library.module = T_DllOpen(path);
    return library.module != nullptr;
}

// ---- profile sections ----------------------------------------------------------

enum class Kind { Other, Environment, Filter, Fetcher, Product };

Kind section_kind(const char *name)
{
    static const struct { const char *name; Kind kind; } kSections[] = {
        {"OEMEnvironment", Kind::Environment}, {"VAREnviron", Kind::Environment},
        {"OEMFilterDoc", Kind::Filter},        {"DOCExtract", Kind::Filter},
        {"OEMGetURL", Kind::Fetcher},          {"URLAcquire", Kind::Fetcher},
        {"DLLProduct", Kind::Product},
    };
    for (const auto &s : kSections)
        if (TSTRCMPI(name, s.name) == 0) return s.kind;
    return Kind::Other;
}

// The items of one plug-in section by key; only a key's first occurrence counts.
template <int N> struct Items {
    const char *const (&keys)[N];
    char values[N][kLine];
    bool seen[N];

    explicit Items(const char *const (&k)[N]) : keys(k), seen{} {}

    // the value of key i, or null when it is missing or empty
    char *get(int i) { return seen[i] && values[i][0] ? values[i] : nullptr; }

    // Reads the items up to the next section head. An unknown key faults its line.
    bool read(tagHTFILE *file)
    {
        char item[kLine];
        for (;;) {
            int size = kLine;
            const int r = T_ReadProfileItem(file, item, &size, nullptr, nullptr, nullptr);
            if (r <= 0) return r == 0;
            int k = 0;
            while (k < N && TSTRCMPI(item, keys[k]) != 0) ++k;
            if (k == N) {
                T_SetProfileError(file, NUV_E_PROFILE_LINE);
                return false;
            }
            if (!seen[k]) {
                strcpy(values[k], item + size);
                seen[k] = true;
            }
        }
    }
};

// Normalises a list separated by ";" or "," into out, joined by ";": items are
// trimmed, a suffix loses its leading dot, and items that claimed() says an
// earlier record holds, or that the list repeats, are dropped.
template <class Claimed> void normalise_list(const char *list, bool suffixes, Claimed claimed, char *out)
{
    char pieces[kLine];
    strcpy(pieces, list);
    const int count = T_SegmentMultiStr(pieces, kListSeparators, g_charset);
    size_t used = 0;
    out[0] = '\0';
    char *item = pieces;
    for (int i = 0; i < count; ++i, item += strlen(item) + 1) {
        char *word = suffixes && item[0] == '.' ? item + 1 : item;
        if (!word[0] || claimed(word) || listed(out, word)) continue;
        if (used) out[used++] = ';';
        strcpy(out + used, word);
        used += strlen(word);
    }
}

bool unclaimed(char *) { return false; }

// Module path of a section with its slashes turned into backslashes.
void module_path(const char *value, char *path)
{
    strcpy(path, value);
    T_CorrectSubdirSymbol(path);
}

// An environment section adds each item with a value whose name is not there
// yet; only the first section that adds anything counts.
bool environment_has(const char *name, size_t length)
{
    for (const char *e = g_environment; *e; e += strlen(e) + 1)
        if (static_cast<size_t>(strchr(e, '=') - e) == length && TSTRNCMPI(e, name, length) == 0) return true;
    return false;
}

bool read_environment(tagHTFILE *file)
{
    if (g_environment_used) return true;
    char item[kLine];
    for (;;) {
        int size = kLine;
        const int r = T_ReadProfileItem(file, item, &size, nullptr, nullptr, nullptr);
        if (r <= 0) return r == 0;
        const char *value = item + size;
        const size_t name_length = static_cast<size_t>(size) - 1;
        if (!value[0] || environment_has(item, name_length)) continue;
        const size_t value_size = strlen(value) + 1;
        const size_t used = static_cast<size_t>(g_environment_used);
        // a zero always follows the last text: the block ends with two
        if (used + name_length + 1 + value_size >= sizeof g_environment) {
            T_SetProfileError(file, NUV_E_PROFILE);
            return false;
        }
        char *at = g_environment + used;
        memcpy(at, item, name_length);
        at[name_length] = '=';
        memcpy(at + name_length + 1, value, value_size);
        g_environment_used = static_cast<int>(used + name_length + 1 + value_size);
    }
}

bool read_environment_sections(tagHTFILE *file)
{
    char name[kLine];
    int r;
    while ((r = T_ReadProfileSect(file, name, sizeof name, nullptr)) == 1)
        if (section_kind(name) == Kind::Environment && !read_environment(file)) return false;
    return r == 0;
}

bool format_of_filter(char *word)
{
    for (Filter *f = g_filters; f; f = f->next)
        if (listed(f->formats, word)) return true;
    return false;
}

bool suffix_of_filter(char *word)
{
    for (Filter *f = g_filters; f; f = f->next)
        if (listed(f->suffixes, word)) return true;
    return false;
}

bool format_of_fetcher(char *word)
{
    for (Fetcher *f = g_fetchers; f; f = f->next)
        if (listed(f->formats, word)) return true;
    return false;
}

bool register_filter(tagHTFILE *file)
{
    static const char *const kKeys[] = {"FORMAT", "SUFFIX", "MODULE", "FILTER", "TRACER"};
    Items items(kKeys);
    if (!items.read(file)) return false;
    const char *format = items.get(0), *suffix = items.get(1), *module = items.get(2);
    const char *function = items.get(3), *tracer_name = items.get(4);
    if (!format || !module || !function) return true;

    char formats[kLine], suffixes[kLine], path[kLine];
    normalise_list(suffix ? suffix : "", true, suffix_of_filter, suffixes);
    normalise_list(format, false, format_of_filter, formats);
    if (!formats[0]) return true; // every format is taken already
    module_path(module, path);

    Library library;
    if (!open_library(library, path)) return false;
    auto filter = reinterpret_cast<T_OEMFilterFunc>(T_DllLink(library.module, function));
    T_DllProc tracer = filter && tracer_name ? T_DllLink(library.module, tracer_name) : nullptr;
    auto *f = filter && (!tracer_name || tracer)
                  ? static_cast<Filter *>(alloc_record(sizeof(Filter), {path, formats, suffixes, function,
                                                                        tracer_name ? tracer_name : ""}))
                  : nullptr;
    if (!f) {
        release_library(library);
        return false;
    }
    char *at = texts_of(f);
    f->library = library;
    f->library.path = place_text(at, path);
    f->formats = place_text(at, formats);
    f->suffixes = place_text(at, suffixes);
    f->function = place_text(at, function);
    f->filter = filter;
    f->tracer_name = place_text(at, tracer_name ? tracer_name : "");
    f->tracer = tracer;
    f->next = g_filters;
    g_filters = f;
    return true;
}

bool register_fetcher(tagHTFILE *file)
{
    static const char *const kKeys[] = {"FORMAT", "MODULE", "METHOD"};
    Items items(kKeys);
    if (!items.read(file)) return false;
    const char *format = items.get(0), *module = items.get(1), *function = items.get(2);
    if (!format || !module || !function) return true;

    char formats[kLine], path[kLine];
    normalise_list(format, false, format_of_fetcher, formats);
    if (!formats[0]) return true;
    module_path(module, path);

    Library library;
    if (!open_library(library, path)) return false;
    auto fetch = reinterpret_cast<T_OEMFetchFunc>(T_DllLink(library.module, function));
    auto *f = fetch ? static_cast<Fetcher *>(alloc_record(sizeof(Fetcher), {path, formats, function})) : nullptr;
    if (!f) {
        release_library(library);
        return false;
    }
    char *at = texts_of(f);
    f->library = library;
    f->library.path = place_text(at, path);
    f->formats = place_text(at, formats);
    f->function = place_text(at, function);
    f->fetch = fetch;
    f->next = g_fetchers;
    g_fetchers = f;
    return true;
}

bool product_registered(const char *identity)
{
    for (Product *p = g_products; p; p = p->next)
        if (TSTRCMPI(p->identity, identity) == 0) return true;
    return false;
}

// One record per imported function; the first holds the library, the others
// borrow it. Every name must link, else the product is not registered.
bool register_product(tagHTFILE *file)
{
    static const char *const kKeys[] = {"IDENTY", "IMPORT", "MODULE"};
    Items items(kKeys);
    if (!items.read(file)) return false;
    const char *identity = items.get(0), *imports = items.get(1), *module = items.get(2);
    if (!identity || !imports || !module || product_registered(identity)) return true;

    char names[kLine], path[kLine];
    normalise_list(imports, false, unclaimed, names);
    const int count = T_SegmentMultiStr(names, kJoined, g_charset);
    if (count == 0) return true;
    module_path(module, path);

    Library library;
    if (!open_library(library, path)) return false;
    Product *made = nullptr, **tail = &made;
    const char *name = names;
    for (int i = 0; i < count; ++i, name += strlen(name) + 1) {
        T_DllProc address = T_DllLink(library.module, name);
        auto *p = address ? static_cast<Product *>(alloc_record(sizeof(Product), {path, identity, name})) : nullptr;
        if (!p) {
            nuv::ErrorLockup quiet;
            for (Product *q = made; q; q = made) {
                made = q->next;
                T_MemFree(q);
            }
            release_library(library);
            return false;
        }
        char *at = texts_of(p);
        p->library = library;
        p->library.path = place_text(at, path);
        p->library.borrowed = i > 0 || library.borrowed;
        p->identity = place_text(at, identity);
        p->function = place_text(at, name);
        p->address = address;
        *tail = p;
        tail = &p->next;
    }
    *tail = g_products;
    g_products = made;
    return true;
}

bool register_sections(tagHTFILE *file)
{
    char name[kLine];
    int r;
    while ((r = T_ReadProfileSect(file, name, sizeof name, nullptr)) == 1) {
        bool ok = true;
        switch (section_kind(name)) {
        case Kind::Filter: ok = register_filter(file); break;
        case Kind::Fetcher: ok = register_fetcher(file); break;
        case Kind::Product: ok = register_product(file); break;
        default: break; // its items are passed over by the next head's reader
        }
        if (!ok) return false;
    }
    return r == 0;
}

// After a failure, closing must not overwrite the error being reported.
void close_profile(tagHTFILE *file, bool failed)
{
    if (failed) T_LockupError();
    T_CloseFile(file);
    if (failed) T_UnlockError();
}

// ---- calling plug-ins ----------------------------------------------------------

void __stdcall report_filter_failure(const char *text) { NUV_ERROR(NUV_E_FILTER_FAILED, text); }
void __stdcall report_fetch_failure(const char *text) { NUV_ERROR(NUV_E_FETCH_FAILED, text); }

// Copies a word to look up into buffer; false when no list can hold it.
bool lookup_word(const char *word, char (&buffer)[kLine])
{
    if (!word || !word[0]) return false;
    const size_t n = strlen(word);
    if (n >= sizeof buffer) return false;
    memcpy(buffer, word, n + 1);
    return true;
}

const Filter *choose_filter(const char *format, const char *path)
{
    char word[kLine];
    if (lookup_word(format, word))
        for (const Filter *f = g_filters; f; f = f->next)
            if (listed(f->formats, word)) return f;
    const int dot = T_GetFileNameSuffixOffset(path);
    if (dot >= 0 && lookup_word(path + dot + 1, word))
        for (const Filter *f = g_filters; f; f = f->next)
            if (listed(f->suffixes, word)) return f;
    return nullptr;
}

const char *url_kind(const char *url)
{
    if (!url) return nullptr;
    if (TSTRNCMPI(url, "file:", 5) == 0) return "FILE";
    if (TSTRNCMPI(url, "ftp://", 6) == 0) return "FTP";
    if (TSTRNCMPI(url, "http://", 7) == 0 || TSTRNCMPI(url, "www.", 4) == 0 || strncmp(url, "//", 2) == 0)
        return "HTTP";
    return nullptr;
}

const Fetcher *choose_fetcher(const char *url)
{
    char kind[kLine];
    if (!lookup_word(url_kind(url), kind)) return nullptr;
    for (const Fetcher *f = g_fetchers; f; f = f->next)
        if (listed(f->formats, kind)) return f;
    return nullptr;
}

const char *charset_name(const char *charset)
{
    static const char *const kNames[] = {"ENGLISH", "GB", "BIG5", "UTF8"};
    const UINT_PTR number = reinterpret_cast<UINT_PTR>(charset);
    return number < 4 ? kNames[number] : charset;
}

// A path argument the plug-in needs: false (and 17470 or 17471 set) when missing.
bool given(const char *path, unsigned long code, const char *what)
{
    if (path && path[0]) return true;
    NUV_ERROR(code, what);
    return false;
}

// Output that is not the result is removed, keeping the error being reported.
void discard(const char *output)
{
    nuv::ErrorLockup quiet;
    T_DeleteFile(output);
}

bool has_content(const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return nuv::sys_get_file_attributes_ex(path, GetFileExInfoStandard, &data) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (data.nFileSizeLow || data.nFileSizeHigh);
}

struct FilterCall {
    T_OEMFilterFunc filter;
    const char *source, *output, *charset;
    int result;
};

struct FetchCall {
    T_OEMFetchFunc fetch;
    const char *url, *output;
    int result;
};

void run_filter(void *argument)
{
    auto *c = static_cast<FilterCall *>(argument);
    c->result = c->filter(c->source, c->output, c->charset, report_filter_failure);
}

void run_fetch(void *argument)
{
    auto *c = static_cast<FetchCall *>(argument);
    c->result = c->fetch(c->url, c->output, report_fetch_failure);
}

} // namespace

extern "C" {

int NUVCALL T_OEMLoadLib(const char *profile)
{
    if (g_loaded) return 1;
    tagHTFILE *file = T_OpenFile(profile, 1, 0, nullptr, 0);
    if (!file) return 0;
    g_charset = T_LocaleCharset(0);
    if (!g_environment_used && (!read_environment_sections(file) || !T_SeekFile(file, 0))) {
        close_profile(file, true);
        reset_environment(); // a block read in part would hide the profile's settings later
        return 0;
    }
    const bool ok = register_sections(file);
    close_profile(file, !ok);
    if (!ok) {
        nuv::ErrorLockup quiet;
        T_OEMFreeLib();
        return 0;
    }
    g_loaded = 1;
    return 1;
}

int NUVCALL T_OEMLoadEnv(const char *profile, const char **block)
{
    g_charset = T_LocaleCharset(0);
    if (!g_environment_used) {
        tagHTFILE *file = T_OpenFile(profile, 1, 0, nullptr, 0);
        if (!file) return -1;
        const bool ok = read_environment_sections(file);
        close_profile(file, !ok);
        if (!ok) {
            reset_environment();
            return -1;
        }
    }
    if (block) *block = g_environment_used ? g_environment : nullptr;
    return g_environment_used;
}

int NUVCALL T_OEMFilterExist(const char *format, const char *path)
{
    return choose_filter(format, path) != nullptr;
}

int NUVCALL T_OEMFilterDoc(const char *format, const char *source, const char *output, const char *charset,
                           int quiet)
{
    const Filter *f = choose_filter(format, source);
    if (!f) {
        discard(output);
        return 0;
    }
    T_ClearError();
    if (!given(source, NUV_E_FILTER_FAILED, "source path") || !given(output, NUV_E_FILTER_FAILED, "output path")) {
        discard(output);
        return -1;
    }
    FilterCall call = {f->filter, source, output, charset_name(charset), 0};
    if (!nuv::call_guarded(run_filter, &call)) {
        NUV_ERROR(NUV_E_PLUGIN_FAULT, f->function);
        discard(output);
        return -1;
    }
    if (call.result) return has_content(output) ? 1 : 0;
    if (!T_GetLastError()) NUV_ERROR(NUV_E_FILTER_FAILED, f->function);
    discard(output);
    // with quiet, a document the filter could not take is no failure of the caller's
    return quiet && T_GetLastError() == NUV_E_FILTER_FAILED ? 0 : -1;
}

int NUVCALL T_OEMGetURLFile(const char *url, const char *output)
{
    const Fetcher *f = choose_fetcher(url);
    if (!f) {
        discard(output);
        return 0;
    }
    T_ClearError();
    if (!given(output, NUV_E_FETCH_FAILED, "output path")) return -1;
    FetchCall call = {f->fetch, url, output, 0};
    if (!nuv::call_guarded(run_fetch, &call)) {
        NUV_ERROR(NUV_E_PLUGIN_FAULT, f->function);
        discard(output);
        return -1;
    }
    if (call.result) return has_content(output) ? 1 : 0;
    if (!T_GetLastError()) NUV_ERROR(NUV_E_FETCH_FAILED, f->function);
    discard(output);
    return -1;
}

T_DllProc NUVCALL T_OEMImportFunc(const char *identity, const char *name)
{
    if (!identity || !identity[0] || !name || !name[0]) return nullptr;
    for (const Product *p = g_products; p; p = p->next)
        if (TSTRCMPI(p->identity, identity) == 0 && TSTRCMPI(p->function, name) == 0) return p->address;
    return nullptr;
}

void NUVCALL T_OEMFreeLib(void)
{
    free_records(g_filters);
    free_records(g_fetchers);
    free_records(g_products);
    reset_environment();
    g_loaded = 0;
}

} // extern "C"
