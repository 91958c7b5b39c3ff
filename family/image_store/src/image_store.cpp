// The in-memory image store.
//
//   Handle table: slots, generations, lock-free lookup
//   Pixel blocks: allocation, and the pool of cleared large blocks
//   Images:       ImgCreate / ImgDestroy / ImgValidate / ImgQueryMode
//   Accesses:     ImgOpen / ImgClose
//   Lines:        ImgLine
//   Attributes:   ImgGetInfo / ImgSetInfo
//   Blocks:       ImgMemAlloc / ImgMemFree
//   Counters:     ImgImagesAlive / ImgAccessesAlive / ImgMemBlocksAlive / ImgSetMemoryLimit /
//                 ImgPeakPixelBytes

#include "kepimg.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kepkrn.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// ---- Records ----------------------------------------------------------------

constexpr uint32_t kSlots = 1u << 16;
constexpr int32_t kAccessBit = 1 << 30;
constexpr uint32_t kGenerations = 1u << 14;

struct Rect {
    int32_t left, top, right, bottom;
};

// What a handle addresses: line 0's first byte, the line length and count.
// Kept in the object itself so that ImgLine needs one load and no lock.
struct Region {
    uint8_t *line0;
    size_t stride;
    int32_t lines;
    Rect rect;  // in frame coordinates
};

struct Image;

// How a pixel block was had, and so how it goes back.
enum class BlockKind : uint8_t { Heap, AlignedHeap, Mapped };

struct Object {
    int32_t handle;
    bool isAccess;
    Region region;
    Image *image;  // the image itself, or the image of the access
};

// An image owns its pixel block: the block goes back (to the pool or the
// system) when the image is deleted, on every path.
struct Image : Object {
    Image() = default;
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    ~Image();
    int32_t type = 0;
    int32_t flags = 0;
    uint32_t frameWidth = 0, frameHeight = 0;
    Rect valid{};
    uint8_t *pixels = nullptr;
    size_t bytes = 0;     // in use: stride x height
    size_t capacity = 0;  // of the block, which may be a larger pooled one
    BlockKind blockKind = BlockKind::Heap;
    std::mutex attributes;  // guards everything below
    int32_t resolution[2] = {0, 0};
    int32_t transformed = 0;
    std::string texts[17];  // indexed by the set code (4, 6, 8, 14, 16)
    uint8_t palette[IMG_PALETTE_BYTES] = {};
    uint8_t map[IMG_MAP_BYTES] = {};
    uint8_t floatRecord[IMG_FLOAT_RECORD_BYTES] = {};
    std::vector<int32_t> accesses;  // guarded by the table mutex
};

struct Access : Object {
    int32_t mode = 0;
};

// ---- Handle table -------------------------------------------------------------

std::atomic<Object *> g_slots[kSlots];
// The live handle of each slot (-1 when free), beside the object rather than
// only in it: a lookup compares it before it follows the pointer, so that a
// stale handle is refused without reading an object that another thread may
// be freeing at that moment.  Published after the pointer, withdrawn before.
std::atomic<int32_t> g_slotHandles[kSlots];
uint16_t g_generation[kSlots];  // guarded by g_tableMutex
std::mutex g_tableMutex;
std::vector<uint32_t> g_freeSlots;  // guarded by g_tableMutex
uint32_t g_nextSlot = 0;            // guarded by g_tableMutex
std::atomic<int32_t> g_images{0}, g_accesses{0}, g_blocks{0};
std::atomic<uint64_t> g_memoryLimit{16ull << 30};
// Pixel bytes of the live images, and the most there were at once since the
// last reset: what a file's claimed size actually cost.
std::atomic<uint64_t> g_pixelBytes{0}, g_peakPixelBytes{0};

void countPixels(uint64_t bytes) {
    uint64_t now = g_pixelBytes.fetch_add(bytes) + bytes;
    uint64_t peak = g_peakPixelBytes.load();
    while (now > peak && !g_peakPixelBytes.compare_exchange_weak(peak, now)) {}
}

// Claims a slot and returns the handle that names it, or -1 when full.
int32_t claimSlot(bool access) {
    uint32_t slot;
    if (!g_freeSlots.empty()) {
        slot = g_freeSlots.back();
        g_freeSlots.pop_back();
    } else if (g_nextSlot < kSlots) {
        slot = g_nextSlot++;
    } else {
        return -1;
    }
    uint32_t gen = g_generation[slot] % (kGenerations - 1) + 1;  // 1 ... 16383
    g_generation[slot] = static_cast<uint16_t>(gen);
    return static_cast<int32_t>((gen << 16) | slot) | (access ? kAccessBit : 0);
}

