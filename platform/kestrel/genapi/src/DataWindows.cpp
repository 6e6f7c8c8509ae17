#include "DataWindows.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kestrel_genapi {
namespace {

// Far above any register map a camera has; one 4 GiB window per port.
constexpr uint64_t kWindowBase = 0x7FF0000000000000ull;  // ArvGc reads addresses as int64
constexpr uint64_t kWindowSize = uint64_t{1} << 32;

std::string Trimmed(std::string text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The Name attribute of the start tag text.
std::string NameOf(const std::string& tag)
{
    for (const char* quote : {"Name=\"", "Name='"}) {
        size_t at = tag.find(quote);
        while (at != std::string::npos && at > 0 && std::isalnum(static_cast<unsigned char>(tag[at - 1])))
            at = tag.find(quote, at + 1);  // not "NameSpace" and the like: those end differently anyway
        if (at == std::string::npos)
            continue;
        const size_t begin = at + std::strlen(quote);
        const size_t end = tag.find(quote[std::strlen(quote) - 1], begin);
        if (end != std::string::npos)
            return tag.substr(begin, end - begin);
    }
    return {};
}

}  // namespace

std::string RewriteDataPorts(const std::string& xml, std::vector<DataWindow>& windows)
{
    std::string out = xml;
    size_t at = 0;
    while ((at = out.find("<Port", at)) != std::string::npos) {
        const char next = at + 5 < out.size() ? out[at + 5] : '\0';
        const size_t tagEnd = out.find('>', at);
        if (!std::isspace(static_cast<unsigned char>(next)) || tagEnd == std::string::npos || out[tagEnd - 1] == '/') {
            at += 5;
            continue;
        }
        const size_t close = out.find("</Port>", tagEnd);
        if (close == std::string::npos)
            break;
        const std::string name = NameOf(out.substr(at, tagEnd - at));
        bool found = false;
        for (const char* kind : {"ChunkID", "EventID"}) {
            const std::string open = std::string("<") + kind + ">";
            const std::string end = std::string("</") + kind + ">";
            // Only the port's own body: a search to the document's end per port costs a pass each.
            const std::string_view body(out.data() + tagEnd, close - tagEnd);
            const size_t inBody = body.find(open);
            if (inBody == std::string_view::npos)
                continue;
            const size_t begin = tagEnd + inBody;
            const size_t finishInBody = body.find(end, inBody);
            if (finishInBody == std::string_view::npos)
                continue;
            const size_t finish = tagEnd + finishInBody;
            const std::string text = Trimmed(out.substr(begin + open.size(), finish - begin - open.size()));
            char* stop = nullptr;
            const uint64_t id = std::strtoull(text.c_str(), &stop, 16);
            if (name.empty() || text.empty() || *stop != '\0')
                continue;
            DataWindow window;
            window.port = name;
            window.event = kind[0] == 'E';
            window.id = id;
            window.base = kWindowBase + windows.size() * kWindowSize;
            windows.push_back(std::move(window));
            out.erase(begin, finish + end.size() - begin);
            found = true;
            break;
        }
        at = found ? at + 5 : close;
    }
    if (windows.empty())
        return out;
    // Every register on a window port: its address gets the window's base added. Written in
    // one pass: an insertion into the whole text per register would move it every time.
    const std::string open = "<pPort>";
    const std::string close = "</pPort>";
    std::string rewritten;
    rewritten.reserve(out.size());
    size_t copied = 0;
    for (size_t pos = out.find(open); pos != std::string::npos; pos = out.find(open, pos + 1)) {
        const size_t end = out.find(close, pos);
        if (end == std::string::npos)
            break;
        const std::string name = Trimmed(out.substr(pos + open.size(), end - pos - open.size()));
        for (const DataWindow& window : windows) {
            if (window.port != name)
                continue;
            char address[64];
            std::snprintf(address, sizeof address, "<Address>0x%llX</Address>",
                          static_cast<unsigned long long>(window.base));
            rewritten.append(out, copied, end + close.size() - copied);
            rewritten += address;
            copied = end + close.size();
            break;
        }
    }
    rewritten.append(out, copied, std::string::npos);
    return rewritten;
}

bool DataWindow::Contains(uint64_t address, uint64_t size) const
{
    return address >= base && address - base < kWindowSize && size <= kWindowSize - (address - base);
}

// Addresses from the first window on are ours: one past a window is no device register.
bool WindowedPort::Read(uint64_t address, void* data, size_t size)
{
    toInner_ = address < kWindowBase;
    if (toInner_)
        return inner_->Read(address, data, size);
    for (const DataWindow& window : windows) {
        if (!window.Contains(address, size))
            continue;
        const uint64_t offset = address - window.base;
        if (!window.data || offset > window.data->size() || size > window.data->size() - offset)
            return false;
        std::memcpy(data, window.data->data() + offset, size);
        return true;
    }
    return false;
}

bool WindowedPort::Write(uint64_t address, const void* data, size_t size)
{
    // Chunk and event values are the camera's, not ours to change.
    toInner_ = address < kWindowBase;
    if (!toInner_)
        return false;
    return inner_->Write(address, data, size);
}

}  // namespace kestrel_genapi
