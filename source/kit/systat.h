// Naming of the operating system from what the system reports about itself.
// Kept free of the rest of the library so that every row of the naming rules
// can be checked without the system that would report it.
#pragma once

#include <windows.h>
#include <stdio.h>
#include <string.h>

namespace nuv {

// What the name is built from.
struct OsFacts {
    OSVERSIONINFOEXA version;  // with extended false only the basic fields count
    bool extended;             // the extended record could be read
    DWORD product;             // the product type of the system, 0 when unknown
    // T_GetOperationSystem fills this and native_arch only for NT 5.2. They stay 0 for other
    // versions, whose naming never reads them.
    int server_r2;             // the system metric that tells Server 2003 R2
    WORD native_arch;          // processor architecture of the machine
};

// Builds the name piece by piece in a fixed 96-byte array. Text that doesn't fit is cut without an
// error, and text() is terminated at every stage, even before the first add.
class OsName {
public:
    void add(const char *piece) { put("%s", piece); }
    // The format must hold exactly two %u, major first and then minor, since put passes the
    // arguments on unchecked.
    void add_version(const char *format, const OSVERSIONINFOEXA &v)
    {
        put(format, static_cast<unsigned>(v.dwMajorVersion), static_cast<unsigned>(v.dwMinorVersion));
    }
    const char *text() const { return text_; }
private:
    template <typename... A> void put(const char *format, A... args)
    {
        int n = snprintf(text_ + length_, sizeof text_ - length_, format, args...);
        // snprintf returns the length the piece needed, not what it stored. With length_ 90 and a
        // piece of 10 the sum 100 passes the array, so length_ becomes 95, the terminator's place.
        // Staying below 96 keeps the remaining size at 1 or more; otherwise the subtraction above
        // would wrap.
        if (n > 0) length_ = length_ + n < sizeof text_ ? length_ + n : sizeof text_ - 1;
    }
    char text_[96] = "";
    size_t length_ = 0;
};

// Edition of Vista, 7 and their servers by the product type.
inline const char *os_edition(DWORD product)
{
    // Rows shorter than ten are padded with zeros, and the values must fit an unsigned char. No
    // type stands in two rows, so row order doesn't matter.
    static const struct { const char *name; unsigned char types[10]; } kEditions[] = {
        {" Ultimate", {1, 28, 71}},
        {" Basic", {2, 5, 67}},
        {" Premium", {3, 26, 68}},
        {" Enterprise", {4, 10, 14, 15, 27, 38, 41, 70}},
        {" Business", {6, 9, 16, 24, 30, 31, 32, 35, 58}},
        {" Standard", {7, 13, 36, 40}},
        {" Datacenter", {8, 12, 37, 39}},
        {" Starter", {11, 47, 66}},
        {" Web", {17, 29}},
        {" Cluster", {18}},
        {" Storage", {20, 21, 22, 23}},
        {" Foundation", {33}},
        {" HyperV", {42}},
        {" Professional", {48, 49, 69}},
    };
    // The zero test skips the padding, which would otherwise match product 0 in the first row.
    // Product 48 runs down to the last row and gives " Professional".
    for (const auto &e : kEditions)
        for (unsigned char t : e.types)
            if (t != 0 && t == product) return e.name;
    return "";
}

inline void os_name_nt(const OsFacts &f, OsName &name)
{
    const OSVERSIONINFOEXA &v = f.version;
    const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
    // The suite mask and product type lie beyond the basic record, so they count only when the
    // extended one was read.
    const WORD suite = f.extended ? v.wSuiteMask : 0;
    const bool workstation = f.extended && v.wProductType == VER_NT_WORKSTATION;

    if (major == 3) {
        name.add("Windows");
        name.add(" NT3.51");
        return;
    }
    // Without the extended record no edition can be told, so the name ends at the release. Version
    // 6.0 has no entry here and becomes "Windows NT6.0".
    if (!f.extended) {
        const char *known = major == 4 ? " NT4.0"
                          : major == 5 && minor == 0 ? " 2000"
                          : major == 5 && minor == 1 ? " XP"
                          : major == 5 && minor == 2 ? " Server 2003" : nullptr;
        if (known) {
            name.add("Windows");
            name.add(known);
        } else {
            name.add_version("Windows NT%u.%u", v);
        }
        return;
    }
    if (major == 4) {
        if (workstation) {
            name.add("Windows");
            name.add(" NT4.0 Workstation");
        } else if (v.wProductType == VER_NT_SERVER) {
            name.add("Windows");
            name.add(" Server4.0");
            name.add(suite & VER_SUITE_ENTERPRISE ? " Enterprise" : " Standard");
        } else {
            name.add_version("Windows NT%u.%u", v);
        }
        return;
    }
    if (major == 5 && minor == 0) {
        name.add("Windows");
        name.add(" 2000");
        // The first matching bit wins: a mask with both the datacenter and enterprise bits gives "
        // Server Datacenter".
        if (workstation) name.add(" Professional");
        else if (suite & VER_SUITE_DATACENTER) name.add(" Server Datacenter");
        else if (suite & VER_SUITE_ENTERPRISE) name.add(" Server Advanced");
        else name.add(" Server");
        return;
    }
    if (major == 5 && minor == 1) {
        name.add("Windows");
        name.add(" XP");
        name.add(suite & VER_SUITE_PERSONAL ? " Home" : " Professional");
        return;
    }
    if (major == 5 && minor == 2) {
        name.add("Windows");
        if (f.server_r2) name.add(" Server 2003 R2");
        else if (suite & VER_SUITE_STORAGE_SERVER) name.add(" Storage Server 2003");
        else if (suite & VER_SUITE_WH_SERVER) name.add(" Home Server");
        else if (workstation && f.native_arch == PROCESSOR_ARCHITECTURE_AMD64) name.add(" XP Professional");
        else name.add(" Server 2003");
        if (workstation) return;
        if (suite & VER_SUITE_COMPUTE_SERVER) name.add(" Cluster");
        else if (suite & VER_SUITE_DATACENTER) name.add(" Datacenter");
        else if (suite & VER_SUITE_ENTERPRISE) name.add(" Enterprise");
        else if (suite & VER_SUITE_BLADE) name.add(" Web");
        else name.add(" Standard");
        return;
    }
    if (major == 6 && minor <= 1) {
        if (minor == 0) name.add(workstation ? "Windows Vista" : "Windows Server 2008");
        else name.add(workstation ? "Windows 7" : "Windows Server 2008 R2");
        // A known product type settles the edition alone: type 1 on a 6.1 workstation gives
        // "Windows 7 Ultimate". A nonzero type missing from the table adds nothing and doesn't
        // fall back to the suite bits.
        if (f.product != 0) {
            name.add(os_edition(f.product));
        } else if (minor == 0) {
            if (workstation) name.add(suite & VER_SUITE_PERSONAL ? " Home" : " Workstation");
            else if (suite & VER_SUITE_ENTERPRISE) name.add(" Enterprise");
            else if (suite & VER_SUITE_DATACENTER) name.add(" Datacenter");
            else name.add(" Standard");
        }
        return;
    }
    // Reached by NT versions no branch above claims, such as 6.2, which becomes "Windows NT6.2".
    name.add_version("Windows NT%u.%u", v);
}

// Writes the name, cut to size - 1 characters and terminated (size >= 1).
inline void os_name(const OsFacts &f, char *buffer, size_t size)
{
    const OSVERSIONINFOEXA &v = f.version;
    OsName name;
    switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        name.add_version("Windows%u.%u Win32s", v);
        break;
    case VER_PLATFORM_WIN32_WINDOWS: {
        // The release letter is the second character of the service pack text. The first is tested
        // so that an empty text yields no letter instead of whatever follows its terminator.
        const char mark = v.szCSDVersion[0] ? v.szCSDVersion[1] : '\0';
        if (v.dwMajorVersion == 4 && v.dwMinorVersion == 0) {
            name.add("Windows95");
            if (mark == 'C' || mark == 'B') name.add(" ISR2");
        } else if (v.dwMajorVersion == 4 && v.dwMinorVersion == 10) {
            name.add("Windows98");
            if (mark == 'A') name.add(" SE");
        } else if (v.dwMajorVersion == 4 && v.dwMinorVersion == 90) {
            name.add("Windows Me");
        } else {
            name.add_version("Windows %u.%u", v);
        }
        break;
    }
    case VER_PLATFORM_WIN32_NT:
        os_name_nt(f, name);
        break;
    default:
        name.add_version("Windows %u.%u", v);
        break;
    }
    size_t n = strlen(name.text());
    // With size 8, "Windows 7" is cut from 9 to 7 characters, leaving "Windows" and its
    // terminator. A size of 0 would wrap here and lift the limit.
    if (n > size - 1) n = size - 1;
    memcpy(buffer, name.text(), n);
    buffer[n] = '\0';
}

} // namespace nuv
