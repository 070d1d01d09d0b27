#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The questions asked before a switch touches a link the user made: replacing their link to somewhere else (one
// question for a whole batch) and removing a dangling one. Each runs `go` only on the user's yes; the box is
// window-modal and opened, so tests find it by its object name and press its buttons.
namespace LinkQuestions {

// `places`: one "<link> → <where it points>" line per link that would be replaced.
void askToReplace(QWidget* parent, const QStringList& places, std::function<void()> go,
                  std::function<void()> cancelled = {});

void askToRemoveDangling(QWidget* parent, const QString& link, const QString& pointee, std::function<void()> go);

// "<link> → <pointee>", the home shown as "~" on both sides.
QString placeLine(const QString& link, const QString& pointee);

} // namespace LinkQuestions
