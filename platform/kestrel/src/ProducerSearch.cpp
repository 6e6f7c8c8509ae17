// The producer search: the ".cti" files of GENICAM_GENTL64_PATH, then our own simulation
// producer beside this library or in its install location.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CallSite.h"
#include "Output.h"
#include "kestrel/kestrel.h"

using kestrel::lib::CallSite;
using kestrel::lib::Need;

namespace {

constexpr const char* kOwnProducer = "lumeyard-sim.cti";

struct SearchResult {
    std::mutex mutex;
    std::vector<std::string> paths;
};

SearchResult& Result()
{
    static auto* result = new SearchResult;
    return *result;
}

bool IsFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string CanonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string Directory(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Device and inode: a hard link, a symbolic link and a repeated folder all name one file.
std::string FileIdentity(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return CanonicalPath(path);
    }
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// A folder of the search path that cannot be read is named once per process with the reason;
// one that does not exist is no fault of the user's setup worth a word.
void ReportUnreadable(const std::string& directory, int error)
{
    static auto* mutex = new std::mutex;
    static auto* reported = new std::set<std::string>;
    if (error == ENOENT) {
        return;
    }
    const std::lock_guard<std::mutex> lock(*mutex);
    if (reported->insert(directory).second) {
        std::fprintf(stderr, "GENICAM_GENTL64_PATH: the folder '%s' cannot be read: %s\n", directory.c_str(),
                     std::strerror(error));
        std::fflush(stderr);
    }
}

bool EndsWithCti(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".cti") == 0;
}

// The producer files of one directory, sorted by name; a missing directory has none.
std::vector<std::string> ProducersIn(const std::string& directory)
{
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        ReportUnreadable(directory, errno);
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (EndsWithCti(name) && IsFile(directory + "/" + name)) {
            names.push_back(name);
        }
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (std::string& name : names) {
        name = directory + "/" + name;
    }
    return names;
}

std::vector<std::string> EnvironmentDirectories()
{
    std::vector<std::string> directories;
    const char* variable = std::getenv("GENICAM_GENTL64_PATH");
    if (variable == nullptr) {
        return directories;
    }
    const std::string value = variable;
    size_t start = 0;
    while (start <= value.size()) {
        const size_t end = std::min(value.find(':', start), value.size());
        std::string directory = value.substr(start, end - start);
        while (directory.size() > 1 && directory.back() == '/') {
            directory.pop_back();
        }
        if (!directory.empty()) {
            directories.push_back(directory);
        }
        start = end + 1;
    }
    return directories;
}

// Beside this library in the build tree, or under ../lib/lumeyard/ of an installation.
std::string OwnProducer()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KESTREL_CTIPaths_Update), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    const std::string directory = Directory(CanonicalPath(info.dli_fname));
    for (const std::string& candidate :
         {directory + "/" + kOwnProducer, directory + "/../lib/lumeyard/" + kOwnProducer}) {
        if (IsFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

extern "C" {

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CTIPaths_Update(void)
{
    static auto& site = CallSite::Get(__func__);
    return site.Run(Need::Initialized, []() -> KESTREL_RETURN_CODE {
        std::vector<std::string> candidates;
        for (const std::string& directory : EnvironmentDirectories()) {
            for (std::string& path : ProducersIn(directory)) {
                candidates.push_back(std::move(path));
            }
        }
        if (std::string own = OwnProducer(); !own.empty()) {
            candidates.push_back(std::move(own));
        }
        // The same file reached twice (a repeated directory, a link) is loaded once, under
        // the path by which it was first found.
        std::vector<std::string> paths;
        std::set<std::string> seen;
        for (std::string& path : candidates) {
            if (seen.insert(FileIdentity(path)).second) {
                paths.push_back(std::move(path));
            }
        }
        SearchResult& result = Result();
        std::lock_guard<std::mutex> lock(result.mutex);
        result.paths.swap(paths);
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CTIPaths_GetNumPaths(uint64_t* count)
{
    static auto& site = CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        if (auto code = kestrel::lib::RequirePointer(count, "count")) {
            return code;
        }
        SearchResult& result = Result();
        std::lock_guard<std::mutex> lock(result.mutex);
        *count = result.paths.size();
        return KESTREL_RETURN_CODE_SUCCESS;
    });
}

KESTREL_C_ABI_PREFIX KESTREL_RETURN_CODE KESTREL_CTIPaths_GetPath(uint64_t index, char* text, size_t* size)
{
    static auto& site = CallSite::Get(__func__);
    return site.Run(Need::Initialized, [&]() -> KESTREL_RETURN_CODE {
        SearchResult& result = Result();
        std::lock_guard<std::mutex> lock(result.mutex);
        if (index >= result.paths.size()) {
            return kestrel::lib::Fail(KESTREL_RETURN_CODE_OUT_OF_RANGE,
                                      "There are " + std::to_string(result.paths.size()) + " producer paths; ",
                                      "there is no path " + std::to_string(index) + ".");
        }
        return kestrel::lib::WriteString(result.paths[index], text, size);
    });
}

}  // extern "C"
