// Texts from outside the program (a camera's names, descriptions and values, the journal's
// lines) where the toolkit reads markup. A tool tip, an item's tool-tip role and a label in the
// automatic format are taken for rich text whenever their first line holds something like a
// tag, and rich text loads every image it names, from any path: a pipe's blocks the window.
#pragma once

#include <QString>

namespace plaintext {

// The text as markup that shows it as written, its line breaks and spaces kept; an empty text
// stays empty, so that no tip shows.
inline QString toolTip(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace plaintext
