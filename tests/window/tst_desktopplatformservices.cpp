#include "tests/support/TestSupport.h"
#include "window/shell/DesktopPlatformServices.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(FolderChooserRequest)

static const QByteArray busConfiguration =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <keep_umask/>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// Stands in for the desktop's file manager on a private session bus: records what it was asked to show.
class FileManagerService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QPair<QStringList, QString>> calls;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) { calls.append({uris, startupId}); }
};

// Receives what would have been handed to the desktop's default program.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class DesktopPlatformServicesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void chooserShowsRequest_data();
    void chooserShowsRequest();
    void revealAsksFileManager();
    void revealWithoutFileManagerOpensFolder();
    void nothingToOpenWithReportsFailure_data();
    void nothingToOpenWithReportsFailure();

private:
    QProcess m_bus;
    QString m_busAddress;
    UrlRecorder m_urls;
    FakeHome m_home;
};

void DesktopPlatformServicesTest::initTestCase() {
    // A bus of our own, set before Qt first connects, so nothing reaches the user's desktop. It knows no
    // services to start on demand: an installed file manager must not open during a test.
    const QString config = m_home.filePath("bus.conf");
    QVERIFY(TestSupport::writeFile(config, busConfiguration));
    m_bus.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    if (m_bus.waitForStarted() && m_bus.waitForReadyRead(10000))
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    if (!m_busAddress.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    // Never start a real program from a test.
    QDesktopServices::setUrlHandler("file", &m_urls, "open");
}

void DesktopPlatformServicesTest::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler("file");
    m_bus.kill();
    m_bus.waitForFinished();
}

void DesktopPlatformServicesTest::chooserShowsRequest_data() {
    QTest::addColumn<FolderChooserRequest>("request");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("acceptLabel");

    QTest::newRow("title and button") << FolderChooserRequest{"选择项目根目录", "添加项目", {}, false} << true
                                      << "选择项目根目录"
                                      << "添加项目";
    QTest::newRow("message only") << FolderChooserRequest{{}, {}, "选择自定义 Agent 的全局 skills 目录", true} << true
                                  << "选择自定义 Agent 的全局 skills 目录" << QString();
    QTest::newRow("cancelled") << FolderChooserRequest{"选择统一 Skill 源目录", "设为源目录", {}, false} << false
                               << "选择统一 Skill 源目录"
                               << "设为源目录";
}

void DesktopPlatformServicesTest::chooserShowsRequest() {
    QFETCH(FolderChooserRequest, request);
    QFETCH(bool, choose);
    QFETCH(QString, title);
    QFETCH(QString, acceptLabel);
    const QString folder = m_home.filePath("chosen folder");
    QVERIFY(TestSupport::makeDirectory(folder));

    // The chooser is modal: answer it from the event loop it runs.
    QString seenTitle, seenLabel;
    bool seenReadOnly = false, seenDirectoriesOnly = false;
    QTimer::singleShot(0, this, [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            dialog = dialog ? dialog : qobject_cast<QFileDialog*>(widget);
        QVERIFY(dialog);
        seenTitle = dialog->windowTitle();
        seenLabel = dialog->labelText(QFileDialog::Accept);
        seenReadOnly = dialog->testOption(QFileDialog::ReadOnly);
        seenDirectoriesOnly = dialog->fileMode() == QFileDialog::Directory;
        if (!choose) {
            dialog->reject();
            return;
        }
        dialog->selectFile(folder);
        static_cast<QDialog*>(dialog)->accept();
    });

    DesktopPlatformServices services;
    const std::optional<QString> chosen = services.chooseDirectory(request);
    QCOMPARE(chosen, choose ? std::optional(folder) : std::nullopt);
    QCOMPARE(seenTitle, title);
    if (!acceptLabel.isEmpty())
        QCOMPARE(seenLabel, acceptLabel);
    QVERIFY(seenDirectoriesOnly);
    QCOMPARE(seenReadOnly, !request.canCreateDirectories);
}

void DesktopPlatformServicesTest::revealAsksFileManager() {
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not available");
    QDBusConnection fileManagerBus = QDBusConnection::connectToBus(m_busAddress, "file-manager");
    FileManagerService fileManager;
    QVERIFY(
        fileManagerBus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    QVERIFY(fileManagerBus.registerService("org.freedesktop.FileManager1"));
    m_urls.opened.clear();

    const QString path = m_home.filePath("项目 #1");
    DesktopPlatformServices services;
    QVERIFY(services.revealInFileManager({path}, [] { QFAIL("reported a failure"); }));
    QTRY_COMPARE(fileManager.calls.size(), 1);
    QCOMPARE(fileManager.calls.value(0).first, QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    QVERIFY(fileManager.calls.value(0).first.value(0).contains("%23"));
    QCOMPARE(fileManager.calls.value(0).second, QString());
    QVERIFY(m_urls.opened.isEmpty());

    fileManagerBus.unregisterService("org.freedesktop.FileManager1");
    fileManagerBus.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus("file-manager");
}

void DesktopPlatformServicesTest::revealWithoutFileManagerOpensFolder() {
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not available");
    m_urls.opened.clear();
    const QString path = m_home.filePath("work/app");
    DesktopPlatformServices services;
    QVERIFY(services.revealInFileManager({path}, [] { QFAIL("reported a failure"); }));
    QTRY_COMPARE(m_urls.opened, QList<QUrl>{QUrl::fromLocalFile(m_home.filePath("work"))});
}

void DesktopPlatformServicesTest::nothingToOpenWithReportsFailure_data() {
    QTest::addColumn<bool>("reveal");
    QTest::newRow("no file manager, no folder opener") << true;
    QTest::newRow("no terminal") << false;
}

// A desktop with no file manager on the bus and neither xdg-open nor any terminal on the PATH.
void DesktopPlatformServicesTest::nothingToOpenWithReportsFailure() {
    QFETCH(bool, reveal);
    if (reveal && m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not available");
    const QString emptyDirectory = m_home.filePath("no-programs");
    QVERIFY(TestSupport::makeDirectory(emptyDirectory));
    const QByteArray path = qgetenv("PATH");
    const QByteArray terminal = qgetenv("TERMINAL");
    qputenv("PATH", emptyDirectory.toUtf8());
    qunsetenv("TERMINAL");
    QDesktopServices::unsetUrlHandler("file");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        if (!terminal.isNull())
            qputenv("TERMINAL", terminal);
        QDesktopServices::setUrlHandler("file", &m_urls, "open");
    });

    DesktopPlatformServices services;
    const QString folder = m_home.filePath("work/app");
    if (reveal) {
        int failures = 0;
        const bool started = services.revealInFileManager({folder}, [&] { ++failures; });
        QTRY_COMPARE(failures + (started ? 0 : 1), 1);
    } else {
        QVERIFY(!services.openTerminal(folder));
    }
}

QTEST_MAIN(DesktopPlatformServicesTest)
#include "tst_desktopplatformservices.moc"
