#include "store/BackgroundWork.h"

#include <algorithm>

namespace BackgroundWork {

QThreadPool* utilityPool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setThreadPriority(QThread::LowPriority);
        created->setMaxThreadCount(2);
        return created;
    }();
    return pool;
}

QThreadPool* userInitiatedPool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setThreadPriority(QThread::NormalPriority);
        created->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return created;
    }();
    return pool;
}

QString describe(const std::exception& error) {
    return describeException(error);
}

} // namespace BackgroundWork
