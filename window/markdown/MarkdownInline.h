#pragma once

#include <QString>
#include <QUrl>

namespace MarkdownInline {

// Qt rich text for the text of one block: emphasis, strong emphasis, code spans and links, nothing else. Block
// syntax, raw HTML and reference definitions stay literal; images show their description and are never loaded;
// whitespace is kept. Only links isOpenableLink accepts become anchors. When the inline parser reports an error
// the text comes back plain, exactly as written.
QString inlineText(const QString& text);

// The same text with no inline syntax interpreted, in the same rich-text form.
QString plainText(const QString& text);

// SKILL.md files come from anywhere, so only web and mail addresses are handed to the desktop.
bool isOpenableLink(const QUrl& url);

// Opens the address in the browser or mail program when isOpenableLink accepts it; returns whether it did.
bool openLink(const QString& address);

} // namespace MarkdownInline
