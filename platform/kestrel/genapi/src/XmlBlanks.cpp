/*
 * Copies an XML text in one pass from front to back and leaves out blank runs between tags. The
 * loop alternates between text runs and markup: KindAt classifies what follows a '<', TagEnd or
 * OtherEnd finds where it ends, and the markup on both sides of a text run decides whether the run
 * goes. Text to keep is not copied at once but gathers until a run is dropped, so a text without
 * such runs is copied in one piece.
 */
#include "XmlBlanks.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrel_genapi {
namespace {

enum class Markup { None, StartTag, EndTag, EmptyTag, Other };

// Empty text counts as blank too.
bool IsBlank(std::string_view text)
{
    for (const char c : text) {
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
            return false;
    }
    return true;
}

// What the markup starting at `at` (a '<') is.
Markup KindAt(std::string_view xml, size_t at)
{
    // A '<' as the last character has no next one to look at.
    if (at + 1 >= xml.size())
        return Markup::Other;
    const char next = xml[at + 1];
    if (next == '/')
        return Markup::EndTag;
    if (next == '!' || next == '?')
        return Markup::Other;
    // Empty-element tags come out as StartTag as well; the caller tells them apart once it knows
    // the end.
    return Markup::StartTag;
}

// One past the '>' that ends the tag starting at `at`, skipping quoted attribute values,
// which may hold '>'; npos when the tag does not end. memchr keeps the scan near copying speed.
size_t TagEnd(std::string_view xml, size_t at)
{
    const char* const begin = xml.data();
    const char* const last = begin + xml.size();
    const char* from = begin + at + 1;
    // In <a b="x>y"> the first '>' has a quote before it, so the search resumes behind the closing
    // quote and finds the real end.
    while (from < last) {
        const auto size = static_cast<size_t>(last - from);
        const auto* gt = static_cast<const char*>(std::memchr(from, '>', size));
        if (gt == nullptr)
            return std::string_view::npos;
        const auto* dq = static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(gt - from)));
        const auto* sq = static_cast<const char*>(std::memchr(from, '\'', static_cast<size_t>(gt - from)));
        // The earlier quote opens the value; the other sort inside it, as in "it's", is plain
        // text.
        const char* quote = dq != nullptr && (sq == nullptr || dq < sq) ? dq : sq;
        if (quote == nullptr)
            return static_cast<size_t>(gt - begin) + 1;
        const auto* closing =
            static_cast<const char*>(std::memchr(quote + 1, *quote, static_cast<size_t>(last - quote - 1)));
        if (closing == nullptr)
            return std::string_view::npos;
        from = closing + 1;
    }
    return std::string_view::npos;
}

// One past the end of a comment, CDATA section or processing instruction starting at `at`;
// npos when it does not end.
size_t OtherEnd(std::string_view xml, size_t at)
{
    for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                      {"<![CDATA[", "]]>"},
                                      {"<?", "?>"}}) {
        if (xml.compare(at, open.size(), open) == 0) {
            // Searching behind the opening keeps "<!-->" from passing as a whole comment.
            const size_t end = xml.find(close, at + open.size());
            return end == std::string_view::npos ? end : end + close.size();
        }
    }
    return TagEnd(xml, at);
}

bool KeepsItsBlanks(std::string_view xml)
{
    // ASCII text in UTF-16 has a zero among its first two bytes, and its byte order marks start
    // with 0xFE or 0xFF. The cast matters where char is signed.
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
    size_t copied = 0;  // xml before this is in out or dropped
    Markup previous = Markup::None;
    size_t at = 0;
    while (at < xml.size()) {
        if (xml[at] != '<') {
            const size_t next = std::min(xml.find('<', at), xml.size());
            const Markup following = next < xml.size() ? KindAt(xml, next) : Markup::None;
            // Text before the first tag stays, while blanks after the last tag go, since None is
            // accepted only as what follows.
            const bool betweenTags = previous != Markup::None && previous != Markup::Other && following != Markup::Other;
            // <a> </a> keeps its blank, which may be the value; <a> <b/> loses it.
            const bool elementContent = previous == Markup::StartTag && following == Markup::EndTag;
            if (betweenTags && !elementContent && IsBlank(xml.substr(at, next - at))) {
                // For "<a> <b/></a>" this appends "<a>" and moves copied to 4; the final append
                // adds the rest.
                out.append(xml, copied, at - copied);
                copied = next;
            }
            at = next;
            continue;
        }
        const Markup kind = KindAt(xml, at);
        const size_t end = kind == Markup::Other ? OtherEnd(xml, at) : TagEnd(xml, at);
        if (end == std::string_view::npos)
            break;
        // The character before '>' tells <b/> from <b>. Without this the blank in "<b/> </a>"
        // would pass for element content and stay.
        previous = kind == Markup::StartTag && xml[end - 2] == '/' ? Markup::EmptyTag : kind;
        at = end;
    }
    out.append(xml, copied, std::string_view::npos);
    return out;
}

}  // namespace kestrel_genapi
