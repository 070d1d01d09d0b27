// `corvala` is the command line alone: it links none of the window's libraries, and without a command it hands
// over to the desktop app installed beside it.

#include "tests/cli/CliFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <elf.h>

#include <cstring>

namespace {

// The libraries an ELF executable names in its dynamic section (DT_NEEDED), read from the file itself.
QStringList neededLibraries(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray image = file.readAll();
    const auto at = [&](quint64 offset, quint64 size) -> const char* {
        return offset + size <= quint64(image.size()) ? image.constData() + offset : nullptr;
    };
    Elf64_Ehdr header;
    if (!at(0, sizeof header))
        return {};
    std::memcpy(&header, image.constData(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    QStringList needed;
    for (int index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr section;
        const char* place = at(header.e_shoff + quint64(index) * header.e_shentsize, sizeof section);
        if (!place)
            return {};
        std::memcpy(&section, place, sizeof section);
        if (section.sh_type != SHT_DYNAMIC)
            continue;
        Elf64_Shdr strings;
        const char* stringsPlace = at(header.e_shoff + quint64(section.sh_link) * header.e_shentsize, sizeof strings);
        if (!stringsPlace)
            return {};
        std::memcpy(&strings, stringsPlace, sizeof strings);
        for (quint64 offset = 0; offset + sizeof(Elf64_Dyn) <= section.sh_size; offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            const char* entryPlace = at(section.sh_offset + offset, sizeof entry);
            if (!entryPlace)
                return {};
            std::memcpy(&entry, entryPlace, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_NEEDED && at(strings.sh_offset + entry.d_un.d_val, 1))
                needed.append(QString::fromUtf8(image.constData() + strings.sh_offset + entry.d_un.d_val));
        }
    }
    return needed;
}

// A stand-in for the desktop app: writes the arguments it got, one a line, beside itself and exits with 7.
bool writeStandIn(const QString& path) {
    return TestSupport::writeFile(path,
                                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\nexit 7\n") &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestCommandLineWindow : public QObject {
    Q_OBJECT

private slots:
    void commandLineLinksNoWindowLibrary() {
        const QStringList needed = neededLibraries(CORVALA_EXECUTABLE);
        QVERIFY2(needed.contains("libQt6Core.so.6"), qPrintable(needed.join(' ')));
        for (const QString& library : needed) {
            const bool qtLibrary = library.startsWith("libQt6");
            const bool allowed = library.startsWith("libQt6Core.") || library.startsWith("libQt6Network.") ||
                                 library.startsWith("libQt6Concurrent.");
            QVERIFY2(!qtLibrary || allowed, qPrintable(library));
            QVERIFY2(!library.startsWith("libmd4c"), qPrintable(library));
        }
    }

    void withoutCommandStartsTheWindowBesideIt_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("window"); // "stand-in", "missing" or "not executable"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("passed");

        QTest::newRow("no arguments") << QStringList() << false << "stand-in" << 7 << "";
        QTest::newRow("a Qt window option")
            << QStringList({"-platform", "offscreen"}) << false << "stand-in" << 7 << "-platform\noffscreen\n";
        QTest::newRow("started through a link elsewhere") << QStringList() << true << "stand-in" << 7 << "";
        QTest::newRow("window missing") << QStringList() << false << "missing" << 127 << "";
        QTest::newRow("window not executable") << QStringList() << false << "not executable" << 126 << "";
    }
    void withoutCommandStartsTheWindowBesideIt() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, throughLink);
        QFETCH(QString, window);
        QFETCH(int, exitCode);
        QFETCH(QString, passed);
        CliFixture fixture;
        // A copy of the real binary in a folder of its own, with the stand-in as its neighbour.
        const QString folder = fixture.path("install/bin");
        QVERIFY(TestSupport::makeDirectory(folder));
        const QString corvala = folder + "/corvala";
        QVERIFY(QFile::copy(CORVALA_EXECUTABLE, corvala));
        if (window == "stand-in")
            QVERIFY(writeStandIn(folder + "/corvala-window"));
        else if (window == "not executable")
            QVERIFY(TestSupport::writeFile(folder + "/corvala-window", "#!/bin/sh\nexit 0\n"));
        QString started = corvala;
        if (throughLink) {
            started = fixture.path("elsewhere/corvala");
            QVERIFY(TestSupport::makeSymlink(corvala, started));
            // A stand-in beside the link must not be the one started.
            QVERIFY(TestSupport::writeFile(fixture.path("elsewhere/corvala-window"), "#!/bin/sh\nexit 3\n"));
        }

        QProcess process;
        process.setProcessEnvironment(fixture.environment());
        process.start(started, arguments);
        QVERIFY(process.waitForStarted());
        QVERIFY(CliFixture::waitForExit(process));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        const QByteArray errors = process.readAllStandardError();
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QVERIFY2(process.exitCode() == exitCode, errors.constData());
        if (window == "stand-in") {
            QVERIFY2(errors.isEmpty(), errors.constData());
            QCOMPARE(QString::fromUtf8(TestSupport::readFile(folder + "/arguments")), passed.isEmpty() ? "\n" : passed);
        } else {
            QVERIFY2(errors.startsWith("corvala: cannot start the desktop app " + corvala.toUtf8() + "-window: "),
                     errors.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestCommandLineWindow)
#include "tst_commandline_window.moc"
