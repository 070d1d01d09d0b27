#include "window/shared/ErrorAlert.h"

#include "store/SkillsStore.h"

namespace {
const char* const alertName = "corvalaErrorAlert";
}

ErrorAlert& ErrorAlert::of(SkillsStore& store) {
    if (auto* alert = store.findChild<ErrorAlert*>(QLatin1String(alertName), Qt::FindDirectChildrenOnly))
        return *alert;
    return *new ErrorAlert(store);
}

ErrorAlert::ErrorAlert(SkillsStore& store)
    : QObject(&store) {
    setObjectName(QLatin1String(alertName));
    // What the store found before the window was there: a repository it could not scan, else a project list it
    // could not read.
    if (const auto& scanError = store.scanError())
        m_message = scanError;
    else if (const auto& projectListError = store.projectListError())
        m_message = projectListError;
    connect(&store, &SkillsStore::scanFailed, this, [this](const QString& message) { report(message); });
}

void ErrorAlert::report(const QString& message) {
    set(message);
}

void ErrorAlert::dismiss() {
    set(std::nullopt);
}

void ErrorAlert::set(const std::optional<QString>& message) {
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}