// Makes the object reachable under its handle (table mutex held).
void publishSlot(int32_t handle, Object *object) {
    uint32_t slot = static_cast<uint32_t>(handle) & (kSlots - 1);
    g_slots[slot].store(object, std::memory_order_release);
    g_slotHandles[slot].store(handle, std::memory_order_release);
}

void releaseSlot(int32_t handle) {
    uint32_t slot = static_cast<uint32_t>(handle) & (kSlots - 1);
    g_slotHandles[slot].store(-1, std::memory_order_release);
    g_slots[slot].store(nullptr, std::memory_order_release);
    g_freeSlots.push_back(slot);
}

// The object of a live handle, or null.  The handle is compared before and
// after the pointer is read: a slot released and claimed again in between
// would have changed it (generations make handles of one slot differ).
inline Object *lookup(int32_t handle) {
    if (handle < 0) return nullptr;
    const uint32_t slot = static_cast<uint32_t>(handle) & (kSlots - 1);
    if (g_slotHandles[slot].load(std::memory_order_acquire) != handle) return nullptr;
    Object *object = g_slots[slot].load(std::memory_order_acquire);
    if (g_slotHandles[slot].load(std::memory_order_acquire) != handle) return nullptr;
    return object;
}

inline Image *lookupImage(int32_t handle) {
    Object *object = lookup(handle);
    return object && !object->isAccess ? static_cast<Image *>(object) : nullptr;
}

// ---- Layout helpers -----------------------------------------------------------

size_t bytesPerLine(int32_t type, uint32_t width) {
    switch (type) {
    case 0: return (width + 7u) / 8u;
    case 1:
    case 2: return width;
    case 3: return 3u * static_cast<size_t>(width);
    case 4:
    case 6: return 2u * static_cast<size_t>(width);
    default: return 4u * static_cast<size_t>(width);
    }
}

size_t columnOffset(int32_t type, int32_t column) {
    return type == 0 ? static_cast<size_t>(column) / 8u : bytesPerLine(type, static_cast<uint32_t>(column));
}

bool insideFrame(const Image &image, const Rect &r) {
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom &&
           static_cast<uint32_t>(r.right) < image.frameWidth &&
           static_cast<uint32_t>(r.bottom) < image.frameHeight;
}

Region regionOf(const Image &image, const Rect &r) {
    return Region{
        image.pixels + static_cast<size_t>(r.top) * image.region.stride + columnOffset(image.type, r.left),
        image.region.stride, r.bottom - r.top + 1, r};
}

void putSize(void *data, int32_t width, int32_t height) {
    uint16_t pair[2] = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    std::memcpy(data, pair, sizeof pair);
}

void putRect(void *data, const Rect &r) { std::memcpy(data, &r, sizeof r); }

// Text codes: a get code names the text set under the code above it.
int textSlotForGet(int32_t code) {
    switch (code) {
    case 3:
    case 5:
    case 7:
    case 13:
    case 15: return code + 1;
    default: return -1;
    }
}

int textSlotForSet(int32_t code) {
    switch (code) {
    case 4:
    case 6:
    case 8:
    case 14:
    case 16: return code;
    default: return -1;
    }
}

// ---- Pixel blocks ------------------------------------------------------------

// Blocks this large come straight from the system on Linux, aligned to and
// advised for large pages: an operation that writes a transposed image
// touches every destination line once per strip of source lines, and with
// small pages each of those lines is a page of its own to look up.
constexpr size_t kMappedSmallest = size_t{4} << 20;
constexpr size_t kLargePage = size_t{2} << 20;

#if defined(__linux__)
size_t mappedBytes(size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }

