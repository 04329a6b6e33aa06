/*
 * Turns a table of control definitions into live child widgets and loads their pictures from the
 * Qt resources under :/pictures/. BuildControls makes each control by its kind, then sets name,
 * geometry and visibility in steps common to all kinds. Image entries go through Picture, which
 * chooses the plain or double-density file before Load decodes it.
 */
#include "ui/definitions.h"

#include "toolkit/controls.h"
#include "toolkit/fonts.h"
#include "toolkit/jpeg.h"

#include <QFile>
#include <QGuiApplication>

namespace ui {

namespace {
void ApplyFont(tk::TLabel* label, const FontDef& f, const QWidget* window) {
    // Without a family, px and style are ignored too.
    if (f.family) label->SetFont(tk::MakeFont(QString::fromLatin1(f.family), f.px, f.style));
    label->SetFontColor(f.color == kWindowText ? window->palette().color(QPalette::WindowText)
                                               : tk::ToQColor(static_cast<tk::TColor>(f.color)));
}
}  // namespace

namespace {
QImage Load(const QString& fileName) {
    const QString path = QStringLiteral(":/pictures/") + fileName;
    // The match is case-sensitive; other names go to QImage, which comes back null if it can't
    // read the file.
    if (fileName.endsWith(QStringLiteral(".jpg"))) return tk::LoadJpeg(path);
    return QImage(path);
}
}  // namespace

QImage Picture(const QString& fileName) {
    // On a denser screen the picture drawn with twice the pixels, so that it
    // is as sharp as the text beside it; at 150 % it is scaled down from it
    // rather than up from the small one.
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QString twice = fileName;
        twice.insert(twice.lastIndexOf(u'.'), QStringLiteral("@2x"));
        if (QFile::exists(QStringLiteral(":/pictures/") + twice)) {
            QImage sharp = Load(twice);
            // Fixed at 2 even on a 150 % screen: 200x100 pixels then count as 100x50, the layout
            // size of the plain picture.
            sharp.setDevicePixelRatio(2);
            return sharp;
        }
    }
    return Load(fileName);
}

void BuildControls(QWidget* client, std::span<const ControlDef> defs) {
    for (const ControlDef& d : defs) {
        QWidget* w = nullptr;
        switch (d.kind) {
        case Kind::Image: {
            auto* im = new tk::TImage(client);
            if (d.picture) {
                im->SetPicture(Picture(QString::fromLatin1(d.picture)));
                im->SetStretch(true);
            }
            w = im;
            break;
        }
        case Kind::Label: {
            auto* lb = new tk::TLabel(client);
            lb->SetAutoSize(false);
            lb->resize(d.width, d.height);
            ApplyFont(lb, d.font, client->window());
            lb->SetTransparent(d.transparent);
            lb->SetCaption(QString::fromUtf8(d.caption));
            lb->SetAutoSize(d.autoSize);
            w = lb;
            break;
        }
        case Kind::ProgressBar: {
            auto* pb = new tk::TProgressBar(client);
            pb->setRange(0, 100);
            w = pb;
            break;
        }
        }
        // Every Kind needs a case above that sets w, since it is dereferenced from here on.
        w->setObjectName(QString::fromLatin1(d.name));
        // An auto-sized label is skipped, or the table's size would replace its own.
        if (d.kind != Kind::Label || !d.autoSize) w->resize(d.width, d.height);
        w->move(d.left, d.top);
        w->setVisible(d.visible);
        tk::SetParentControl(w, client);
    }
}

}  // namespace ui
