#include "window/markdown/CodeBlockView.h"
#include "window/markdown/MarkdownInline.h"
#include "window/markdown/MarkdownPreviewView.h"
#include "window/markdown/MarkdownTableView.h"
#include "window/markdown/MarkdownTextLabel.h"
#include "window/shared/IconTheme.h"
#include "window/shared/Style.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// The inline rendering as text with its styling spelled out: "a {b|strong} {c|em} {d|code} {e|link=URL}".
QString describeInline(const QString& markdown) {
    QTextDocument document;
    document.setHtml(MarkdownInline::inlineText(markdown));
    const QString codeFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();

    QStringList pieces; // text of consecutive fragments with the same styling, then the styling
    QStringList styles;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            pieces << "\n";
            styles << "";
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QStringList attributes;
            if (format.fontWeight() >= QFont::Bold)
                attributes << "strong";
            if (format.fontItalic())
                attributes << "em";
            if (format.fontFamilies().toStringList().contains(codeFamily))
                attributes << "code";
            if (format.isAnchor())
                attributes << "link=" + format.anchorHref();
            const QString style = attributes.join(',');
            if (!styles.isEmpty() && styles.last() == style) {
                pieces.last() += fragment.text();
            } else {
                pieces << fragment.text();
                styles << style;
            }
        }
    }
    QString result;
    for (int i = 0; i < pieces.size(); ++i)
        result += styles[i].isEmpty() ? pieces[i] : "{" + pieces[i] + "|" + styles[i] + "}";
    return result;
}

// What the user sees in each label of the preview, in order, as selecting all of it would copy it.
QStringList visibleTexts(const QWidget& root) {
    QStringList texts;
    for (MarkdownTextLabel* label : root.findChildren<MarkdownTextLabel*>()) {
        QTextDocument shown;
        shown.setHtml(label->text());
        label->setSelection(0, shown.characterCount() - 1);
        texts << label->selectedText();
    }
    return texts;
}

// The kind of each rendered block, top to bottom.
QStringList renderedKinds(const MarkdownPreviewView& view) {
    QStringList kinds;
    const QWidget* content = view.findChild<QWidget*>("markdownContent");
    for (int i = 0; content && i < content->layout()->count(); ++i) {
        QWidget* widget = content->layout()->itemAt(i)->widget();
        if (!widget)
            continue;
        if (qobject_cast<CodeBlockView*>(widget))
            kinds << "code";
        else if (qobject_cast<MarkdownTableView*>(widget))
            kinds << "table";
        else
            kinds << widget->objectName();
    }
    return kinds;
}

} // namespace

// Receives what QDesktopServices would hand to the browser or mail program.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

class TestMarkdownPreviewView : public QObject {
    Q_OBJECT

private slots:
    // The bundled theme, so icon checks mean the same here as on any desktop.
    void initTestCase() { IconTheme::install(QApplication::palette().color(QPalette::Text)); }

    void emptyTextShowsPlaceholder_data() {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("empty") << "";
        QTest::newRow("blank lines") << "\n\n";
        QTest::newRow("blank CRLF lines with spaces and tabs") << " \r\n\t\r\n\u3000";
    }
    void emptyTextShowsPlaceholder() {
        QFETCH(QString, markdown);
        MarkdownPreviewView view(markdown);
        QCOMPARE(renderedKinds(view), QStringList{"emptyLabel"});
        auto* label = view.findChild<QLabel*>("emptyLabel");
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("(正文为空)"));

