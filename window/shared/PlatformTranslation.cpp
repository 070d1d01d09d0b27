#include "window/shared/PlatformTranslation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace PlatformTranslation {

bool install() {
#ifdef Q_OS_MACOS
    return true;
#else
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral(":/translations/corvala_linux.qm")) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
#endif
}

} // namespace PlatformTranslation