// Anonymous pages are zero; the mapping is trimmed to start on a large page.
uint8_t *mapPixels(size_t bytes) {
    const size_t length = mappedBytes(bytes);
    void *area =
        mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (base + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
    if (aligned > base) munmap(area, aligned - base);
    if (const size_t tail = base + length + kLargePage - (aligned + length))
        munmap(reinterpret_cast<void *>(aligned + length), tail);
    madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t *>(aligned);
}
#endif

// A cleared block of `bytes` bytes; aligned ones need the platform's aligned
// allocator (mapped blocks start on a page, so they are aligned too).
uint8_t *allocatePixels(size_t bytes, bool aligned, BlockKind *kind) {
#if defined(__linux__)
    if (bytes >= kMappedSmallest) {
        *kind = BlockKind::Mapped;
        return mapPixels(bytes);
    }
#endif
    if (!aligned) {
        *kind = BlockKind::Heap;
        return static_cast<uint8_t *>(std::calloc(bytes, 1));
    }
    *kind = BlockKind::AlignedHeap;
#if defined(_WIN32)
    void *block = _aligned_malloc(bytes, 64);
#else
    // aligned_alloc wants a multiple of the alignment; line lengths are.
    void *block = std::aligned_alloc(64, (bytes + 63) & ~size_t{63});
#endif
    if (block) std::memset(block, 0, bytes);
    return static_cast<uint8_t *>(block);
}

void releasePixels(uint8_t *pixels, size_t capacity, BlockKind kind) {
    switch (kind) {
#if defined(__linux__)
    case BlockKind::Mapped: munmap(pixels, mappedBytes(capacity)); return;
#endif
#if defined(_WIN32)
    case BlockKind::AlignedHeap: _aligned_free(pixels); return;
#endif
    default:
        (void)capacity;
        std::free(pixels);
        return;
    }
}

// Large blocks of destroyed images are kept for the next images of about
// their size.  A fresh large block comes from the system as untouched pages,
// and the first write to each page costs a fault and a clearing by the
// system: for an operation that makes one image from another, that is most
// of the time spent.  A pooled block goes back cleared (images start all
// zero), so taking one is immediate; the clearing is paid when an image is
// destroyed.  The pool is bounded in blocks and in bytes, gives a block only
// to an image that needs at least half of it, and is guarded by its own
// mutex, so images made on several threads share it.
struct PooledBlock {
    uint8_t *pixels;
    size_t capacity;
    BlockKind kind;
};

constexpr size_t kPoolSmallest = size_t{1} << 20;
// What a process keeps idle at most: on a 32-bit process the address space
// is the scarce thing.
constexpr size_t kPoolBytes = sizeof(void *) >= 8 ? size_t{256} << 20 : size_t{64} << 20;
constexpr size_t kPoolBlocks = 4;

std::mutex g_poolMutex;
PooledBlock g_pool[kPoolBlocks];  // oldest first; guarded by g_poolMutex
size_t g_pooled = 0, g_pooledBytes = 0;

// Whether a block of `kind` may hold the pixels of an image.
bool serves(BlockKind kind, bool aligned) {
    return kind == BlockKind::Mapped || (kind == BlockKind::AlignedHeap) == aligned;
}

// A cleared block of at least `bytes` bytes from the pool, or null.
uint8_t *takePooled(size_t bytes, bool aligned, size_t *capacity, BlockKind *kind) {
    if (bytes < kPoolSmallest) return nullptr;
    std::lock_guard<std::mutex> lock(g_poolMutex);
    size_t best = kPoolBlocks;
    for (size_t i = 0; i < g_pooled; ++i) {
        const PooledBlock &b = g_pool[i];
        if (!serves(b.kind, aligned) || b.capacity < bytes || b.capacity / 2 > bytes) continue;
        if (best == kPoolBlocks || b.capacity < g_pool[best].capacity) best = i;
    }
    if (best == kPoolBlocks) return nullptr;
    const PooledBlock taken = g_pool[best];
    for (size_t i = best; i + 1 < g_pooled; ++i) g_pool[i] = g_pool[i + 1];
    --g_pooled;
    g_pooledBytes -= taken.capacity;
    *capacity = taken.capacity;
    *kind = taken.kind;
    return taken.pixels;
}

// Clears the used part of a block (the rest has stayed clear since it was
// made or last cleared) and keeps it, or frees it when it is small or too
// large; blocks pushed out to keep the bounds are freed.
void givePixels(uint8_t *pixels, size_t used, size_t capacity, BlockKind kind) {
    if (capacity < kPoolSmallest || capacity > kPoolBytes) {
        releasePixels(pixels, capacity, kind);
        return;
    }
    std::memset(pixels, 0, used);
    PooledBlock evicted[kPoolBlocks];
    size_t evictions = 0;
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        // An empty pool always has room (capacity <= kPoolBytes); saying so
        // also bounds the evictions by the blocks pooled.
        while (g_pooled > 0 && (g_pooled == kPoolBlocks || g_pooledBytes + capacity > kPoolBytes)) {
            evicted[evictions++] = g_pool[0];
            g_pooledBytes -= g_pool[0].capacity;
            for (size_t i = 0; i + 1 < g_pooled; ++i) g_pool[i] = g_pool[i + 1];
            --g_pooled;
        }
        g_pool[g_pooled++] = PooledBlock{pixels, capacity, kind};
        g_pooledBytes += capacity;
    }
    for (size_t i = 0; i < evictions; ++i)
        releasePixels(evicted[i].pixels, evicted[i].capacity, evicted[i].kind);
}

