#pragma once

#include "store/SkillsStore.h"

#include <QPointer>

// What a background action hands back when the window started it: a failure goes to the main window's alert.
// Nothing is shown when the store went away before the answer came.
inline auto showFailureInAlert(SkillsStore* store) {
    return [store = QPointer<SkillsStore>(store)](const auto& result) {
        if (!result.succeeded() && store)
            store->setLastErrorMessage(result.error());
    };
}
