#include "window/markdown/MarkdownInline.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QStringList>
#include <QTextDocumentFragment>

#include <md4c.h>

namespace MarkdownInline {

namespace {

// The inline parser treats "\r" as a line end, after which block syntax would apply; a private-use character
// keeps it in place until the text is rendered.
constexpr char16_t carriageReturnStandIn = 0xE000;

// Prepended to every text so that nothing in it stands at the start of a line: headings, list markers, quotes,
// fences and reference definitions all need that position. A letter and a space leave emphasis rules unchanged
// for the first real character, which still follows whitespace.
constexpr char inlinePrefix[] = "x ";
constexpr int inlinePrefixLength = 2;

QString wrapped(const QString& html) {
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + html + QStringLiteral("</span>");
}

QString codeFontFamily() {
    QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    family.remove(u'\'');
    family.remove(u'"');
    return family;
}

QString restoredText(const MD_CHAR* text, MD_SIZE size) {
    QString result = QString::fromUtf8(text, qsizetype(size));
    result.replace(QChar(carriageReturnStandIn), QChar(u'\r'));
    return result;
}

// Entities are decoded the way Qt's rich text decodes them, so the checked address is the one a click yields.
QString decodedEntity(const QString& entity) {
    return QTextDocumentFragment::fromHtml(entity).toPlainText();
}

QString attributeText(const MD_ATTRIBUTE& attribute) {
    QString result;
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const MD_SIZE length = attribute.substr_offsets[i + 1] - begin;
        const QString piece = restoredText(attribute.text + begin, length);
        switch (attribute.substr_types[i]) {
        case MD_TEXT_ENTITY:
            result += decodedEntity(piece);
            break;
        case MD_TEXT_NULLCHAR:
            result += QChar(QChar::ReplacementCharacter);
            break;
        default:
            result += piece;
            break;
        }
    }
    return result;
}

struct Renderer {
    QString html;
    QStringList closingTags; // one per open span, innermost last
    int prefixLeft = inlinePrefixLength;
    QString codeFamily;
};

int enterBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}

int leaveBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}

int enterSpan(MD_SPANTYPE type, void* detail, void* userdata) {
    auto& renderer = *static_cast<Renderer*>(userdata);
    switch (type) {
    case MD_SPAN_EM:
        renderer.html += QStringLiteral("<i>");
        renderer.closingTags.append(QStringLiteral("</i>"));
        break;
    case MD_SPAN_STRONG:
        renderer.html += QStringLiteral("<b>");
        renderer.closingTags.append(QStringLiteral("</b>"));
        break;
    case MD_SPAN_CODE:
        renderer.html += QStringLiteral("<span style=\"font-family:'") + renderer.codeFamily + QStringLiteral("'\">");
        renderer.closingTags.append(QStringLiteral("</span>"));
        break;
    case MD_SPAN_A: {
        const QString address = attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
        if (isOpenableLink(QUrl(address))) {
            renderer.html += QStringLiteral("<a href=\"") + address.toHtmlEscaped() + QStringLiteral("\">");
            renderer.closingTags.append(QStringLiteral("</a>"));
        } else {
            renderer.closingTags.append(QString());
        }
        break;
    }
    default:
        // Images show only their description; nothing is ever loaded.
        renderer.closingTags.append(QString());
        break;
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE, void*, void* userdata) {
    auto& renderer = *static_cast<Renderer*>(userdata);
    if (!renderer.closingTags.isEmpty())
        renderer.html += renderer.closingTags.takeLast();
    return 0;
}

int addText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata) {
    auto& renderer = *static_cast<Renderer*>(userdata);
    if (type == MD_TEXT_NORMAL && renderer.prefixLeft > 0) {
        const int skipped = qMin(renderer.prefixLeft, int(size));
        renderer.prefixLeft -= skipped;
        text += skipped;
        size -= MD_SIZE(skipped);
    }
    switch (type) {
    case MD_TEXT_NULLCHAR:
        renderer.html += QChar(QChar::ReplacementCharacter);
        break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
        renderer.html += QStringLiteral("<br>");
        break;
    case MD_TEXT_ENTITY:
        renderer.html += decodedEntity(restoredText(text, size)).toHtmlEscaped();
        break;
    default:
        renderer.html += restoredText(text, size).toHtmlEscaped();
        break;
    }
    return 0;
}

} // namespace

QString inlineText(const QString& text) {
    QString source = text;
    source.replace(QChar(u'\r'), QChar(carriageReturnStandIn));
    const QByteArray utf8 = QByteArray(inlinePrefix) + source.toUtf8();

    MD_PARSER parser{};
    parser.abi_version = 0;
    // Plain CommonMark with raw HTML switched off: tags and comments come back as ordinary text.
    parser.flags = MD_DIALECT_COMMONMARK | MD_FLAG_NOHTML;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = addText;

    Renderer renderer;
    renderer.codeFamily = codeFontFamily();
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &renderer) != 0 || renderer.prefixLeft > 0)
        return plainText(text);
    return wrapped(renderer.html);
}

QString plainText(const QString& text) {
    return wrapped(text.toHtmlEscaped());
}

bool isOpenableLink(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return false;
}

bool openLink(const QString& address) {
    const QUrl url(address);
    if (!isOpenableLink(url))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace MarkdownInline
