#include "core/base/Collation.h"

#include <QCollator>

namespace Collation {

int compare(const QString& a, const QString& b) {
    // QCollator is not safe to share across threads; scans may run on worker threads too.
    thread_local QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        return c;
    }();
    return collator.compare(a, b);
}

} // namespace Collation