Image::~Image() {
    if (!pixels) return;
    g_pixelBytes.fetch_sub(bytes);
    givePixels(pixels, bytes, capacity, blockKind);
}

// The pixels of a new image: a pooled block when one fits, else a new one.
uint8_t *obtainPixels(Image *image, bool aligned) {
    uint8_t *pixels = takePooled(image->bytes, aligned, &image->capacity, &image->blockKind);
    if (!pixels) {
        image->capacity = image->bytes;
        pixels = allocatePixels(image->bytes, aligned, &image->blockKind);
    }
    if (pixels) countPixels(image->bytes);
    return pixels;
}

void closeAccessLocked(Access *access) {
    const std::unique_ptr<Access> owned(access);
    releaseSlot(access->handle);
    g_accesses.fetch_sub(1);
}

}  // namespace

extern "C" {

// ---- Images -------------------------------------------------------------------

int32_t KEP_CALL ImgCreate(int32_t width, int32_t height, int32_t typeAndFlags, int32_t reserved) {
    int32_t type = typeAndFlags & 0xFF;
    int32_t flags = typeAndFlags & ~0xFF;
    if (width < 1 || width > 65535 || height < 1 || height > 65535 || type > 7 || reserved != 0 ||
        (flags & ~IMG_FLAG_ALIGNED) != 0)
        return IMG_ERR_BAD_ARGUMENT;
    if (KrnFaultActive && KrnFaultCheck(KRN_FAULT_IMAGE_CREATE, 0)) return IMG_ERR_NO_MEMORY;

    size_t stride = bytesPerLine(type, static_cast<uint32_t>(width));
    if (flags & IMG_FLAG_ALIGNED) stride = (stride + 63u) & ~size_t{63};
    // 65,535 lines of at most 262,140 bytes: the product fits in 64 bits.
    uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (bytes > g_memoryLimit.load()) return IMG_ERR_NO_MEMORY;

    std::unique_ptr<Image> image(new (std::nothrow) Image);
    if (!image) return IMG_ERR_NO_MEMORY;
    image->bytes = static_cast<size_t>(bytes);
    image->flags = flags;
    image->pixels = obtainPixels(image.get(), (flags & IMG_FLAG_ALIGNED) != 0);
    if (!image->pixels) return IMG_ERR_NO_MEMORY;
    image->type = type;
    image->frameWidth = static_cast<uint32_t>(width);
    image->frameHeight = static_cast<uint32_t>(height);
    image->isAccess = false;
    image->image = image.get();
    image->region.stride = stride;
    Rect whole{0, 0, width - 1, height - 1};
    image->region = regionOf(*image, whole);
    image->valid = whole;

    std::lock_guard<std::mutex> lock(g_tableMutex);
    int32_t handle = claimSlot(false);
    if (handle < 0) return IMG_ERR_TOO_MANY;
    image->handle = handle;
    publishSlot(handle, image.release());
    g_images.fetch_add(1);
    return handle;
}

int32_t KEP_CALL ImgDestroy(int32_t handle) {
    // Deleted, and its pixels given back, after the table is unlocked.
    std::unique_ptr<Image> image;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        image.reset(lookupImage(handle));
        if (!image) return IMG_ERR_BAD_HANDLE;
        for (int32_t accessHandle : image->accesses)
            closeAccessLocked(static_cast<Access *>(lookup(accessHandle)));
        releaseSlot(handle);
        g_images.fetch_sub(1);
    }
    return 0;
}

int32_t KEP_CALL ImgValidate(int32_t handle) { return lookupImage(handle) ? handle : IMG_ERR_BAD_HANDLE; }

int32_t KEP_CALL ImgQueryMode(int32_t handle) {
    Object *object = lookup(handle);
    return object && (object->image->flags & IMG_FLAG_ALIGNED) ? 1 : 0;
}

// ---- Accesses -----------------------------------------------------------------

