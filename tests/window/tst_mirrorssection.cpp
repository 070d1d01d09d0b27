#include "store/RegistryModel.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/LocalHttpServer.h"
#include "window/environment/MirrorsSection.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The mirrors of "镜像与代理": what is saved, what the next request uses, what an environment variable overrides,
// and what "测试连接" finds, against a server on 127.0.0.1.
class TestMirrorsSection : public QObject {
    Q_OBJECT

    template <typename T> static T* child(QWidget* parent, const QString& name) { return parent->findChild<T*>(name); }

private slots:
    void cleanup() {
        qunsetenv("CORVALA_REGISTRY_URL");
        qunsetenv("CORVALA_GITHUB_URL");
        qunsetenv("CORVALA_RAW_URL");
    }

    void savedMirrorIsUsedByTheNextRequest() {
        LocalHttpServer server;
        QVERIFY(server.isListening());
        server.setResponse("/api/skills/all-time/0", 200, R"({"skills": []})");
        StoreFixture fixture;
        SkillsStore& store = fixture.make();
        MirrorsSection section(&store);
        section.show();

        child<QLineEdit>(&section, "registryMirrorField")->setText(server.baseURL() + "/");
        child<QLineEdit>(&section, "codeHostMirrorField")->setText("https://mirror.example.cn/github");
        child<QPushButton>(&section, "saveMirrorsButton")->click();
        QCOMPARE(child<QLabel>(&section, "mirrorStatus")->text(), QString("已保存，新的请求将使用这些地址"));
        QCOMPARE(fixture.settingsStore.mirrors().registryBaseURL, server.baseURL() + "/");
        QCOMPARE(RegistryModel::of(store).registryClient()->endpoints().registryBaseURL, server.baseURL());
        QCOMPARE(RegistryModel::of(store).registryClient()->endpoints().codeHostWebOrigin,
                 QString("https://mirror.example.cn/github/"));

        RegistryModel::of(store).loadSkills(true);
        QTRY_VERIFY(server.requestedTargets().contains("/api/skills/all-time/0"));

        // Cleared fields fall back to the defaults.
        child<QLineEdit>(&section, "registryMirrorField")->clear();
        child<QLineEdit>(&section, "codeHostMirrorField")->clear();
        child<QPushButton>(&section, "saveMirrorsButton")->click();
        QCOMPARE(RegistryModel::of(store).registryClient()->endpoints(), RegistryEndpoints::defaults());
        fixture.settings.sync();
        QVERIFY(!fixture.settings.contains("corvala.mirrors.registry"));
    }

    // Nothing that is not a plain http(s) address is kept: it would end up in git's clone address.
    void unsafeAddressesAreRefused_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("another scheme") << "ext::sh -c touch% /tmp/x"
                                        << "不是完整的网址：ext::sh -c touch% /tmp/x";
        QTest::newRow("file") << "file:///etc"
                              << "只支持 http:// 或 https:// 地址：file:///etc";
        QTest::newRow("credentials") << "https://user:secret@mirror.example"
                                     << "地址中不能带用户名、密码、查询参数或 #：https://user:secret@mirror.example";
        QTest::newRow("a query") << "https://mirror.example/?u=1"
                                 << "地址中不能带用户名、密码、查询参数或 #：https://mirror.example/?u=1";
        QTest::newRow("relative") << "mirror/path"
                                  << "不是完整的网址：mirror/path";
    }

    void unsafeAddressesAreRefused() {
        QFETCH(QString, address);
        QFETCH(QString, message);
        StoreFixture fixture;
        SkillsStore& store = fixture.make();
        const RegistryEndpoints before = RegistryModel::of(store).registryClient()->endpoints();
        MirrorsSection section(&store);
        child<QLineEdit>(&section, "rawMirrorField")->setText(address);
        child<QPushButton>(&section, "saveMirrorsButton")->click();
        QCOMPARE(child<QLabel>(&section, "mirrorStatus")->text(), message);
        QCOMPARE(RegistryModel::of(store).registryClient()->endpoints(), before);
        fixture.settings.sync();
        QVERIFY(!fixture.settings.contains("corvala.mirrors.raw"));
    }

    // An environment variable wins: its field shows the value and cannot be edited, and saving keeps it in effect.
    void environmentVariableWins() {
        qputenv("CORVALA_REGISTRY_URL", "http://127.0.0.1:9/from-environment");
        StoreFixture fixture;
        SkillsStore& store = fixture.make();
        MirrorsSection section(&store);
        section.show();
        auto* field = child<QLineEdit>(&section, "registryMirrorField");
        QVERIFY(!field->isEnabled());
        QCOMPARE(child<QLabel>(&section, "registryMirrorFieldNote")->text(),
                 QString("由环境变量 CORVALA_REGISTRY_URL 决定：http://127.0.0.1:9/from-environment"));
        child<QLineEdit>(&section, "rawMirrorField")->setText("https://raw.mirror.example/");
        child<QPushButton>(&section, "saveMirrorsButton")->click();
        QCOMPARE(RegistryModel::of(store).registryClient()->endpoints().registryBaseURL,
                 QString("http://127.0.0.1:9/from-environment"));
        QCOMPARE(RegistryModel::of(store).registryClient()->endpoints().codeHostRawOrigin,
                 QString("https://raw.mirror.example/"));
    }

    // "测试连接" asks every address in effect and says for each whether it answered.
    void testConnectionReportsEachAddress() {
        LocalHttpServer server;
        QVERIFY(server.isListening());
        server.setResponse("/api/skills/all-time/0", 200, R"({"skills": []})");
        server.setResponse("/", 404, "not here");
        StoreFixture fixture;
        SkillsStore& store = fixture.make();
        MirrorsSection section(&store);
        section.show();
        child<QLineEdit>(&section, "registryMirrorField")->setText(server.baseURL());
        child<QLineEdit>(&section, "codeHostMirrorField")->setText(server.baseURL());
        // Nothing listens on the discard port.
        child<QLineEdit>(&section, "rawMirrorField")->setText("http://127.0.0.1:9");
        child<QPushButton>(&section, "testMirrorsButton")->click();
        auto* status = child<QLabel>(&section, "mirrorStatus");
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(&section, "testMirrorsButton")->isEnabled(), 30000);
        const QStringList lines = status->text().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith("技能市场：" + server.baseURL() + "  可以连接（HTTP 200，"),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).startsWith("代码托管：" + server.baseURL() + "/  可以连接（HTTP 404，"),
                 qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).startsWith("原始文件：http://127.0.0.1:9/  无法连接（"), qPrintable(lines.at(2)));
        // Testing saves nothing.
        fixture.settings.sync();
        QVERIFY(!fixture.settings.contains("corvala.mirrors.registry"));
    }
};

QTEST_MAIN(TestMirrorsSection)
#include "tst_mirrorssection.moc"
