// The catalog: a sparse array from 32-bit numbers to records, kept in a tree of
// at most three levels of 2048-slot nodes. Records are values in the leaf slots
// (1 to 4 bytes), fixed-size items of a memory pool, or byte strings packed in
// 16 KB chunks behind a compact length prefix.
#include <string.h>

#include "kitbase.h"
#include "coresys.h"

namespace {

static const char kModule[] = "..\\..\\source\\core\\catalog";

enum : unsigned int {
    kMarkOpen = 400,
    kMarkRead = 401,
    kMarkReadBase = 402,
    kMarkWrite = 403,
    kMarkWriteLength = 404,
};

typedef unsigned long Slot; // a value, or a pointer: this library is 32-bit
static_assert(sizeof(Slot) == sizeof(void *), "slots hold pointers");

const unsigned int kFanBits = 11;
const unsigned int kFan = 1u << kFanBits;                // slots per node
const unsigned int kNodeBytes = kFan * sizeof(Slot);     // 8192
const int kMostDepth = 3;

// Digit of a relative number at a tree of depth d: (r >> shift[d]); what lies
// below that level is r & mask[d]. Filled by T_CatalogInit.
struct Levels {
    unsigned int shift[kMostDepth + 1];
    unsigned long mask[kMostDepth + 1];
    volatile long filled;
};
Levels g_levels;

// Chunks of variable-length records: link, bytes used, data.
struct Chunk {
    Chunk *link;
    unsigned int used;
    unsigned char data[16384 - 8];
};
static_assert(sizeof(Chunk) == 16384, "16 KB chunks");
const unsigned int kChunkData = sizeof(Chunk::data);
const unsigned int kPiecePointer = 4; // next-piece pointer of a continued piece

bool in_place(const tagS_CataDesc *c) { return c->size >= 1 && c->size <= 4; }
bool pooled(const tagS_CataDesc *c) { return c->size > 4; }

Slot *new_node(tagS_CataDesc *c)
{
    Slot *node = static_cast<Slot *>(T_MemAlloc(kNodeBytes, 1));
    if (node) c->memory += kNodeBytes;
    return node;
}

// The leaf slot of relative number r, or null when absent (or, with create,
// when a node could not be allocated: the error is then set).
Slot *find_slot(tagS_CataDesc *c, unsigned long r, bool create)
{
    if (!c->root) {
        if (!create) return nullptr;
        if (!(c->root = new_node(c))) return nullptr;
        c->depth = 1;
    }
    for (;;) {
        if (c->depth < 1 || c->depth > kMostDepth) return nullptr; // not a descriptor of ours
        int level = c->depth;
        Slot *node = static_cast<Slot *>(c->root);
        unsigned long rest = r;
        for (;;) {
            const unsigned long digit = rest >> g_levels.shift[level];
            if (digit >= kFan) break; // only at the top: the tree is too shallow
            if (level == 1) return &node[digit];
            Slot *child = reinterpret_cast<Slot *>(node[digit]);
            if (!child) {
                if (!create) return nullptr;
                if (!(child = new_node(c))) return nullptr;
                node[digit] = reinterpret_cast<Slot>(child);
            }
            rest &= g_levels.mask[level];
            node = child;
            --level;
        }
        if (!create) return nullptr;
        Slot *top = new_node(c);
        if (!top) return nullptr;
        top[0] = reinterpret_cast<Slot>(c->root);
        c->root = top;
        ++c->depth;
    }
}

void free_tree(Slot *node, int level)
{
    if (level > 1)
        for (unsigned int i = 0; i < kFan; ++i)
            if (node[i]) free_tree(reinterpret_cast<Slot *>(node[i]), level - 1);
    T_MemFree(node);
}

// ---- pooled records -----------------------------------------------------------

void *pool_item(tagS_CataDesc *c, int zero)
{
    void *item = T_MemPoolAllot(c->pool, c->size, zero, 0);
    if (c->growth) c->memory += *c->growth;
    return item;
}

// ---- variable-length records --------------------------------------------------

void put_pointer(unsigned char *at, const void *p) { memcpy(at, &p, sizeof p); }

const unsigned char *get_pointer(const unsigned char *at)
{
    const unsigned char *p;
    memcpy(&p, at, sizeof p);
    return p;
}

// Reads a piece's prefix: its byte count and whether another piece follows.
const unsigned char *read_piece(const unsigned char *piece, unsigned int *length, bool *continued)
{
    unsigned long form;
    piece += T_UncompressINT32(const_cast<unsigned char *>(piece), &form);
    *length = form >> 1;
    *continued = form & 1;
    return *continued ? piece + kPiecePointer : piece;
}

// Stores a record as pieces: whole into the newest chunk when it fits, else as
// much as fits as a continued piece, the rest in fresh chunks. `link` is where
// the address of the first piece goes (the leaf slot), then each piece's
// next-piece pointer. The slot is set only once the record is whole.
bool write_pieces(tagS_CataDesc *c, Slot *slot, const unsigned char *data, unsigned int length)
{
    const unsigned char *first = nullptr;
    unsigned char *link = nullptr; // next-piece field of the last continued piece
    auto chain = [&](const unsigned char *piece) {
        if (link) put_pointer(link, piece);
        else first = piece;
    };
    Chunk *chunk = static_cast<Chunk *>(c->chunks);
    for (;;) {
        const unsigned int room = chunk ? kChunkData - chunk->used : 0;
        const unsigned int whole = T_CompressINT32(static_cast<unsigned long>(length) * 2, nullptr) + length;
        if (chunk && whole <= room) {
            unsigned char *piece = chunk->data + chunk->used;
            const int n = T_CompressINT32(static_cast<unsigned long>(length) * 2, piece);
            if (length) memcpy(piece + n, data, length);
            chunk->used += whole;
            chain(piece);
            *slot = reinterpret_cast<Slot>(first);
            return true;
        }
        // the largest part whose continued form fits what is left of the chunk
        unsigned int part = room > kPiecePointer + 1 ? room - kPiecePointer - 1 : 0;
        while (part && T_CompressINT32(part * 2 + 1, nullptr) + kPiecePointer + part > room) --part;
        if (part) {
            unsigned char *piece = chunk->data + chunk->used;
            const int n = T_CompressINT32(part * 2 + 1, piece);
            chain(piece);
            link = piece + n;
            memcpy(link + kPiecePointer, data, part);
            chunk->used += n + kPiecePointer + part;
            data += part;
            length -= part;
        }
        Chunk *fresh = static_cast<Chunk *>(T_MemAlloc(sizeof(Chunk), 0));
        if (!fresh) return false; // pieces written so far stay unreachable until close
        c->memory += sizeof(Chunk);
        fresh->link = chunk;
        fresh->used = 0;
        c->chunks = chunk = fresh;
    }
}

// Length of a variable-length record; a record of several pieces is gathered
// into the read buffer.
int read_pieces(tagS_CataDesc *c, const unsigned char *piece, const unsigned char **record)
{
    unsigned int length;
    bool continued;
    const unsigned char *bytes = read_piece(piece, &length, &continued);
    if (!continued) {
        *record = bytes;
        return static_cast<int>(length);
    }
    unsigned long long total = 0;
    for (const unsigned char *p = piece;;) {
        const unsigned char *b = read_piece(p, &length, &continued);
        total += length;
        if (!continued) break;
        p = get_pointer(b - kPiecePointer);
    }
    if (total > c->bufsize) {
        const unsigned long long wanted = (total + 1023) / 1024 * 1024;
        void *grown = T_MemRealloc(c->buffer, static_cast<unsigned int>(wanted));
        if (!grown) return -1;
        c->buffer = static_cast<unsigned char *>(grown);
        c->bufsize = static_cast<unsigned int>(wanted);
    }
    unsigned char *out = c->buffer;
    for (const unsigned char *p = piece;;) {
        const unsigned char *b = read_piece(p, &length, &continued);
        memcpy(out, b, length);
        out += length;
        if (!continued) break;
        p = get_pointer(b - kPiecePointer);
    }
    *record = c->buffer;
    return static_cast<int>(total);
}

} // namespace

