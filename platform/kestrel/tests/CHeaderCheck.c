/* Compiled as C11: the public headers must stay valid C. */
#include <stddef.h>

#include "kestrel/kestrel.h"
#include "kestrel/kestrel_testing.h"

/* Distinct handle kinds must not convert into each other without a cast in C either. */
static void KindsStayApart(KESTREL_NODE node, KESTREL_INTEGER_NODE integer)
{
    (void)node;
    (void)integer;
}

static void OnLost(const char* id, size_t size, void* context)
{
    (void)id;
    (void)size;
    (void)context;
}

/* Asks whether the library is initialised through C alone: 1 or 0, or -1 on failure. */
int kestrel_c_is_initialized(void)
{
    KESTREL_FLAG flag = KESTREL_FLAG_FALSE;
    KESTREL_LOST_CALLBACK callback = OnLost;
    KESTREL_CALLBACK_HANDLE none = KESTREL_CALLBACK_HANDLE_NONE;
    uint64_t infinite = KESTREL_INFINITE;
    (void)callback;
    (void)none;
    (void)infinite;
    KindsStayApart(NULL, NULL);
    if (KESTREL_Library_IsInitialized(&flag) != KESTREL_RETURN_CODE_SUCCESS) {
        return -1;
    }
    return flag > 0 ? 1 : 0;
}
