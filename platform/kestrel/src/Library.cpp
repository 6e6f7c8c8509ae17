// Library lifetime and the last-error query.
#include <cstring>

#include "CallSite.h"
#include "LastError.h"
#include "LibraryState.h"
#include "Output.h"
#include "TestControl.h"
#include "kestrel/kestrel.h"

using kestrel::lib::CallSite;
using kestrel::lib::Need;

extern "C" {

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_InitializeLibrary(void)
{
    static auto& site = CallSite::Get(__func__);
    return site.Run(Need::Nothing, []() -> KESTREL_RETURN_CODE {
        kestrel::lib::MarkInitialized();
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Library_Close(void)
{
    static auto& site = CallSite::Get(__func__);
    // Closing a closed library succeeds: the program's exit guard treats a failed close as
    // fatal, and a second close has nothing left to do.
    return site.Run(Need::Nothing, []() -> KESTREL_RETURN_CODE {
        kestrel::lib::Shutdown();
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Library_IsInitialized(KESTREL_FLAG* initialized)
{
    static auto& site = CallSite::Get(__func__);
    return site.Run(Need::Nothing, [&]() -> KESTREL_RETURN_CODE {
        if (auto code = kestrel::lib::RequirePointer(initialized, "initialized")) {
            return code;
        }
        *initialized = kestrel::lib::IsInitialized() ? KESTREL_FLAG_TRUE : KESTREL_FLAG_FALSE;
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

// Never sets the last error, not even when it fails: it would overwrite the error that
// the caller is asking for.
KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_Library_GetLastError(int32_t* code, char* text, size_t* size)
{
    static auto& site = CallSite::Get(__func__);
    KESTREL_RETURN_CODE fault = KESTREL_RETURN_CODE_SUCCESS;
    if (site.EnterAndTakeFault(fault, false)) {
        return fault;
    }
    if (auto scripted = kestrel::lib::testing::AnswerLastErrorQuery(code, text, size)) {
        return *scripted;
    }
    if (code == nullptr || size == nullptr) {
        return KESTREL_RETURN_CODE_INVALID_ARGUMENT;
    }
    const kestrel::lib::LastError& last = kestrel::lib::ThreadLastError();
    const KESTREL_RETURN_CODE copied = kestrel::lib::CopyStringOut(last.text, text, size);
    if (copied == KESTREL_RETURN_CODE_SUCCESS) {
        *code = last.code;
    }
    return copied;
}

}  // extern "C"
