#pragma once

#include <QString>

#include <optional>
#include <utility>

// What an action that has nothing to hand back answers on success.
struct ActionDone {
    friend bool operator==(const ActionDone&, const ActionDone&) = default;
};

// The one answer every action of the store and its models gives: what it made, or the user-facing text of why it
// failed. An action over several items (links, folders, skills) makes a list of per-item results its value, each
// with its own error, so a batch that partly failed still says what happened to every item; `error` is then kept
// for a failure of the whole action (a file that cannot be read, a busy repository).
//
// The window shows `error()` in its alert and the command line prints it: no caller reads a failure back from
// anywhere else.
template <typename T = ActionDone> class ActionResult {
public:
    ActionResult(T value)
        : m_value(std::move(value)) {}
    static ActionResult failure(QString error) {
        ActionResult result;
        result.m_error = std::move(error);
        return result;
    }

    bool succeeded() const { return !m_error.has_value(); }
    explicit operator bool() const { return succeeded(); }

    // Only on success. A temporary answer hands its value out by value, so `for (… : action().value())` does not
    // walk a value that is already gone.
    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T value() && { return std::move(*m_value); }
    const std::optional<T>& valueIfAny() const { return m_value; }
    // Empty on success.
    QString error() const { return m_error.value_or(QString()); }
    const std::optional<QString>& errorIfAny() const { return m_error; }

private:
    ActionResult() = default;

    std::optional<T> m_value;
    std::optional<QString> m_error;
};
