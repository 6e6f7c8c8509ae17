// Runs a fuzz target's entry point once over each file it is given and every file of the
// folders it is given, as libFuzzer takes them, so that what fuzzing found stays fixed in an
// ordinary build.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files an argument names, sorted; false with the reason printed where it names none.
bool inputsOf(const fs::path& argument, std::vector<fs::path>& files)
{
    std::error_code error;
    if (fs::is_regular_file(argument, error)) {
        files.push_back(argument);
        return true;
    }
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(argument, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) {
            found.push_back(it->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "%s: %s\n", argument.c_str(), error.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

// The bytes of `file`, or false with the system's reason printed.
bool readAll(const fs::path& file, std::string& bytes)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    char block[1 << 16];
    for (ssize_t got = 1; error == 0 && got != 0;) {
        got = ::read(fd, block, sizeof block);
        if (got > 0) {
            bytes.append(block, static_cast<size_t>(got));
        } else if (got < 0 && errno != EINTR) {
            error = errno;
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (error != 0) {
        std::fprintf(stderr, "%s: could not be read: %s\n", file.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

bool replay(const fs::path& file)
{
    std::string bytes;
    if (!readAll(file, bytes)) {
        return false;
    }
    std::printf("%s\n", file.c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> files;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        ok = inputsOf(argv[i], files) && ok;
    }
    size_t inputs = 0;
    for (const auto& file : files) {
        if (!replay(file)) {
            ok = false;
            continue;
        }
        ++inputs;
    }
    std::printf("%zu inputs replayed\n", inputs);
    return ok && inputs > 0 ? 0 : 1;
}
