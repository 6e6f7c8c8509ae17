#pragma once

// The corpus of foreign description files lives outside the repository (beside it, where the
// project's checkout has it). A clone on its own skips the tests that read it, naming the folder
// and how to point them elsewhere; CI sets LUMEYARD_REQUIRE_GENICAM_CORPUS so a missing corpus
// fails there instead of passing unnoticed.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace genicam_corpus {

inline constexpr const char* kFolderVariable = "LUMEYARD_GENICAM_CORPUS";
// What a program other than a test (a benchmark's smoke run) returns for ctest's "skipped".
inline constexpr int kSkipExitCode = 77;

inline std::string Folder()
{
    const char* chosen = std::getenv(kFolderVariable);
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : std::string(GENICAM_CORPUS);
}

// Why the corpus cannot be read, or nothing when it can.
inline std::optional<std::string> Absent()
{
    const std::string folder = Folder();
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return "GenICam description corpus not found at '" + folder + "'; set " + kFolderVariable +
           " to a folder of the corpus files to run these tests";
}

inline bool Required()
{
    const char* required = std::getenv("LUMEYARD_REQUIRE_GENICAM_CORPUS");
    return required != nullptr && *required != '\0' && std::string(required) != "0";
}

}  // namespace genicam_corpus

// Skips the running test when the corpus is absent (fails it where the corpus is required).
#define SKIP_WITHOUT_GENICAM_CORPUS()                          \
    do {                                                       \
        if (const auto absent_ = ::genicam_corpus::Absent()) { \
            if (::genicam_corpus::Required())                  \
                FAIL() << *absent_;                            \
            GTEST_SKIP() << *absent_;                          \
        }                                                      \
    } while (false)
