#include "store/ArchivePrompt.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

// Code point order, so that names outside the basic plane sort where their characters belong rather than where
// their UTF-16 surrogates would put them.
bool precedesByCodePoint(const QString& a, const QString& b) {
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

QString targetLine(const AgentTarget& target) {
    QString line = QStringLiteral("   - `") + target.skillsDirectoryURL + QStringLiteral("`");
    if (target.ignoredEntryNames.isEmpty())
        return line;
    QStringList names(target.ignoredEntryNames.cbegin(), target.ignoredEntryNames.cend());
    std::sort(names.begin(), names.end(), precedesByCodePoint);
    // U+26A0 WARNING SIGN with U+FE0F so that every terminal and editor draws it as an emoji.
    line += QCoreApplication::translate("ArchivePrompt", "（\u26A0\uFE0F 必须跳过 `") +
            names.join(QStringLiteral("`, `")) +
            QCoreApplication::translate("ArchivePrompt", "` 系统内置目录，严禁移动或删除）");
    return line;
}

} // namespace

QString archivePromptText(const QString& skillsRootPath, const QList<AgentTarget>& targets) {
    const QString& root = skillsRootPath;
    QStringList lines;
    lines.reserve(targets.size());
    for (const AgentTarget& target : targets)
        lines.append(targetLine(target));

    QString text;
    text +=
        QCoreApplication::translate("ArchivePrompt", "请帮我把本机散落在各 AI 智能体目录中的 Skills 归档到统一仓库 `");
    text += root;
    text += QCoreApplication::translate("ArchivePrompt",
                                        "`，并原位替换为一级平铺软链接。请严格遵守以下规则：\n\n"
                                        "1. 自动发现并扫描所有存在的智能体 Skills 目录（不限于下列已配置目录）：\n");
    text += lines.join(QLatin1Char('\n'));
    text += QCoreApplication::translate(
        "ArchivePrompt",
        "\n   - 同时自动探测本机其他常见或隐藏目录（如 `~/.cursor/skills`、`~/.codeium/windsurf/skills`、"
        "`~/.windsurf/skills`、`~/.kiro/skills`、`~/.cline/skills`、`~/.roo/skills`、`~/.config/*/skills`、"
        "`~/*/skills` 等实际存在的目录）。\n\n"
        "2. 按条目类型分别处理各目录下的一级子条目（跳过 `.DS_Store` 等非 Skill 文件及各智能体受保护的系统目录）：\n"
        "   - **实体目录**（含 `SKILL.md`）：归档移动到 `");
    text += root;
    text += QCoreApplication::translate("ArchivePrompt", "/<group>/<skill_name>/`。\n   - **已指向 `");
    text += root;
    text += QCoreApplication::translate(
        "ArchivePrompt",
        "` 内部的软链接**：说明已受统一仓库管理，直接跳过保留。\n"
        "   - **指向外部路径的软链接（特殊情况）**：先通过 `readlink` / `realpath` 解析真实源路径；若解析出的目标目录"
        "有效且包含 `SKILL.md`，请**完整复制一份真实目录内容**（解引用拷贝实体及附属 `references/`、`scripts/`，"
        "切勿破坏或移动外部原始目录）到 `");
    text += root;
    text += QCoreApplication::translate("ArchivePrompt", "/<group>/<skill_name>/`，再将原软链接替换为指向 `");
    text += root;
    text += QCoreApplication::translate(
        "ArchivePrompt",
        "/<group>/<skill_name>`。\n"
        "   - **失效的悬空软链接（broken symlink）**：不要静默删除，请在迁移计划中单独标出并向我确认处理方式。\n\n"
        "3. 同名去重与分组归类：\n"
        "   - 按来源或业务归类到 `");
    text += root;
    text += QCoreApplication::translate(
        "ArchivePrompt",
        "/<group>/<skill_name>/`（例如 `claude/`、`codex/`、`lark/`、`agents/`、`custom/`）。\n"
        "   - 如果多个目录（含外部软链接解析出的实体）存在同名 Skill：先对比内容差异；内容一致则合并保留一份，"
        "内容不同则分别放在各自 `<group>/` 下（绝不互相覆盖）。\n\n"
        "4. 重建软链与确认执行：\n"
        "   - 归档完成后，在原智能体目录创建指向 `");
    text += root;
    text += QCoreApplication::translate(
        "ArchivePrompt",
        "/<group>/<skill_name>` 的一级平铺软链接（`ln -s`），保证所有智能体立即可用。\n"
        "   - 先列出完整迁移计划（区分：实体移动 / 外部软链实体拷贝 / 已归档跳过 / 悬空软链或冲突）并等我确认；"
        "执行完成后输出迁移结果汇总表。");
    return text;
}
