#pragma once

// What the store and its actions share for work off the main thread: the two pools, plain-value outcomes and the
// hand-back to the main thread. Private to app/store.

#include "core/base/CorvalaError.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <optional>
#include <variant>

namespace BackgroundWork {

// Status inspection is housekeeping the user did not ask for: it gets its own pool at low priority so that it
// never delays the actions the user is waiting on. The pools are deliberately never destroyed: a destructor
// would wait for a running push or clone and hold up quitting.
QThreadPool* utilityPool();
QThreadPool* userInitiatedPool();

// What background work hands back: a value, or the user-facing text of the error it caught. Errors are caught
// inside the worker so that nothing but plain values crosses threads.
template <typename T> using Outcome = std::variant<T, QString>;

struct Done {};

QString describe(const std::exception& error);

template <typename Function> auto capturing(Function function) -> Outcome<decltype(function())> {
    try {
        return function();
    } catch (const std::exception& error) {
        return describe(error);
    }
}

// A finished registry future: its value, the text of its error, or nothing at all when it was cancelled because
// the service went away.
template <typename T> std::optional<Outcome<T>> settled(QFuture<T> future) {
    try {
        future.waitForFinished();
    } catch (const std::exception& error) {
        return Outcome<T>(std::in_place_index<1>, describe(error));
    }
    if (future.resultCount() == 0)
        return std::nullopt;
    return Outcome<T>(std::in_place_index<0>, future.result());
}

// Delivers a future's result to `handler` on the owner's thread. The watcher is a child of `owner` (the store):
// when the store is destroyed first, the watcher goes with it and the handler never runs.
template <typename T, typename Handler> void whenFinished(QObject* owner, const QFuture<T>& future, Handler handler) {
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, handler = std::move(handler)]() mutable {
        watcher->deleteLater();
        handler(watcher->future());
    });
    watcher->setFuture(future);
}

} // namespace BackgroundWork
