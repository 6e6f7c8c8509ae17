/* Test control of the camera SDK library: injected failures, scripted answers of the
 * last-error query and call counts per function. Exported by the same library as
 * kestrel.h, for tests only; nothing here is part of the SDK's interface.
 *
 * Functions are named by their exported name ("KESTREL_Library_IsInitialized").
 * All state is process-wide and may be changed from any thread.
 */
#ifndef KESTREL_KESTREL_TESTING_H
#define KESTREL_KESTREL_TESTING_H

#include <stddef.h>
#include <stdint.h>

#include "kestrel/kestrel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Clears every call count, armed failure, scripted answer and recorded query. The
 * library's initialised state and the threads' last errors stay as they are. */
KESTREL_C_ABI_PREFIX void kestrel_testing_reset(void);

/* The next call of the named function, on any thread, returns code (not 0) and sets the
 * calling thread's last error to code and text, without doing anything else. For
 * KESTREL_Library_GetLastError the last error is left untouched. Returns 0, or -1 for a
 * null or foreign name or a code of 0. */
KESTREL_C_ABI_PREFIX int32_t kestrel_testing_fail_once(const char* function, KESTREL_RETURN_CODE code,
                                                       const char* text);

/* Calls of the named function since the last reset, failed ones included. */
KESTREL_C_ABI_PREFIX uint64_t kestrel_testing_call_count(const char* function);

/* One answer of KESTREL_Library_GetLastError, taken in place of the real last error.
 * Answers are used in the order scripted, one per query, on any thread. */
typedef struct kestrel_testing_last_error_answer {
    /* Returned by the query. Not 0: the query fails and writes nothing. */
    KESTREL_RETURN_CODE result;
    /* Written to *code. */
    int32_t code;
    /* Written to *size, on the size query and on the text query alike. */
    size_t size;
    /* Copied into the caller's buffer when one is given: the first byte_count bytes, and
     * never more than the caller's *size. May hold NULs anywhere, or none. */
    const char* bytes;
    size_t byte_count;
} kestrel_testing_last_error_answer;

/* Appends an answer (the bytes are copied). Returns 0, or -1 for a null answer or null
 * bytes with a byte_count. */
KESTREL_C_ABI_PREFIX int32_t kestrel_testing_script_last_error(const kestrel_testing_last_error_answer* answer);

/* What one call of KESTREL_Library_GetLastError was given. */
typedef struct kestrel_testing_last_error_query {
    KESTREL_FLAG text_was_null;
    /* *size as passed in; 0 when size was null. */
    size_t size_in;
} kestrel_testing_last_error_query;

/* Queries recorded since the last reset (the first 4096 are kept). */
KESTREL_C_ABI_PREFIX uint64_t kestrel_testing_last_error_query_count(void);
/* Returns 0, or -1 for an index beyond the recorded queries or a null query. */
KESTREL_C_ABI_PREFIX int32_t kestrel_testing_last_error_query_at(uint64_t index,
                                                                 kestrel_testing_last_error_query* query);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_KESTREL_TESTING_H */