int32_t KEP_CALL ImgOpen(int32_t handle, int32_t mode, const int32_t *rect) {
    if (mode != IMG_READ && mode != IMG_READ_WRITE) return 0;
    if (KrnFaultActive && KrnFaultCheck(KRN_FAULT_ACCESS, 0)) return 0;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    Image *image = lookupImage(handle);
    if (!image) return 0;
    Rect region{0, 0, static_cast<int32_t>(image->frameWidth) - 1,
                static_cast<int32_t>(image->frameHeight) - 1};
    if (rect) {
        const Rect &base = image->region.rect;
        // The rectangle is relative to the pixel rectangle; 64-bit sums keep
        // hostile values from wrapping into range.
        int64_t l = int64_t{base.left} + rect[0], t = int64_t{base.top} + rect[1];
        int64_t r = int64_t{base.left} + rect[2], b = int64_t{base.top} + rect[3];
        if (l < base.left || t < base.top || r > base.right || b > base.bottom || l > r || t > b) return 0;
        region = Rect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r),
                      static_cast<int32_t>(b)};
    }
    std::unique_ptr<Access> access(new (std::nothrow) Access);
    if (!access) return 0;
    int32_t accessHandle = claimSlot(true);
    if (accessHandle < 0) return 0;
    try {
        image->accesses.push_back(accessHandle);
    } catch (...) {
        releaseSlot(accessHandle);
        return 0;
    }
    access->handle = accessHandle;
    access->isAccess = true;
    access->image = image;
    access->mode = mode;
    access->region = regionOf(*image, region);
    publishSlot(accessHandle, access.release());
    g_accesses.fetch_add(1);
    return accessHandle;
}

int32_t KEP_CALL ImgClose(int32_t handle) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    Object *object = lookup(handle);
    if (!object || !object->isAccess) return IMG_ERR_BAD_HANDLE;
    auto &list = object->image->accesses;
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
    closeAccessLocked(static_cast<Access *>(object));
    return 0;
}

// ---- Lines --------------------------------------------------------------------

uint8_t *KEP_CALL ImgLine(int32_t handle, int32_t line) {
    Object *object = lookup(handle);
    if (!object || line < 0 || line >= object->region.lines) return nullptr;
    if (KrnFaultActive && KrnFaultCheck(KRN_FAULT_LINE, line)) return nullptr;
    return object->region.line0 + static_cast<size_t>(line) * object->region.stride;
}

// ---- Attributes ---------------------------------------------------------------

int32_t KEP_CALL ImgGetInfo(int32_t handle, int32_t code, int32_t index, int32_t, void *data) {
    Object *object = lookup(handle);
    if (!object) return IMG_ERR_BAD_HANDLE;
    Image &image = *object->image;
    const Region &region = object->region;
    if (!data) return IMG_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(image.attributes);

    if (code & IMG_INFO_LENGTH) {
        int slot = textSlotForGet(code & ~IMG_INFO_LENGTH);
        if (slot < 0) return IMG_ERR_BAD_ARGUMENT;
        int32_t length = static_cast<int32_t>(image.texts[slot].size());
        std::memcpy(data, &length, sizeof length);
        return 0;
    }
    if (int slot = textSlotForGet(code); slot >= 0) {
        const std::string &text = image.texts[slot];
        std::memcpy(data, text.c_str(), text.size() + 1);
        return 0;
    }
    switch (code) {
    case IMG_INFO_TYPE: std::memcpy(data, &image.type, sizeof(int32_t)); return 0;
    case IMG_INFO_RESOLUTION:
        if (index != 1 && index != 2) return IMG_ERR_BAD_ARGUMENT;
        std::memcpy(data, &image.resolution[index - 1], sizeof(int32_t));
        return 0;
    case IMG_INFO_FRAME:
        putSize(data, static_cast<int32_t>(image.frameWidth), static_cast<int32_t>(image.frameHeight));
        return 0;
    case IMG_INFO_VALID_RECT: putRect(data, image.valid); return 0;
    case IMG_INFO_SIZE:
        putSize(data, region.rect.right - region.rect.left + 1, region.rect.bottom - region.rect.top + 1);
        return 0;
    case IMG_INFO_RECT: putRect(data, region.rect); return 0;
    case IMG_INFO_TRANSFORMED: std::memcpy(data, &image.transformed, sizeof(int32_t)); return 0;
    case IMG_INFO_PALETTE: std::memcpy(data, image.palette, IMG_PALETTE_BYTES); return 0;
    case IMG_INFO_MAP: std::memcpy(data, image.map, IMG_MAP_BYTES); return 0;
    case IMG_INFO_FLOAT_RECORD: std::memcpy(data, image.floatRecord, IMG_FLOAT_RECORD_BYTES); return 0;
    case IMG_INFO_LINE_BYTES:
    case IMG_INFO_ACCESS_LINE_BYTES: {
        int32_t stride = static_cast<int32_t>(region.stride);
        std::memcpy(data, &stride, sizeof stride);
        return 0;
    }
    default: return IMG_ERR_BAD_ARGUMENT;
    }
}

