// The smoke mode every benchmark program has: "--smoke" runs a few iterations and checks
// the benchmark's own invariants, never a time, so that the test suite notices a broken
// benchmark. A failed check names itself on stderr and makes the program exit with 1.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

namespace lumeyard_bench {

// Removes "--smoke" from the arguments; true when it was there.
inline bool TakeSmokeFlag(int& argc, char** argv)
{
    bool found = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            found = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return found;
}

// Collects failed invariants of one run.
class Checks {
public:
    bool Expect(bool holds, const std::string& what)
    {
        if (!holds) {
            std::fprintf(stderr, "benchmark invariant failed: %s\n", what.c_str());
            ++failures_;
        }
        return holds;
    }
    int Failures() const { return failures_; }
    int ExitCode() const { return failures_ == 0 ? 0 : 1; }

private:
    int failures_ = 0;
};

}  // namespace lumeyard_bench
