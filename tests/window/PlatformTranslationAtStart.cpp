#include "window/shared/PlatformTranslation.h"

#include <QCoreApplication>

// Window tests see the texts as this desktop's build shows them, as the window's own start-up installs them.
static void installPlatformTranslation() {
    PlatformTranslation::install();
}
Q_COREAPP_STARTUP_FUNCTION(installPlatformTranslation)