        view.setMarkdown("text");
        QCOMPARE(renderedKinds(view), QStringList{"paragraph"});
        view.setMarkdown(markdown);
        QCOMPARE(renderedKinds(view), QStringList{"emptyLabel"});
    }

    void richDocumentRendersEachBlock() {
        const QString markdown = "# Title\n"
                                 "Intro **bold** line\n"
                                 "continues here.\n"
                                 "## Steps\n"
                                 "1. one\n"
                                 "- two\n"
                                 "> quoted\n"
                                 "### Table\n"
                                 "| a | b |\n"
                                 "|---|---|\n"
                                 "| 1 | 2 |\n"
                                 "```js\n"
                                 "let x = 1;\n"
                                 "```\n"
                                 "```\n"
                                 "plain\n"
                                 "```\n"
                                 "---\n"
                                 "#### End";
        MarkdownPreviewView view(markdown);
        QCOMPARE(renderedKinds(view),
                 (QStringList{"heading1", "paragraph", "heading2", "listItem", "listItem", "blockquote", "heading3",
                              "table", "code", "code", "divider", "heading4"}));
        QCOMPARE(visibleTexts(view), (QStringList{"Title", "Intro bold line continues here.", "Steps", "one", "two",
                                                  "quoted", "Table", "a", "b", "1", "2", "End"}));

        const QList<QLabel*> markers = view.findChildren<QLabel*>("listMarker");
        QCOMPARE(markers.size(), 2);
        QCOMPARE(markers[0]->text(), "1.");
        QCOMPARE(markers[1]->text(), "•");

        const QList<CodeBlockView*> codeBlocks = view.findChildren<CodeBlockView*>();
        QCOMPARE(codeBlocks.size(), 2);
        QCOMPARE(codeBlocks[0]->language(), std::optional<QString>("js"));
        QCOMPARE(codeBlocks[0]->findChild<QLabel*>("codeLanguageLabel")->text(), "js");
        QCOMPARE(codeBlocks[0]->findChild<QLabel*>("codeLabel")->text(), "let x = 1;");
        QCOMPARE(codeBlocks[1]->language(), std::nullopt);
        QCOMPARE(codeBlocks[1]->findChild<QLabel*>("codeLanguageLabel")->text(), "code");

        auto* table = view.findChild<MarkdownTableView*>();
        QCOMPARE(table->headers(), (QStringList{"a", "b"}));
        QCOMPARE(table->rows(), (QList<QStringList>{{"1", "2"}}));
    }

    void copyButtonPutsExactCodeOnClipboard_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("code");
        QTest::newRow("indentation, tabs and trailing spaces") << "```py\n  def f():\n\treturn 1   \n```"
                                                               << "  def f():\n\treturn 1   ";
        QTest::newRow("blank lines and CRLF") << "```\r\na\r\n\r\nb\r\n```"
                                              << "a\n\nb";
        QTest::newRow("markup stays as written") << "```md\n**not bold** <b>x</b> &amp;\n```"
                                                 << "**not bold** <b>x</b> &amp;";
        QTest::newRow("unclosed fence") << "```\n# heading\n中文"
                                        << "# heading\n中文";
        QTest::newRow("empty code") << "```\n```"
                                    << "";
    }
    void copyButtonPutsExactCodeOnClipboard() {
        QFETCH(QString, markdown);
        QFETCH(QString, code);
        QGuiApplication::clipboard()->setText("something else");
        MarkdownPreviewView view(markdown);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto* block = view.findChild<CodeBlockView*>();
        auto* button = block->findChild<QToolButton*>("copyButton");
        QCOMPARE(button->text(), QStringLiteral("复制"));
        QVERIFY(!button->icon().isNull());
        QVERIFY(!block->copied());

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), code);
        QVERIFY(block->copied());
        QCOMPARE(button->text(), QStringLiteral("已复制"));
        // The confirmation shows a checkmark only if the theme knows the name asked for.
        QVERIFY(!button->icon().isNull());
    }

    void copiedStateEndsByItself() {
        CodeBlockView block(std::nullopt, "echo hi");
        auto* button = block.findChild<QToolButton*>("copyButton");
        block.copyCode();
        block.copyCode();
        QVERIFY(block.copied());
        QCOMPARE(button->text(), QStringLiteral("已复制"));

        QTRY_VERIFY_WITH_TIMEOUT(!block.copied(), 10000);
        QCOMPARE(button->text(), QStringLiteral("复制"));
        QCOMPARE(QGuiApplication::clipboard()->text(), "echo hi");
    }

    // Dimmed text is derived from the palette, so a theme switch must recolour it.
    void dimmedTextFollowsPaletteChanges() {
        MarkdownPreviewView view("> quoted");
        auto quoteColour = [&] {
            auto* quote = view.findChild<QWidget*>("blockquote")->findChild<MarkdownTextLabel*>();
            return quote->palette().color(QPalette::WindowText);
        };
        QCOMPARE(quoteColour(), Style::secondary(view.palette()));

        QPalette dark = view.palette();
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        view.setPalette(dark);
        QTRY_COMPARE(quoteColour(), Style::secondary(dark));
        QVERIFY(Style::secondary(dark) != Style::secondary(QPalette()));
    }

    void inlineText_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "plain text"
                               << "plain text";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("emphasis, strong, code") << "a **b** *c* `d` __e__ _f_"
                                                << "a {b|strong} {c|em} {d|code} {e|strong} {f|em}";
        QTest::newRow("nested") << "***both*** **a *b* c**"
                                << "{both|strong,em} {a |strong}{b|strong,em}{ c|strong}";
        QTest::newRow("leading underscore emphasis") << "_starts_ here"
                                                     << "{starts|em} here";
        QTest::newRow("intraword underscores") << "snake_case_name"
                                               << "snake_case_name";
        QTest::newRow("code span keeps markup") << "`a **b** <i>`"
                                                << "{a **b** <i>|code}";
        QTest::newRow("link") << "[site](https://example.com/a?b=1&c=2)"
                              << "{site|link=https://example.com/a?b=1&c=2}";
        QTest::newRow("autolink") << "see <https://example.com>"
                                  << "see {https://example.com|link=https://example.com}";
        QTest::newRow("mail autolink") << "<me@example.com>"
                                       << "{me@example.com|link=mailto:me@example.com}";
        QTest::newRow("javascript link is text") << "[x](javascript:alert(1))"
                                                 << "x";
        QTest::newRow("entity-hidden javascript") << "[x](&#106;avascript:alert(1))"
                                                  << "x";
        QTest::newRow("file link is text") << "[x](file:///etc/passwd)"
                                           << "x";
        QTest::newRow("relative link is text") << "[guide](references/guide.md)"
                                               << "guide";
        QTest::newRow("image shows its description") << "![diagram](https://example.com/d.png)"
                                                     << "diagram";
        QTest::newRow("raw HTML literal") << "<b>bold</b> <!-- c --> <script>alert(1)</script>"
                                          << "<b>bold</b> <!-- c --> <script>alert(1)</script>";
        QTest::newRow("plus item literal") << "+ item"
                                           << "+ item";
        QTest::newRow("parenthesis item literal") << "1) x"
                                                  << "1) x";
        QTest::newRow("heading literal") << "# not a heading"
                                         << "# not a heading";
        QTest::newRow("quote literal") << "> not a quote"
                                       << "> not a quote";
        QTest::newRow("fence literal") << "```not a fence"
                                       << "```not a fence";
        QTest::newRow("reference definition literal") << "[ref]: https://example.com"
                                                      << "[ref]: https://example.com";
        QTest::newRow("setext underline literal") << "==="
                                                  << "===";
        QTest::newRow("indentation kept") << "    indented  and  spaced"
                                          << "    indented  and  spaced";
        QTest::newRow("lone CR is a line break, not a block start") << "a\r# b"
                                                                    << "a\n# b";
        QTest::newRow("escapes") << "\\*not em\\* \\# x"
                                 << "*not em* # x";
        QTest::newRow("unclosed markers") << "**unclosed `tick [link]("
                                          << "**unclosed `tick [link](";
        QTest::newRow("entities") << "&amp; &copy; &#x4e2d; &bogus;"
                                  << "& © 中 &bogus;";
        QTest::newRow("CJK") << "中文 **粗体** 结束"
                             << "中文 {粗体|strong} 结束";
    }
    void inlineText() {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        QCOMPARE(describeInline(markdown), expected);
    }

    void rawHtmlIsShownAsText() {
        const QString markdown = "# <h1>x</h1>\n"
                                 "<div onclick=\"x()\">para</div> <img src=\"https://example.com/i.png\">\n"
                                 "- <script>alert(1)</script>\n"
                                 "> <b>quote</b>\n"
                                 "| <i>head</i> |\n"
                                 "|---|\n"
                                 "| <a href=\"https://example.com\">cell</a> |";
        MarkdownPreviewView view(markdown);
        QCOMPARE(visibleTexts(view),
                 (QStringList{"<h1>x</h1>", "<div onclick=\"x()\">para</div> <img src=\"https://example.com/i.png\">",
                              "<script>alert(1)</script>", "<b>quote</b>", "<i>head</i>",
                              "<a href=\"https://example.com\">cell</a>"}));
    }

    void onlyWebAndMailLinksOpen_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/page" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("mailto") << "mailto:someone@example.com" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("upper-case javascript") << "JAVASCRIPT:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("relative path") << "references/guide.md" << false;
        QTest::newRow("absolute path") << "/etc/passwd" << false;
        QTest::newRow("http without host") << "http:relative" << false;
    }
    void onlyWebAndMailLinksOpen() {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        OpenedUrls opened;
        const QStringList schemes{"http", "https", "mailto", "javascript", "file"};
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &opened, "open");
        auto unset = qScopeGuard([&] {
            for (const QString& scheme : schemes)
                QDesktopServices::unsetUrlHandler(scheme);
        });

        // Clicking the link in the rendered paragraph.
        MarkdownPreviewView view("[link text](" + address + ") after");
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* label = view.findChild<MarkdownTextLabel*>("paragraph");
        QVERIFY(label);
        const QPoint onLinkText(label->contentsRect().left() + 4, label->fontMetrics().height() / 2);
        QTest::mouseClick(label, Qt::LeftButton, {}, onLinkText);
        QCOMPARE(opened.urls, opens ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});

        // The opener itself refuses the same addresses, whatever reaches it.
        opened.urls.clear();
        QCOMPARE(MarkdownInline::openLink(address), opens);
        QCOMPARE(opened.urls.size(), opens ? 1 : 0);
    }

    void selectedTextCanBeCopied() {
        MarkdownPreviewView view("Copy **this** text");
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* label = view.findChild<MarkdownTextLabel*>("paragraph");
        QVERIFY(label->hasSelectedText() == false);
        label->setFocus();
        label->setSelection(5, 4);
        QCOMPARE(label->selectedText(), "this");
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), "this");
    }

    void longCodeLinesScrollInsteadOfWrapping() {
        const QString longLine = QString("x = 1  # ").append(QString("long ").repeated(80));
        MarkdownPreviewView view("```\n" + longLine + "\nshort\n```");
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto* code = view.findChild<QLabel*>("codeLabel");
        QVERIFY(!code->wordWrap());
        QCOMPARE(code->text(), longLine + "\nshort");
        QVERIFY(code->width() > view.width());
        QVERIFY(code->height() < 3 * code->fontMetrics().lineSpacing() + 20);
        auto* scrollArea = view.findChild<QScrollArea*>("codeScrollArea");
        QVERIFY(scrollArea->horizontalScrollBar()->maximum() > 0);
        // The block makes room for its scroll bar instead of covering the code with it.
        QTRY_VERIFY(scrollArea->viewport()->height() >= code->height());
        QVERIFY(scrollArea->width() <= view.width());
    }

    void wideTablesWrapBeforeScrolling_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("words wrap into the column") << QString("word ").repeated(40).trimmed() << false;
        QTest::newRow("a word wider than its share scrolls") << QString("x").repeated(60) << true;
    }

    void wideTablesWrapBeforeScrolling() {
        QFETCH(QString, cell);
        QFETCH(bool, scrolls);
        MarkdownPreviewView view(QString("| a | b | c |\n|---|---|---|\n| %1 | %1 | %1 |").arg(cell));
        view.resize(500, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto* area = view.findChild<QScrollArea*>("tableScrollArea");
        auto* grid = view.findChild<QWidget*>("tableGrid");
        QVERIFY(area && grid);
        QTRY_COMPARE(area->horizontalScrollBar()->maximum() > 0, scrolls);
        QCOMPARE(grid->width() > area->width(), scrolls);
        const QList<MarkdownTextLabel*> cells = grid->findChildren<MarkdownTextLabel*>();
        QCOMPARE(cells.size(), 6);
        // Every cell of the body shows its whole text: its height is what its width needs.
        for (MarkdownTextLabel* label : cells.mid(3)) {
            QVERIFY(label->width() >= label->minimumSizeHint().width());
            QCOMPARE(label->height(),
                     label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height());
        }
        if (!scrolls)
            QVERIFY(cells[3]->wordWrap() && cells[3]->height() > 3 * cells[0]->height() / 2);
        // The scroll area makes room for its whole content.
        QTRY_VERIFY(area->viewport()->height() >= grid->height());

        // Widened, the table needs no scroll bar at all.
        view.resize(2000, 800);
        QTRY_COMPARE(area->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(grid->width(), 3 * (MarkdownTableView::maximumCellTextWidth + 20));
    }

    void shiftWheelScrollsTablesSideways() {
        MarkdownPreviewView view("| a | b |\n|---|---|\n| " + QString("x").repeated(80) + " | " +
                                 QString("y").repeated(80) + " |");
        view.resize(300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* area = view.findChild<QScrollArea*>("tableScrollArea");
        QScrollBar* bar = area->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);

        const QPoint position = area->viewport()->rect().center();
        const auto wheel = [&](Qt::KeyboardModifiers modifiers, QPoint delta) {
            QWheelEvent event(position, area->viewport()->mapToGlobal(position), QPoint(), delta, Qt::NoButton,
                              modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &event);
            return event.isAccepted();
        };
        QVERIFY(!wheel(Qt::NoModifier, QPoint(0, -120))); // the page's to scroll
        QCOMPARE(bar->value(), 0);
        QVERIFY(wheel(Qt::ShiftModifier, QPoint(0, -120)));
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        QVERIFY(wheel(Qt::ShiftModifier, QPoint(0, 120)));
        QCOMPARE(bar->value(), 0);
        QVERIFY(!wheel(Qt::ShiftModifier, QPoint(0, 120))); // at the start: nothing to take
    }

    void listMarkersSitOnTheFirstBaseline_data() {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("plain text") << "1. then text";
        QTest::newRow("code first") << "1. `code` then text";
        QTest::newRow("code only, wide number") << "12. `code`";
        QTest::newRow("code later") << "3. then `code`";
    }

    // Digits and these words have no descenders: the lowest ink of each is its baseline.
    void listMarkersSitOnTheFirstBaseline() {
        QFETCH(QString, markdown);
        MarkdownPreviewView view(markdown);
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        palette.setColor(QPalette::WindowText, Qt::black);
        view.setPalette(palette);
        view.resize(600, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(0); // the palette change rebuilds once

        auto* row = view.findChild<QWidget*>("listItem");
        QVERIFY(row);
        auto* marker = row->findChild<QLabel*>("listMarker");
        auto* text = row->findChild<MarkdownTextLabel*>();
        QVERIFY(marker && text);
        const QImage image = row->grab().toImage();
        const auto lowestInk = [&](const QRect& area) {
            int lowest = -1;
            for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
                for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
                    if (image.pixelColor(x, y).lightness() < 200)
                        lowest = y;
            return lowest;
        };
        const int markerBaseline = lowestInk(marker->geometry());
        const int textBaseline = lowestInk(text->geometry());
        QVERIFY(markerBaseline > 0 && textBaseline > 0);
        QVERIFY2(qAbs(markerBaseline - textBaseline) <= 1,
                 qPrintable(QString("marker %1, text %2").arg(markerBaseline).arg(textBaseline)));

        // The same against Qt's own layout of the first line: its ascent is the taller of the body font and the
        // code font, whichever monospaced font the machine has.
        QTextDocument laidOut;
        laidOut.setDocumentMargin(0);
        laidOut.setDefaultFont(text->font());
        laidOut.setHtml(text->text());
        laidOut.setTextWidth(text->contentsRect().width());
        QCOMPARE(laidOut.pageCount(), 1); // lays it out
        const QTextLine firstLine = laidOut.firstBlock().layout()->lineAt(0);
        QVERIFY(firstLine.isValid());
        QFont codeFont = text->font();
        codeFont.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        const qreal bodyAscent = QFontMetricsF(text->font()).ascent();
        const qreal lineAscent = markdown.contains('`') ? qMax(bodyAscent, QFontMetricsF(codeFont).ascent()) : bodyAscent;
        QVERIFY2(qAbs(firstLine.ascent() - lineAscent) < 0.5,
                 qPrintable(QString("line %1, fonts %2").arg(firstLine.ascent()).arg(lineAscent)));
        const int textLineBaseline = text->y() + text->contentsMargins().top() + qRound(firstLine.y() + firstLine.ascent());
        const int markerLineBaseline = marker->y() + marker->contentsMargins().top() + marker->fontMetrics().ascent();
        QCOMPARE(markerLineBaseline, textLineBaseline);
    }

    void tableCellsWrapAtTheirLimitAndRowsAlternate() {
        const QString longText = QString("word ").repeated(120).trimmed();
        MarkdownPreviewView view("| key | value |\n|---|---|\n| a | " + longText + " |\n| b | short |\n| c | d |");
        view.resize(900, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto* grid = view.findChild<QWidget*>("tableGrid");
        const QList<MarkdownTextLabel*> cells = grid->findChildren<MarkdownTextLabel*>();
        QCOMPARE(cells.size(), 8);
        const int limit = MarkdownTableView::maximumCellTextWidth + 20;
        QCOMPARE(cells[3]->width(), limit); // the long value wraps at the limit
        QVERIFY(cells[3]->wordWrap());
        QVERIFY(cells[3]->height() > 3 * cells[2]->height());
        QVERIFY(cells[0]->width() < limit); // short columns stay narrow
        QCOMPARE(cells[2]->width(), cells[0]->width());

        // Header tinted, then the second body row tinted and the first and third clear.
        const QImage image = grid->grab().toImage();
        auto background = [&](MarkdownTextLabel* cell) {
            const QRect box = cell->geometry();
            return image.pixelColor(box.right() - 3, box.center().y());
        };
        QVERIFY(background(cells[0]) != background(cells[2]));
        QVERIFY(background(cells[4]) != background(cells[2]));
        QCOMPARE(background(cells[6]), background(cells[2]));
    }

    void longDocumentIsBuiltInSteps() {
        QString markdown;
        const int paragraphs = 3 * MarkdownPreviewView::firstStepBlocks;
        for (int i = 0; i < paragraphs; ++i)
            markdown += QString("Paragraph %1.\n\n").arg(i);
        MarkdownPreviewView view(markdown);
        const auto shown = [&view] { return view.findChildren<QWidget*>("paragraph").size(); };
        // The first screen at once, in order; the rest from the event loop.
        QCOMPARE(shown(), MarkdownPreviewView::firstStepBlocks);
        QVERIFY(!view.isComplete());
        QSignalSpy completed(&view, &MarkdownPreviewView::completed);
        QTRY_VERIFY(view.isComplete());
        QCOMPARE(completed.size(), 1);
        QCOMPARE(shown(), paragraphs);
        auto* layout = view.findChild<QWidget*>("markdownContent")->layout();
        for (int i = 0; i < paragraphs; ++i)
            QCOMPARE(
                static_cast<QLabel*>(layout->itemAt(i)->widget())->text().contains(QString("Paragraph %1.").arg(i)),
                true);

        // A new text mid-way drops what was left of the old one.
        view.setMarkdown(markdown + "More.");
        QVERIFY(!view.isComplete());
        view.setMarkdown("# Short");
        QVERIFY(view.isComplete());
        QApplication::processEvents();
        QCOMPARE(shown(), 0);
        QCOMPARE(view.findChildren<QWidget*>("heading1").size(), 1);

        view.setMarkdown(markdown);
        view.finishBuilding();
        QCOMPARE(shown(), paragraphs);
    }
};

QTEST_MAIN(TestMarkdownPreviewView)
#include "tst_markdownpreviewview.moc"
