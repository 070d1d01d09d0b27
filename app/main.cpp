#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvala"));
    QApplication::setApplicationName(QStringLiteral("Corvala"));
    QLabel window(QStringLiteral("Corvala"));
    window.setWindowTitle(QStringLiteral("Corvala"));
    window.resize(1120, 720);
    window.show();
    return app.exec();
}
