#include "window/skills/EffectiveLoadText.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace EffectiveLoadText {

QString displayedFolder(const QString& path) {
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (!home.isEmpty() && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

namespace {

QString joinedFolders(const QStringList& folders) {
    QStringList shown;
    for (const QString& folder : folders)
        shown.append(displayedFolder(folder));
    return shown.join(QCoreApplication::translate("EffectiveLoadText", "、"));
}

QStringList otherEntries(const AgentLoads& loads) {
    QStringList folders;
    for (const LoadPlace& place : loads.places) {
        if (!place.loadsSkill())
            folders.append(place.directory);
    }
    return folders;
}

// The alert both questions open, with its "仍然启用"; `addCancel` ends the row with "取消", the default, after any
// other button.
struct TwiceQuestion {
    QMessageBox* box;
    QPushButton* go;
};
TwiceQuestion twiceQuestion(QWidget* parent, const QString& text, const QString& details) {
    auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::translate("EffectiveLoadText", "会加载两次"),
                                text, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("enableTwiceConfirmation"));
    box->setInformativeText(details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* go = box->addButton(QCoreApplication::translate("EffectiveLoadText", "仍然启用"), QMessageBox::AcceptRole);
    go->setObjectName(QStringLiteral("enableTwiceConfirmButton"));
    return {box, go};
}
void addCancel(QMessageBox* box) {
    QPushButton* cancel =
        box->addButton(QCoreApplication::translate("EffectiveLoadText", "取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("enableTwiceCancelButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
}

} // namespace

std::optional<Note> note(const AgentLoads& loads) {
    if (loads.isDuplicate())
        return Note{QCoreApplication::translate("EffectiveLoadText", "会加载两次：") + joinedFolders(loads.twiceDirectories()), true};
    if (loads.isShadowed()) {
        return Note{joinedFolders(otherEntries(loads)) +
                        QCoreApplication::translate("EffectiveLoadText", " 中有同名的其他条目，可能遮蔽此 Skill"),
                    true};
    }
    if (loads.loadsThroughOtherFolder())
        return Note{QCoreApplication::translate("EffectiveLoadText", "已通过 ") +
                        displayedFolder(loads.sharedDirectory()) +
                        QCoreApplication::translate("EffectiveLoadText", " 加载"),
                    false};
    return std::nullopt;
}

QString badgeRemark(const AgentLoads& loads) {
    if (const std::optional<Note> found = note(loads))
        return found->text;
    return {};
}

void enableAfterAsking(QWidget* parent, const AgentTarget& agent, const SkillItem& skill, const AgentLoads& loads,
                       std::function<void()> enable, std::function<void()> cancelled) {
    // An agent that knows skills by their real path loads the second link's skill once: nothing to ask.
    const QString notice = enablingTwiceNotice(agent, skill, loads);
    if (notice.isEmpty()) {
        enable();
        return;
    }
    const TwiceQuestion asked = twiceQuestion(
        parent, notice,
        QCoreApplication::translate("EffectiveLoadText", "已加载自：") + displayedFolder(loads.sharedDirectory()) +
            QCoreApplication::translate("EffectiveLoadText", "\n将链接到：") + displayedFolder(agent.skillsDirectoryURL));
    QMessageBox* question = asked.box;
    QPushButton* go = asked.go;
    addCancel(question);
    QObject::connect(question, &QMessageBox::finished, question,
                     [question, go, enable = std::move(enable), cancelled = std::move(cancelled)](int) {
                         if (question->clickedButton() == go)
                             enable();
                         else if (cancelled)
                             cancelled();
                     });
    question->open();
}

void enableBatchAfterAsking(QWidget* parent, const AgentTarget& agent, const QList<SkillItem>& skills,
                            const std::function<AgentLoads(const SkillItem&)>& loadsOf,
                            std::function<void(const QList<SkillItem>&)> enable) {
    QList<SkillItem> others;
    QStringList lines;
    for (const SkillItem& skill : skills) {
        const AgentLoads loads = loadsOf(skill);
        if (enablingTwiceNotice(agent, skill, loads).isEmpty())
            others.append(skill);
        else
            lines.append(skill.name + QCoreApplication::translate("EffectiveLoadText", "：已加载自 ") +
                         displayedFolder(loads.sharedDirectory()));
    }
    if (lines.isEmpty()) {
        enable(skills);
        return;
    }
    const TwiceQuestion asked = twiceQuestion(
        parent,
        QCoreApplication::translate("EffectiveLoadText", "%1 已通过其他目录加载其中 %2 个 Skill，再链接到 %3 会加载两次。")
            .arg(agent.displayName)
            .arg(lines.size())
            .arg(displayedFolder(agent.skillsDirectoryURL)),
        lines.join(QLatin1Char('\n')));
    QMessageBox* question = asked.box;
    QPushButton* all = asked.go;
    QPushButton* skip =
        question->addButton(QCoreApplication::translate("EffectiveLoadText", "跳过这些"), QMessageBox::AcceptRole);
    skip->setObjectName(QStringLiteral("enableTwiceSkipButton"));
    skip->setEnabled(!others.isEmpty());
    addCancel(question);
    QObject::connect(question, &QMessageBox::finished, question,
                     [question, all, skip, skills, others, enable = std::move(enable)](int) {
                         if (question->clickedButton() == all)
                             enable(skills);
                         else if (question->clickedButton() == skip)
                             enable(others);
                     });
    question->open();
}

} // namespace EffectiveLoadText
