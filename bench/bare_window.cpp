// The yardstick for the game's start-up: a Qt Widgets program that does
// nothing but show one dialog the size of the game's first window.

#include <QApplication>
#include <QDialog>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Leer"));
    dialog.resize(468, 258);
    dialog.show();
    return QApplication::exec();
}
