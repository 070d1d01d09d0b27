#pragma once

#include "store/ActionResult.h"

#include <QString>

#include <concepts>
#include <optional>

// What a front end says about an action's answer: the failure of the whole action, else what its value says went
// wrong (a value with `alertText()`, such as links of a batch that failed); nothing when all went well. The window
// shows it in its alert, the command line prints it.
template <typename T> std::optional<QString> failureText(const ActionResult<T>& result) {
    if (!result.succeeded())
        return result.error();
    if constexpr (requires(const T& value) {
                      { value.alertText() } -> std::convertible_to<std::optional<QString>>;
                  })
        return result.value().alertText();
    else
        return std::nullopt;
}
