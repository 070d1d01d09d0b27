#include "tests/store/StoreFixture.h"

#include "window/environment/EnvironmentListView.h"
#include "window/plugins/PluginDetailView.h"
#include "window/shell/WindowState.h"
#include "window/skills/LinkRowView.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <memory>

namespace {

// The words of macOS the source texts use; a Linux build must never show them.
const QRegularExpression namesTheMac(QStringLiteral("\\bFinder\\b|\\bMac\\b"));
const QStringList productFolders = {QStringLiteral("window"), QStringLiteral("store"), QStringLiteral("cli"),
                                    QStringLiteral("core")};

struct SourceText {
    QString context;
    QString source;
    QString comment;
};

// Every text of the product as Qt's own extractor finds it (tr, translate, QT_TRANSLATE_NOOP, …).
QList<SourceText> extractedTexts(QString& error) {
    QTemporaryDir output;
    const QString ts = output.filePath(QStringLiteral("all.ts"));
    QProcess lupdate;
    lupdate.setWorkingDirectory(QStringLiteral(CORVALA_SOURCE_DIR));
    lupdate.start(QStringLiteral(CORVALA_LUPDATE),
                  QStringList{QStringLiteral("-silent"), QStringLiteral("-I"), QStringLiteral("."),
                              QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-extensions"),
                              QStringLiteral("cpp,h")}
                      << productFolders << QStringLiteral("-ts") << ts);
    if (!lupdate.waitForFinished(120000) || lupdate.exitStatus() != QProcess::NormalExit || lupdate.exitCode() != 0) {
        lupdate.kill();
        lupdate.waitForFinished();
        error = QStringLiteral("lupdate failed: ") + QString::fromLocal8Bit(lupdate.readAllStandardError());
        return {};
    }
    QFile file(ts);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("lupdate wrote nothing");
        return {};
    }
    QList<SourceText> texts;
    QXmlStreamReader xml(&file);
    QString context;
    SourceText current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("message"))
            texts.append(current);
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("message"))
            current = {context, {}, {}};
        else if (xml.name() == QLatin1String("source"))
            current.source = xml.readElementText();
        else if (xml.name() == QLatin1String("comment"))
            current.comment = xml.readElementText();
    }
    if (xml.hasError())
        error = xml.errorString();
    return texts;
}

// A file's code with comments blanked out, string literals kept.
QString withoutComments(const QString& code) {
    QString out = code;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i) == u'"' || out.at(i) == u'\'') {
            const QChar quote = out.at(i);
            for (++i; i < out.size() && out.at(i) != quote && out.at(i) != u'\n'; ++i) {
                if (out.at(i) == u'\\')
                    ++i;
            }
        } else if (out.mid(i, 2) == QLatin1String("//")) {
            for (; i < out.size() && out.at(i) != u'\n'; ++i)
                out[i] = u' ';
        } else if (out.mid(i, 2) == QLatin1String("/*")) {
            for (; i < out.size() && out.mid(i, 2) != QLatin1String("*/"); ++i) {
                if (out.at(i) != u'\n')
                    out[i] = u' ';
            }
        }
    }
    return out;
}

} // namespace

class TestPlatformTranslation : public QObject {
    Q_OBJECT

private slots:
    // A text that names the Finder or the Mac and has no Linux translation would show macOS words on this desktop.
    void everyTextNamingTheMacHasTheDesktopWords() {
        QString error;
        const QList<SourceText> texts = extractedTexts(error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        int naming = 0;
        for (const SourceText& text : texts) {
            if (!text.source.contains(namesTheMac))
                continue;
            ++naming;
            const QString shown =
                QCoreApplication::translate(text.context.toUtf8().constData(), text.source.toUtf8().constData(),
                                            text.comment.isEmpty() ? nullptr : text.comment.toUtf8().constData());
            QVERIFY2(!shown.contains(namesTheMac),
                     qPrintable(QStringLiteral("no Linux words for %1: %2").arg(text.context, text.source)));
        }
        // The sources do name them (the reveal buttons): finding none means the extraction went wrong.
        QVERIFY(naming > 0);
    }

    // A text that names them but never reaches the translation system cannot be translated at all.
    void noTextNamesTheMacOutsideTheTranslation() {
        // A run of adjacent string literals, and the call that hands one to the translation system.
        const QRegularExpression literalRun(
            QStringLiteral("(?:u8|u)?\"(?:[^\"\\\\\\n]|\\\\.)*\"(?:\\s*(?:u8|u)?\"(?:[^\"\\\\\\n]|\\\\.)*\")*"));
        const QRegularExpression translated(
            QStringLiteral("(?:\\btr|\\btranslate|QT_TRANSLATE_NOOP|QT_TR_NOOP)\\s*\\(\\s*(?:\"[^\"]*\"\\s*,\\s*)?$"));
        QStringList outside;
        for (const QString& folder : productFolders) {
            QDirIterator files(QStringLiteral(CORVALA_SOURCE_DIR "/") + folder,
                               {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QString code = withoutComments(QString::fromUtf8(file.readAll()));
                for (const QRegularExpressionMatch& run : literalRun.globalMatch(code)) {
                    if (!run.captured().contains(namesTheMac))
                        continue;
                    const QString before = code.left(run.capturedStart()).right(80);
                    if (!before.contains(translated))
                        outside << path + u':' + QString::number(code.left(run.capturedStart()).count(u'\n') + 1);
                }
            }
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
    }

    // Real widgets built on this desktop: the translator installed at start-up gives them the file manager.
    void revealButtonsShowTheDesktopWords_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("plugin detail") << "plugin detail"
                                       << "revealConfigButton"
                                       << "在文件管理器中显示";
        QTest::newRow("link row") << "link row"
                                  << "revealLinkButton"
                                  << "在文件管理器中打开";
        QTest::newRow("environment config file") << "environment"
                                                 << "configFileRevealButton"
                                                 << "文件管理器";
    }
    void revealButtonsShowTheDesktopWords() {
        QFETCH(QString, screen);
        QFETCH(QString, button);
        QFETCH(QString, text);
        StoreFixture fixture;
        SkillsStore& store = fixture.make();
        WindowState state(&store);
        std::unique_ptr<QWidget> view;
        if (screen == "plugin detail")
            view = std::make_unique<PluginDetailView>(&store, &state);
        else if (screen == "link row")
            view = std::make_unique<LinkRowView>("Codex", fixture.path(".codex/skills/demo"));
        else
            view = std::make_unique<EnvironmentListView>(&store);
        auto* found = view->findChild<QPushButton*>(button);
        QVERIFY(found);
        QCOMPARE(found->text(), text);
    }
};

QTEST_MAIN(TestPlatformTranslation)
#include "tst_platformtranslation.moc"
