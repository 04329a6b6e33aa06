// The yardstick for the game's start-up: a Qt Widgets program that does
// nothing but show one dialog the size of the game's first window. With
// --question the dialog asks what the game's first window asks, in stock
// widgets: the same text in the same faces, an edit box and two buttons.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

namespace {
QFont Face(const char* family, int pixels, bool bold) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
}  // namespace

int main(int argc, char** argv) {
    const bool question = argc > 1 && std::strcmp(argv[1], "--question") == 0;
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Leer"));
    dialog.resize(468, 258);
    if (question) {
        auto* text =
            new QLabel(QStringLiteral("Geben Sie bitte Ihren Namen ein, damit das Spiel beginnen kann."), &dialog);
        text->setFont(Face("Liberation Serif", 15, true));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        text->setGeometry(0, 24, 457, 40);
        auto* edit = new QLineEdit(&dialog);
        edit->setFont(Face("Liberation Sans", 19, true));
        edit->setGeometry(72, 88, 313, 33);
        auto* ok = new QPushButton(QStringLiteral("Ok"), &dialog);
        ok->setFont(Face("Liberation Sans", 13, true));
        ok->setGeometry(24, 176, 129, 49);
        auto* cancel = new QPushButton(QStringLiteral("Abbruch"), &dialog);
        cancel->setFont(Face("Liberation Sans", 13, true));
        cancel->setGeometry(304, 176, 129, 49);
        edit->setFocus();
    }
    dialog.show();
    return QApplication::exec();
}
