/*
 * Turns the dialogs' plain definitions into a window look and finished buttons, with pictures
 * fetched by name through ui::Picture.
 */
#include "dialogs/mDialogBau.h"

#include "toolkit/fonts.h"
#include "ui/definitions.h"

#include <QIcon>
#include <QPalette>

namespace dialogbau {

void SetWindowLook(tk::TForm& form, const QColor& colour, const QFont& font, std::initializer_list<const char*> icons) {
    QPalette pal = form.palette();
    pal.setColor(QPalette::Window, colour);
    form.setPalette(pal);
    form.setAutoFillBackground(true);
    form.setFont(font);
    if (icons.size()) SetWindowIcon(form, icons);
}

void SetWindowIcon(tk::TForm& form, std::initializer_list<const char*> icons) {
    QIcon icon;
    // Each picture joins the same icon as a further size, from which Qt picks the one that fits.
    for (const char* name : icons) icon.addPixmap(QPixmap::fromImage(ui::Picture(QString::fromLatin1(name))));
    form.setWindowIcon(icon);
}

tk::TBitBtn* BuildButton(QWidget* client, const ButtonDef& d) {
    auto* b = new tk::TBitBtn(client);
    // Child finds a button by this name. Names are read as Latin-1, captions as UTF-8, so
    // "Schließen" keeps its ß.
    b->setObjectName(QString::fromLatin1(d.name));
    b->SetBounds(d.left, d.top, d.width, d.height);
    b->setText(QString::fromUtf8(d.caption));
    b->setAccessibleName(QString::fromUtf8(d.caption));
    b->setFont(tk::MakeFont(QString::fromLatin1(d.family), d.px, d.style));
    b->SetGlyph(ui::Picture(QString::fromLatin1(d.glyph)));
    tk::SetParentControl(b, client);
    return b;
}

}  // namespace dialogbau
