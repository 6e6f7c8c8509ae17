#include "XmlBlanks.h"

#include <algorithm>
#include <utility>

namespace kestrel_genapi {
namespace {

enum class Markup { None, StartTag, EndTag, EmptyTag, Other };

bool IsBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// What the markup starting at `at` (a '<') is.
Markup KindAt(std::string_view xml, size_t at)
{
    if (at + 1 >= xml.size())
        return Markup::Other;
    const char next = xml[at + 1];
    if (next == '/')
        return Markup::EndTag;
    if (next == '!' || next == '?')
        return Markup::Other;
    return Markup::StartTag;
}

// One past the '>' that ends the tag starting at `at`, skipping quoted attribute values,
// which may hold '>'; npos when the tag does not end.
size_t TagEnd(std::string_view xml, size_t at)
{
    char quote = 0;
    for (size_t i = at + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// One past the end of the markup starting at `at`; npos when it does not end.
size_t MarkupEnd(std::string_view xml, size_t at)
{
    for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                      {"<![CDATA[", "]]>"},
                                      {"<?", "?>"}}) {
        if (xml.compare(at, open.size(), open) == 0) {
            const size_t end = xml.find(close, at + open.size());
            return end == std::string_view::npos ? end : end + close.size();
        }
    }
    return TagEnd(xml, at);
}

bool KeepsItsBlanks(std::string_view xml)
{
    const bool wide = xml.size() >= 2 && (xml[0] == '\0' || xml[1] == '\0' || static_cast<unsigned char>(xml[0]) >= 0xFE);
    return wide || xml.find("<!DOCTYPE") != std::string_view::npos || xml.find("xml:space") != std::string_view::npos;
}

}  // namespace

std::string WithoutBlanksBetweenElements(std::string_view xml)
{
    if (KeepsItsBlanks(xml))
        return std::string(xml);
    std::string out;
    out.reserve(xml.size());
    Markup previous = Markup::None;
    size_t at = 0;
    while (at < xml.size()) {
        if (xml[at] != '<') {
            const size_t next = std::min(xml.find('<', at), xml.size());
            const std::string_view text = xml.substr(at, next - at);
            const Markup following = next < xml.size() ? KindAt(xml, next) : Markup::None;
            const bool betweenTags = (previous == Markup::StartTag || previous == Markup::EndTag ||
                                      previous == Markup::EmptyTag) &&
                                     following != Markup::Other;
            const bool elementContent = previous == Markup::StartTag && following == Markup::EndTag;
            if (!IsBlank(text) || !betweenTags || elementContent)
                out.append(text);
            at = next;
            continue;
        }
        const size_t end = MarkupEnd(xml, at);
        if (end == std::string_view::npos) {
            out.append(xml.substr(at));
            break;
        }
        previous = KindAt(xml, at);
        if (previous == Markup::StartTag && xml[end - 2] == '/')
            previous = Markup::EmptyTag;
        out.append(xml.substr(at, end - at));
        at = end;
    }
    return out;
}

}  // namespace kestrel_genapi
