/*
 * Keeps one error record per thread, so Fail on one thread leaves the code and text that another
 * thread reads untouched.
 */
#include "LastError.h"

namespace kestrel::lib {

LastError& ThreadLastError() noexcept
{
    thread_local LastError last;
    return last;
}

KESTREL_RETURN_CODE Fail(KESTREL_RETURN_CODE code, std::string_view text, std::string_view more,
                         std::string_view rest) noexcept
{
    LastError& last = ThreadLastError();
    last.code = code;
    try {
        last.text.assign(text);
        last.text.append(more);
        last.text.append(rest);
    } catch (...) {
        // Drops a half-built message; the code set above stays.
        last.text.clear();
    }
    return code;
}

}  // namespace kestrel::lib
