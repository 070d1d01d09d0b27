#pragma once

#include "store/ActionFailure.h"
#include "store/ActionResult.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class SkillsStore;

// The failure the window's alert is to show: the text an action that went wrong answered with, kept until the
// alert is dismissed, so a failure from the tray menu waits for the window to appear. Every view and dialog hands
// the answers it got here; `MainSplitView` shows the alert. One per store, a child of it made on first use, like
// the window's other per-store helpers; the store never sees it.
class ErrorAlert final : public QObject {
    Q_OBJECT

public:
    static ErrorAlert& of(SkillsStore& store);

    // What the alert shows; nothing when there is nothing to show.
    const std::optional<QString>& message() const { return m_message; }

    // A newer failure replaces the text of an alert already open.
    void report(const QString& message);
    // The answer's failure (`failureText`), if it has one.
    template <typename T> void report(const ActionResult<T>& result) {
        if (const std::optional<QString> text = failureText(result))
            report(*text);
    }
    // For an action that answers later: reports its answer, unless the store went away first.
    template <typename T = ActionDone> std::function<void(const ActionResult<T>&)> reporter() {
        return [alert = QPointer<ErrorAlert>(this)](const ActionResult<T>& result) {
            if (alert)
                alert->report(result);
        };
    }
    // For an action that answers later, whatever the type of its answer: what `reporter` does.
    auto answers() {
        return [alert = QPointer<ErrorAlert>(this)](const auto& result) {
            if (alert)
                alert->report(result);
        };
    }
    // The alert went away: the failure has been seen.
    void dismiss();

signals:
    void messageChanged();

private:
    explicit ErrorAlert(SkillsStore& store);
    void set(const std::optional<QString>& message);

    std::optional<QString> m_message;
};
