#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Device-supplied facts about a description file are outside input: these keep them from
// choosing the folder a file lands in or the amount of memory an export takes.
namespace descriptionfile {

constexpr std::uint64_t kMaxSize = 64ull * 1024 * 1024;

// The last path component of a device-supplied name; "description" when nothing usable is left.
std::string safeFileName(const std::string& deviceName);

// Throws std::runtime_error before anything is read when the reported size exceeds kMaxSize.
void checkSize(std::uint64_t size);

// Writes all bytes to path; on any failure std::runtime_error is raised with the reason and an
// existing file of that name stays as it was.
void write(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace descriptionfile
