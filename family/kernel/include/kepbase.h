/*
 * kepbase.h - definitions shared by the imaging family's libraries.
 *
 * The calling convention, the export marker and the progress record that
 * every library of the family understands.  Applications normally get this
 * header through kepxfm.h.
 */
#ifndef KEPBASE_H
#define KEPBASE_H

#include <stdint.h>

/* The standard convention of system libraries on 32-bit Windows (the callee
 * removes its arguments); the platform's own convention everywhere else. */
#ifndef KEP_CALL
#if defined(_WIN32) && !defined(_WIN64)
#define KEP_CALL __stdcall
#else
#define KEP_CALL
#endif
#endif

/* Marks a function that a family library exports.  Windows builds name their
 * exports in module-definition files instead. */
#ifndef KEP_EXPORT
#if defined(_WIN32)
#define KEP_EXPORT
#else
#define KEP_EXPORT __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Progress report kinds, the first argument of a progress callback. */
enum {
    KEP_PROGRESS_START = 0, /* (0, 0, userValue): the destination is ready  */
    KEP_PROGRESS_END = 1,   /* (0, 0, 0): always sent after a start call    */
    KEP_PROGRESS_RANGE = 2, /* (0, last step index, 0): right after start   */
    KEP_PROGRESS_STEP = 4   /* (step, 0, 0): before each unit of work       */
};

/* A progress callback: (kind, first value, second value, third value).  The
 * result of a step call can stop the operation: geometry operations and
 * loading stop on exactly 1, saving on any nonzero value. */
typedef int32_t(KEP_CALL *ProgressCallback)(int32_t kind, int32_t first, int32_t second, int32_t third);

/* Supplied by the caller of a long operation; may be null, and so may its
 * callback.  The record is read only during the call. */
typedef struct ProgressInfo {
    ProgressCallback callback;
    int32_t userValue; /* handed back untouched in the start call */
} ProgressInfo;

#ifdef __cplusplus
}
#endif

#endif /* KEPBASE_H */
