// Start and end of the camera SDK. Initialize comes before any other call; Close runs
// once at the very end, after every SDK object of the program is gone.
#pragma once

namespace kestrel {

class Library {
public:
    static void Initialize();
    static bool IsInitialized();
    // Closes the library and, once it reports itself closed, forgets every producer
    // library, system, interface and device descriptor. Never throws: a failure ends the
    // close quietly and forgets nothing.
    static void Close() noexcept;
};

}  // namespace kestrel
