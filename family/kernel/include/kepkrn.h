/*
 * kepkrn.h - kernel services of the imaging family, and fault injection.
 *
 * The few operating-system services the family needs: the process heap,
 * movable global memory blocks (how device-independent bitmaps are handed
 * over), file deletion and renaming, a case-sensitive string compare, and
 * the worker threads an operation may use inside one call.
 *
 * Fault injection lets tests walk every failure path: arm an event kind and
 * the Nth such event from now fails as a real failure would (a null block, a
 * refused image, a missing line).  The heap, the image store and the global
 * memory layer consult it.  The state is process-wide; tests that arm faults
 * must not run other work in parallel.
 */
#ifndef KEPKRN_H
#define KEPKRN_H

#include <stddef.h>
#include <stdint.h>

#include "kepbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Process heap ------------------------------------------------------ */

/* Uncleared block of `bytes` bytes, or null (also when a heap fault fires).
 * A request of 0 bytes gets a valid block of its own. */
KEP_EXPORT void *KEP_CALL KrnHeapAlloc(size_t bytes);
/* Frees a block of KrnHeapAlloc; null is ignored. */
KEP_EXPORT void KEP_CALL KrnHeapFree(void *block);
/* Blocks allocated and not yet freed, for leak checks in tests. */
KEP_EXPORT int32_t KEP_CALL KrnHeapBlocksAlive(void);

/* ---- Global memory handles --------------------------------------------- */

typedef struct KrnGlobal *KrnGlobalHandle;

enum { KRN_GMEM_ZEROINIT = 0x40 };

/* A movable block of `bytes` bytes, or null.  KRN_GMEM_ZEROINIT clears it. */
KEP_EXPORT KrnGlobalHandle KEP_CALL KrnGlobalAlloc(int32_t flags, size_t bytes);
/* The block's address, or null for a null handle or when a lock fault fires.
 * Every successful lock must be matched by one unlock. */
KEP_EXPORT void *KEP_CALL KrnGlobalLock(KrnGlobalHandle handle);
/* Releases one lock; returns the locks still held. */
KEP_EXPORT int32_t KEP_CALL KrnGlobalUnlock(KrnGlobalHandle handle);
/* The block's size in bytes (0 for a null handle). */
KEP_EXPORT size_t KEP_CALL KrnGlobalSize(KrnGlobalHandle handle);
/* Locks currently held on the block. */
KEP_EXPORT int32_t KEP_CALL KrnGlobalLockCount(KrnGlobalHandle handle);
/* Frees the block; null is ignored. */
KEP_EXPORT void KEP_CALL KrnGlobalFree(KrnGlobalHandle handle);

/* ---- Files and strings ------------------------------------------------- */

/* Removes a file; nonzero on success. */
KEP_EXPORT int32_t KEP_CALL KrnDeleteFile(const char *path);
/* Renames `from` to `to`, replacing `to` in one step; nonzero on success. */
KEP_EXPORT int32_t KEP_CALL KrnMoveFile(const char *from, const char *to);
/* Case-sensitive comparison: <0, 0 or >0.  A null string sorts first. */
KEP_EXPORT int32_t KEP_CALL KrnStrCmp(const char *a, const char *b);

/* ---- Worker threads ----------------------------------------------------- */

/* How many threads an operation may use inside one call, the calling thread
 * among them.  The default is KEP_THREADS when it is set to a positive count
 * (read once, at the first use), else one per processor.  1 keeps every call
 * on its caller's thread.  count <= 0 sets one per processor; counts are
 * capped at 256.  Returns the previous setting.  Process-wide. */
KEP_EXPORT int32_t KEP_CALL KrnSetWorkers(int32_t count);
/* The current setting (always at least 1). */
KEP_EXPORT int32_t KEP_CALL KrnWorkers(void);
/* The processors this process may run on (at least 1). */
KEP_EXPORT int32_t KEP_CALL KrnProcessors(void);

typedef void(KEP_CALL *KrnTask)(void *context, int32_t task);

/* Runs work(context, task) once for every task from 0 to tasks - 1 and
 * returns when all have returned.  They run on up to `threads` threads
 * (<= 0: KrnWorkers(); never more than KrnWorkers()), the caller's among
 * them, each task on one thread, in no set order across threads.  The pool
 * is started at the first call that uses it and kept; calls from several
 * threads share it, each getting the pool threads that are free; a call made
 * from a task runs its tasks in order on the calling thread.  Allocates
 * nothing per call once the pool holds enough threads. */
KEP_EXPORT void KEP_CALL KrnRunTasks(int32_t tasks, int32_t threads, KrnTask work, void *context);

/* ---- Fault injection --------------------------------------------------- */

enum {
    KRN_FAULT_HEAP = 0,         /* KrnHeapAlloc returns null                 */
    KRN_FAULT_IMAGE_CREATE = 1, /* ImgCreate refuses with its no-memory code */
    KRN_FAULT_ACCESS = 2,       /* ImgOpen returns null                      */
    KRN_FAULT_LINE = 3,         /* ImgLine returns null                      */
    KRN_FAULT_MEMBLOCK = 4,     /* ImgMemAlloc returns null                  */
    KRN_FAULT_GLOBAL_LOCK = 5,  /* KrnGlobalLock returns null                */
    KRN_FAULT_KINDS = 6
};

/* Nonzero while any fault is armed; the family libraries read it before
 * they count an event, so an unarmed process pays one load per call. */
#if defined(_WIN32) && defined(KEPKRN_BUILD)
#define KEPKRN_DATA __declspec(dllexport)
#elif defined(_WIN32)
#define KEPKRN_DATA __declspec(dllimport)
#else
#define KEPKRN_DATA KEP_EXPORT
#endif
KEPKRN_DATA extern volatile int32_t KrnFaultActive;

/* The nth event of `kind` from now fails (1 = the next one); 0 disarms. */
KEP_EXPORT void KEP_CALL KrnFaultArm(int32_t kind, int32_t nth);
/* Every ImgLine call for line number `line` fails (on any image or access)
 * until KrnFaultReset; -1 disarms. */
KEP_EXPORT void KEP_CALL KrnFaultArmLineNumber(int32_t line);
/* Disarms everything and clears the counters. */
KEP_EXPORT void KEP_CALL KrnFaultReset(void);
/* Events of `kind` counted since the last reset (counted only while some
 * fault is armed). */
KEP_EXPORT int32_t KEP_CALL KrnFaultEvents(int32_t kind);
/* Nonzero when an armed fault of `kind` has fired since the last reset. */
KEP_EXPORT int32_t KEP_CALL KrnFaultFired(int32_t kind);

/* For the family libraries: counts one event of `kind` and says whether it
 * must fail.  `line` is the line number for KRN_FAULT_LINE, else ignored. */
KEP_EXPORT int32_t KEP_CALL KrnFaultCheck(int32_t kind, int32_t line);

#ifdef __cplusplus
}
#endif

#endif /* KEPKRN_H */