extern "C" {

void NUVCALL T_CatalogInit(void)
{
    if (g_levels.filled) return;
    for (int d = 1; d <= kMostDepth; ++d) {
        g_levels.shift[d] = kFanBits * (d - 1);
        g_levels.mask[d] = (1ul << (kFanBits * (d - 1))) - 1;
    }
    nuv::sys::exchange(&g_levels.filled, 1);
}

int NUVCALL T_CatalogOpen(tagS_CataDesc *catalog, unsigned int size, unsigned int block, unsigned long base)
{
    if (!catalog) {
        NUV_MARK(NUV_E_INVALID, kMarkOpen);
        return 0;
    }
    T_CatalogInit();
    memset(catalog, 0, sizeof *catalog);
    catalog->base = base;
    if (size && block) catalog->size = size;
    if (pooled(catalog)) {
        catalog->pool = T_MemPoolBuild(size, block, 0, &catalog->growth, nullptr, 0);
        if (!catalog->pool) {
            memset(catalog, 0, sizeof *catalog);
            return 0;
        }
        catalog->memory += *catalog->growth;
    }
    return 1;
}

int NUVCALL T_CatalogWrite(tagS_CataDesc *catalog, unsigned long number, const unsigned char *data, unsigned int length)
{
    if (!catalog || number < catalog->base || (!data && length)) {
        NUV_MARK(NUV_E_INVALID, kMarkWrite);
        return 0;
    }
    // a variable-length record must stay within what a read can return
    if (catalog->size ? length != catalog->size : length > 0x7FFFFFFFu) {
        NUV_MARK(NUV_E_INVALID, kMarkWriteLength);
        return 0;
    }
    Slot *slot = find_slot(catalog, number - catalog->base, true);
    if (!slot) return 0;
    if (in_place(catalog)) {
        memcpy(slot, data, length);
        return 1;
    }
    if (pooled(catalog)) {
        void *item = reinterpret_cast<void *>(*slot);
        if (!item) {
            if (!(item = pool_item(catalog, 0))) return 0;
            *slot = reinterpret_cast<Slot>(item);
        }
        memcpy(item, data, length);
        return 1;
    }
    if (*slot) return 1; // a variable-length record is written once
    return write_pieces(catalog, slot, data, length) ? 1 : 0;
}

int NUVCALL T_CatalogRead(tagS_CataDesc *catalog, unsigned long number, int create, const unsigned char **record)
{
    const unsigned char *found = nullptr;
    if (record) *record = nullptr;
    if (!catalog || (create && catalog->size == 0)) {
        NUV_MARK(NUV_E_INVALID, kMarkRead);
        return -1;
    }
    if (number < catalog->base) {
        if (!create) return 0;
        NUV_MARK(NUV_E_INVALID, kMarkReadBase);
        return -1;
    }
    Slot *slot = find_slot(catalog, number - catalog->base, create != 0);
    if (!slot) return create ? -1 : 0;

    int length;
    if (in_place(catalog)) {
        found = reinterpret_cast<const unsigned char *>(slot);
        length = *slot ? static_cast<int>(catalog->size) : 0;
    } else if (pooled(catalog)) {
        length = static_cast<int>(catalog->size);
        if (!*slot) {
            if (!create) return 0;
            void *item = pool_item(catalog, 1);
            if (!item) return -1;
            *slot = reinterpret_cast<Slot>(item);
            length = 0; // new and empty: the caller fills it in place
        }
        found = reinterpret_cast<const unsigned char *>(*slot);
    } else {
        if (!*slot) return 0;
        length = read_pieces(catalog, reinterpret_cast<const unsigned char *>(*slot), &found);
        if (length < 0) return -1;
    }
    if (record) *record = found;
    return length;
}

void NUVCALL T_CatalogClose(tagS_CataDesc *catalog)
{
    if (!catalog) return;
    for (Chunk *c = static_cast<Chunk *>(catalog->chunks); c;) {
        Chunk *link = c->link;
        T_MemFree(c);
        c = link;
    }
    T_MemFree(catalog->buffer);
    T_MemPoolClose(catalog->pool);
    if (catalog->root) free_tree(static_cast<Slot *>(catalog->root), catalog->depth);
    memset(catalog, 0, sizeof *catalog);
}

} // extern "C"
