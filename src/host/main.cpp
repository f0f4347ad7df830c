// The program: opens the main window. The app library takes over this window
// once it has screens.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tendaro"));
    QApplication::setApplicationName(QStringLiteral("Tendaro"));
    QApplication::setApplicationVersion(QStringLiteral("1.12.2+14"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tendaro"));
    window.setGeometry(10, 10, 1366, 768);
    window.show();
    return QApplication::exec();
}