int32_t KEP_CALL ImgSetInfo(int32_t handle, int32_t code, int32_t index, int32_t value, void *data) {
    Object *object = lookup(handle);
    if (!object) return IMG_ERR_BAD_HANDLE;
    Image &image = *object->image;
    switch (code) {
    // These codes answer as a query does.
    case IMG_INFO_FRAME:
    case IMG_INFO_PALETTE:
    case IMG_INFO_LINE_BYTES: return ImgGetInfo(handle, code, index, value, data);
    default: break;
    }
    std::lock_guard<std::mutex> lock(image.attributes);
    if (int slot = textSlotForSet(code); slot >= 0) {
        if (!data) return IMG_ERR_BAD_ARGUMENT;
        const char *text = static_cast<const char *>(data);
        // Lengths are reported in 16 bits, so longer texts are cut there.
        image.texts[slot].assign(text, strnlen(text, 65535));
        return 0;
    }
    switch (code) {
    case IMG_INFO_SET_RESOLUTION:
        if (index != 1 && index != 2) return IMG_ERR_BAD_ARGUMENT;
        image.resolution[index - 1] = value;
        return 0;
    case IMG_INFO_TRANSFORMED: image.transformed = 1; return 0;
    case IMG_INFO_SET_PALETTE:
        if (!data) return IMG_ERR_BAD_ARGUMENT;
        std::memcpy(image.palette, data, IMG_PALETTE_BYTES);
        return 0;
    case IMG_INFO_SET_MAP:
        if (!data) return IMG_ERR_BAD_ARGUMENT;
        std::memcpy(image.map, data, IMG_MAP_BYTES);
        return 0;
    case IMG_INFO_SET_FLOAT_RECORD:
        if (!data) return IMG_ERR_BAD_ARGUMENT;
        std::memcpy(image.floatRecord, data, IMG_FLOAT_RECORD_BYTES);
        return 0;
    case IMG_INFO_SET_VALID_RECT:
    case IMG_INFO_SET_RECT: {
        if (!data || object->isAccess) return IMG_ERR_BAD_ARGUMENT;
        Rect r;
        std::memcpy(&r, data, sizeof r);
        if (!insideFrame(image, r)) return IMG_ERR_BAD_ARGUMENT;
        image.valid = r;
        if (code == IMG_INFO_SET_RECT) {
            std::lock_guard<std::mutex> table(g_tableMutex);
            image.region = regionOf(image, r);
        }
        return 0;
    }
    default: return IMG_ERR_BAD_ARGUMENT;
    }
}

// ---- Memory blocks -----------------------------------------------------------

void *KEP_CALL ImgMemAlloc(int32_t flags, uint32_t bytes) {
    if (KrnFaultActive && KrnFaultCheck(KRN_FAULT_MEMBLOCK, 0)) return nullptr;
    void *block = (flags & IMG_MEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                             : std::malloc(bytes ? bytes : 1);
    if (block) g_blocks.fetch_add(1);
    return block;
}

void KEP_CALL ImgMemFree(void *block) {
    if (!block) return;
    g_blocks.fetch_sub(1);
    std::free(block);
}

// ---- Counters -----------------------------------------------------------------

int32_t KEP_CALL ImgImagesAlive(void) { return g_images.load(); }
int32_t KEP_CALL ImgAccessesAlive(void) { return g_accesses.load(); }
int32_t KEP_CALL ImgMemBlocksAlive(void) { return g_blocks.load(); }

uint64_t KEP_CALL ImgSetMemoryLimit(uint64_t bytes) { return g_memoryLimit.exchange(bytes); }

uint64_t KEP_CALL ImgPeakPixelBytes(int32_t reset) {
    uint64_t peak = reset ? g_peakPixelBytes.exchange(g_pixelBytes.load()) : g_peakPixelBytes.load();
    return peak;
}

}  // extern "C"
