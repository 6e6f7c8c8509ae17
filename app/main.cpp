#include <cstdio>
#include <exception>

#include "shell/StartUp.h"

int main(int argc, char** argv)
{
    // What start-up could not show (the SDK failing before the application exists) still
    // ends the process with a code, not with a terminate.
    try {
        return runLumeyard(argc, argv, defaultStartUpHooks());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Lumeyard could not start: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Lumeyard could not start.\n");
    }
    return 2;
}
