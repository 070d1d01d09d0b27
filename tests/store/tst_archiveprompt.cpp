#include "store/ArchivePrompt.h"

#include <QTest>

namespace {

AgentTarget target(const QString& id, const QString& directory, const QSet<QString>& ignored = {}) {
    AgentTarget made;
    made.id = id;
    made.displayName = id;
    made.shortLabel = id.left(1);
    made.skillsDirectoryURL = directory;
    made.ignoredEntryNames = ignored;
    return made;
}

// The target lines sit between these two pieces of the fixed text.
QString targetBlock(const QString& prompt) {
    const QString before = QStringLiteral("（不限于下列已配置目录）：\n");
    const QString after = QStringLiteral("\n   - 同时自动探测本机其他常见或隐藏目录");
    const qsizetype start = prompt.indexOf(before) + before.size();
    return prompt.mid(start, prompt.indexOf(after) - start);
}

} // namespace

class TestArchivePrompt : public QObject {
    Q_OBJECT

private slots:
    // The whole text, byte for byte: an agent reads it literally, and the window and the terminal must agree.
    void wholeTextIsExact() {
        const QList<AgentTarget> targets{
            target("claude", "/home/ada/.claude/skills"),
            target("codex", "/home/ada/.codex/skills", {".system"}),
            // Code point order: punctuation, capitals, small letters, then the full-width A (U+FF21) before the
            // mathematical A (U+1D49C), which UTF-16 order or a locale collation would both get wrong.
            target("custom-1", "/home/ada/tools/skills",
                   {"alpha", ".system", "\U0001D49C", "Zeta", "\uFF21", ".cache"}),
        };
        const QByteArray expected =
            "请帮我把本机散落在各 AI 智能体目录中的 Skills 归档到统一仓库 `/home/ada/my "
            "skills`，并原位替换为一级平铺软链接。请严格遵守以下规则：\n"
            "\n"
            "1. 自动发现并扫描所有存在的智能体 Skills 目录（不限于下列已配置目录）：\n"
            "   - `/home/ada/.claude/skills`\n"
            "   - `/home/ada/.codex/skills`（\u26A0\uFE0F 必须跳过 `.system` 系统内置目录，严禁移动或删除）\n"
            "   - `/home/ada/tools/skills`（\u26A0\uFE0F 必须跳过 `.cache`, `.system`, `Zeta`, `alpha`, `\uFF21`, "
            "`\U0001D49C` 系统内置目录，严禁移动或删除）\n"
            "   - 同时自动探测本机其他常见或隐藏目录（如 "
            "`~/.cursor/skills`、`~/.codeium/windsurf/skills`、`~/.windsurf/skills`、`~/.kiro/skills`、`~/.cline/"
            "skills`、`~/.roo/skills`、`~/.config/*/skills`、`~/*/skills` 等实际存在的目录）。\n"
            "\n"
            "2. 按条目类型分别处理各目录下的一级子条目（跳过 `.DS_Store` 等非 Skill "
            "文件及各智能体受保护的系统目录）：\n"
            "   - **实体目录**（含 `SKILL.md`）：归档移动到 `/home/ada/my skills/<group>/<skill_name>/`。\n"
            "   - **已指向 `/home/ada/my skills` 内部的软链接**：说明已受统一仓库管理，直接跳过保留。\n"
            "   - **指向外部路径的软链接（特殊情况）**：先通过 `readlink` / `realpath` "
            "解析真实源路径；若解析出的目标目录有效且包含 "
            "`SKILL.md`，请**完整复制一份真实目录内容**（解引用拷贝实体及附属 "
            "`references/`、`scripts/`，切勿破坏或移动外部原始目录）到 `/home/ada/my "
            "skills/<group>/<skill_name>/`，再将原软链接替换为指向 `/home/ada/my skills/<group>/<skill_name>`。\n"
            "   - **失效的悬空软链接（broken symlink）**：不要静默删除，请在迁移计划中单独标出并向我确认处理方式。\n"
            "\n"
            "3. 同名去重与分组归类：\n"
            "   - 按来源或业务归类到 `/home/ada/my skills/<group>/<skill_name>/`（例如 "
            "`claude/`、`codex/`、`lark/`、`agents/`、`custom/`）。\n"
            "   - 如果多个目录（含外部软链接解析出的实体）存在同名 "
            "Skill：先对比内容差异；内容一致则合并保留一份，内容不同则分别放在各自 `<group>/` 下（绝不互相覆盖）。\n"
            "\n"
            "4. 重建软链与确认执行：\n"
            "   - 归档完成后，在原智能体目录创建指向 `/home/ada/my skills/<group>/<skill_name>` 的一级平铺软链接（`ln "
            "-s`），保证所有智能体立即可用。\n"
            "   - 先列出完整迁移计划（区分：实体移动 / 外部软链实体拷贝 / 已归档跳过 / "
            "悬空软链或冲突）并等我确认；执行完成后输出迁移结果汇总表。";

        const QString prompt = archivePromptText("/home/ada/my skills", targets);

        QCOMPARE(prompt.toUtf8(), expected);
        QVERIFY(!prompt.endsWith('\n'));
        QVERIFY(prompt.toUtf8().contains("\xE2\x9A\xA0\xEF\xB8\x8F"));
    }

    void targetLines_data() {
        QTest::addColumn<QList<AgentTarget>>("targets");
        QTest::addColumn<QString>("block");

        QTest::newRow("no targets") << QList<AgentTarget>{} << QString();
        QTest::newRow("no ignored names")
            << QList<AgentTarget>{target("a", "/h/.a/skills"), target("b", "/h/.b/skills")}
            << QString("   - `/h/.a/skills`\n   - `/h/.b/skills`");
        QTest::newRow("two ignored names sorted")
            << QList<AgentTarget>{target("x", "/h/x", {".system", ".cache"})}
            << QString("   - `/h/x`（\u26A0\uFE0F 必须跳过 `.cache`, `.system` 系统内置目录，严禁移动或删除）");
        QTest::newRow("order of the list kept")
            << QList<AgentTarget>{target("z", "/h/z"), target("a", "/h/a", {"n"})}
            << QString("   - `/h/z`\n   - `/h/a`（\u26A0\uFE0F 必须跳过 `n` 系统内置目录，严禁移动或删除）");
    }

    void targetLines() {
        QFETCH(QList<AgentTarget>, targets);
        QFETCH(QString, block);
        const QString prompt = archivePromptText("/r", targets);
        QCOMPARE(targetBlock(prompt), block);
        // The root fills every one of its places, and nothing else is left to fill.
        QCOMPARE(prompt.count("`/r/<group>/<skill_name>"), 5);
        QVERIFY(prompt.startsWith("请帮我把本机散落在各 AI 智能体目录中的 Skills 归档到统一仓库 `/r`，"));
        QVERIFY(prompt.contains("**已指向 `/r` 内部的软链接**"));
    }
};

QTEST_GUILESS_MAIN(TestArchivePrompt)
#include "tst_archiveprompt.moc"
