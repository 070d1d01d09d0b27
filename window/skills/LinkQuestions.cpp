#include "window/skills/LinkQuestions.h"

#include "window/skills/EffectiveLoadText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace LinkQuestions {

namespace {

void ask(QWidget* parent, const QString& name, const QString& title, const QString& text, const QString& details,
         const QString& yes, std::function<void()> go, std::function<void()> cancelled) {
    auto* question = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    question->setObjectName(name);
    question->setInformativeText(details);
    question->setTextFormat(Qt::PlainText);
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = question->addButton(yes, QMessageBox::AcceptRole);
    confirm->setObjectName(name + QStringLiteral("ConfirmButton"));
    QPushButton* cancel =
        question->addButton(QCoreApplication::translate("LinkQuestions", "取消"), QMessageBox::RejectRole);
    cancel->setObjectName(name + QStringLiteral("CancelButton"));
    // The user's link is their data: the safe answer is the one Return gives.
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    QObject::connect(question, &QMessageBox::finished, question,
                     [question, confirm, go = std::move(go), cancelled = std::move(cancelled)](int) {
                         if (question->clickedButton() == confirm)
                             go();
                         else if (cancelled)
                             cancelled();
                     });
    question->open();
}

} // namespace

QString placeLine(const QString& link, const QString& pointee) {
    return EffectiveLoadText::displayedFolder(link) + QStringLiteral(" → ") +
           EffectiveLoadText::displayedFolder(pointee);
}

void askToReplace(QWidget* parent, const QStringList& places, std::function<void()> go,
                  std::function<void()> cancelled) {
    const QString text =
        places.size() == 1
            ? QCoreApplication::translate("LinkQuestions",
                                          "这里已有一个指向别处的软链接，替换后它原来指向的位置不再被加载。")
            : QCoreApplication::translate("LinkQuestions",
                                          "有 %1 处已有指向别处的软链接，替换后它们原来指向的位置不再被加载。")
                  .arg(places.size());
    ask(parent, QStringLiteral("replaceLinkConfirmation"), QCoreApplication::translate("LinkQuestions", "替换软链接？"),
        text, places.join(QLatin1Char('\n')), QCoreApplication::translate("LinkQuestions", "替换"), std::move(go),
        std::move(cancelled));
}

void askToRemoveDangling(QWidget* parent, const QString& link, const QString& pointee, std::function<void()> go) {
    ask(parent, QStringLiteral("removeDanglingLinkConfirmation"),
        QCoreApplication::translate("LinkQuestions", "移除失效链接？"),
        QCoreApplication::translate("LinkQuestions",
                                    "这个软链接指向的位置已不存在。只移除链接本身，不会删除任何文件。"),
        placeLine(link, pointee), QCoreApplication::translate("LinkQuestions", "移除"), std::move(go), {});
}

} // namespace LinkQuestions
