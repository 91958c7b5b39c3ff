// Kernel services: heap, global memory handles, files, strings.
//
//   KrnHeapAlloc / KrnHeapFree / KrnHeapBlocksAlive
//   KrnGlobalAlloc / Lock / Unlock / Size / LockCount / Free
//   KrnDeleteFile / KrnMoveFile / KrnStrCmp
//
// On Windows each service is the system's own (process heap, movable global
// memory, DeleteFileW, MoveFileExW, lstrcmpA) with fault injection in front;
// elsewhere the C library stands in for them.  Windows file names arrive in
// the code page of KrnSetFileNameCodePage and are opened by their UTF-16
// form (KrnWidePath).

#include "kepkrn.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>

#include "kepkrn_names.h"
#endif

namespace {
std::atomic<int32_t> g_heapBlocks{0};
#if defined(_WIN32)
std::atomic<int32_t> g_nameCodePage{KRN_NAMES_ANSI};

#endif
}  // namespace

#if !defined(_WIN32)
struct KrnGlobal {
    void *data;
    size_t size;
    std::atomic<int32_t> locks;
};
#endif

extern "C" {

// ---- Heap -------------------------------------------------------------------

void *KEP_CALL KrnHeapAlloc(size_t bytes) {
    if (KrnFaultActive && KrnFaultCheck(KRN_FAULT_HEAP, 0)) return nullptr;
#if defined(_WIN32)
    void *block = HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1);
#else
    void *block = std::malloc(bytes ? bytes : 1);
#endif
    if (block) g_heapBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void KEP_CALL KrnHeapFree(void *block) {
    if (!block) return;
    g_heapBlocks.fetch_sub(1, std::memory_order_relaxed);
#if defined(_WIN32)
    HeapFree(GetProcessHeap(), 0, block);
#else
    std::free(block);
#endif
}

int32_t KEP_CALL KrnHeapBlocksAlive(void) { return g_heapBlocks.load(); }

// ---- Global memory ----------------------------------------------------------

#if defined(_WIN32)

KrnGlobalHandle KEP_CALL KrnGlobalAlloc(int32_t flags, size_t bytes) {
    UINT how = GMEM_MOVEABLE | ((flags & KRN_GMEM_ZEROINIT) ? GMEM_ZEROINIT : 0);
    return reinterpret_cast<KrnGlobalHandle>(GlobalAlloc(how, bytes ? bytes : 1));
}

void *KEP_CALL KrnGlobalLock(KrnGlobalHandle handle) {
    if (!handle) return nullptr;
    if (KrnFaultActive && KrnFaultCheck(KRN_FAULT_GLOBAL_LOCK, 0)) return nullptr;
    return GlobalLock(reinterpret_cast<HGLOBAL>(handle));
}

int32_t KEP_CALL KrnGlobalUnlock(KrnGlobalHandle handle) {
    if (!handle) return 0;
    GlobalUnlock(reinterpret_cast<HGLOBAL>(handle));
    return KrnGlobalLockCount(handle);
}

size_t KEP_CALL KrnGlobalSize(KrnGlobalHandle handle) {
    return handle ? GlobalSize(reinterpret_cast<HGLOBAL>(handle)) : 0;
}

int32_t KEP_CALL KrnGlobalLockCount(KrnGlobalHandle handle) {
    return handle ? static_cast<int32_t>(GlobalFlags(reinterpret_cast<HGLOBAL>(handle)) & GMEM_LOCKCOUNT) : 0;
}

void KEP_CALL KrnGlobalFree(KrnGlobalHandle handle) {
    if (handle) GlobalFree(reinterpret_cast<HGLOBAL>(handle));
}

int32_t KEP_CALL KrnSetFileNameCodePage(int32_t codePage) {
    if (codePage != KRN_NAMES_ANSI && codePage != KRN_NAMES_UTF8) return -1;
    return g_nameCodePage.exchange(codePage);
}

int32_t KEP_CALL KrnWidePath(const char *path, wchar_t *buffer, int32_t capacity) {
    if (!path) return 0;
    UINT codePage = g_nameCodePage.load() == KRN_NAMES_UTF8 ? CP_UTF8 : CP_ACP;
    // Invalid sequences are refused rather than replaced, so that a damaged
    // name cannot open another file.
    int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (needed <= 0) return 0;
    if (buffer && capacity >= needed)
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, path, -1, buffer, capacity);
    return needed;
}

int32_t KEP_CALL KrnDeleteFile(const char *path) {
    std::wstring wide;
    return krn::WideName(path, wide) && DeleteFileW(wide.c_str()) ? 1 : 0;
}

int32_t KEP_CALL KrnMoveFile(const char *from, const char *to) {
    std::wstring wideFrom, wideTo;
    return krn::WideName(from, wideFrom) && krn::WideName(to, wideTo) &&
                   MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING)
               ? 1
               : 0;
}

int32_t KEP_CALL KrnStrCmp(const char *a, const char *b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    // lstrcmpA compares by the user's collation, which is not a byte order;
    // equality is what callers test, and it is exact either way.
    int result = lstrcmpA(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

#else

KrnGlobalHandle KEP_CALL KrnGlobalAlloc(int32_t flags, size_t bytes) {
    auto *handle = new (std::nothrow) KrnGlobal;
    if (!handle) return nullptr;
    // A zero-sized block still gets an address of its own; any other block
    // is exactly as long as asked, so that AddressSanitizer sees a reader
    // that goes one byte past the end of a bitmap.
    const size_t allocated = bytes ? bytes : 1;
    handle->data = (flags & KRN_GMEM_ZEROINIT) ? std::calloc(allocated, 1) : std::malloc(allocated);
    if (!handle->data) {
        delete handle;
        return nullptr;
    }
    handle->size = bytes;
    handle->locks.store(0);
    return handle;
}

void *KEP_CALL KrnGlobalLock(KrnGlobalHandle handle) {
    if (!handle) return nullptr;
    if (KrnFaultActive && KrnFaultCheck(KRN_FAULT_GLOBAL_LOCK, 0)) return nullptr;
    handle->locks.fetch_add(1);
    return handle->data;
}

int32_t KEP_CALL KrnGlobalUnlock(KrnGlobalHandle handle) {
    if (!handle) return 0;
    int32_t held = handle->locks.load();
    while (held > 0 && !handle->locks.compare_exchange_weak(held, held - 1)) {}
    return held > 0 ? held - 1 : 0;
}

size_t KEP_CALL KrnGlobalSize(KrnGlobalHandle handle) { return handle ? handle->size : 0; }

int32_t KEP_CALL KrnGlobalLockCount(KrnGlobalHandle handle) { return handle ? handle->locks.load() : 0; }

void KEP_CALL KrnGlobalFree(KrnGlobalHandle handle) {
    if (!handle) return;
    std::free(handle->data);
    delete handle;
}

int32_t KEP_CALL KrnDeleteFile(const char *path) { return path && std::remove(path) == 0 ? 1 : 0; }

int32_t KEP_CALL KrnMoveFile(const char *from, const char *to) {
    // rename() replaces an existing target atomically on POSIX systems.
    return from && to && std::rename(from, to) == 0 ? 1 : 0;
}

int32_t KEP_CALL KrnStrCmp(const char *a, const char *b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    int result = std::strcmp(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

#endif

}  // extern "C"
