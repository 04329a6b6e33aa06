/*
 * Builds the help window, in which two text boxes share one place over an empty tab control.
 * Switching tabs calls PgCntrlChange, which shows one box and hides the other according to the
 * tab's caption. The constructor's order matters: the controls are made first, then stacked, then
 * FormCreate shows the rules, and only then is the focus set. The close button and Escape both end
 * in Close().
 */
#include "dialogs/mHilfeFenster.h"

#include "dialogs/mDialogBau.h"
#include "toolkit/fonts.h"

#include <QTabBar>

namespace {
// Blanks are part of the layout: they line the keys up under each other.
const char* const kSteuerung[] = {
    "Wexa - Das Spiel: Steuerung",
    "",
    "",
    "Tastatur:    W  -   Oben (Linker Schläger)",
    "                   S  -   Unten (Linker Schläger)",
    "",
    "  Pfeiltaste OBEN  -   Hoch  (Rechter Schläger)",
    "  Pfeiltaste UNTEN   -   Runter (Rechter Schläger)",
    "",
    "",
    "Maus:    Rechte Maustaste + Mausbewegung",
    "              -  Hoch und Runter (Rechter Schläger)",
    "",
    "             Linke Maustaste + Mausbewegung",
    "              -  Hoch und Runter (Linker Schläger)",
    "",
    "",
    "P  -   Pause",
    "",
    "",
    "Esc - Spiel beenden",
};

const char* const kSpielanleitung[] = {
    "Wexa - Das Spiel: Spielanleitung",
    "",
    "Bei dem vorliegendem Programm handelt es sich ",
    "um das Spiel \"Wexa\".",
    "Der Sinn dieses Spiel ist es, mit einem \"Schläger\" ",
    "(Vertikales Shape), den Ball so zu treffen, ",
    "dass der andere Spieler den Ball nicht mehr zurück",
    "spielen kann. ",
    "Dabei ist darauf zu achten, dass man den Ball",
    "auf der eigenen Seite nicht durchlässt.",
    "Berührt der Ball jedoch die eigene Seite ",
    "oder der Zeitbalken läuft komplett aus, dann ",
    "wird ein Leben von insgesamt fünf abgezogen.",
    "Durch die erzielten \"Tore\" (Nicht Treffen des",
    "Balles des Gegners) auf den Spielfeld-",
    "seiten, erhält man Punkte, welche ausschlaggebend",
    "für das Endergebnis sind.",
    "",
    "Sobald man die Schwierigkeitsstufe verändert,",
    "werden Objekte in dem Spielfeld",
    "auftauchen die das Spielen erschweren.",
};

// N is deduced from the array, so lines can be added to either text without keeping a count. The
// texts hold umlauts and are therefore read as UTF-8.
template <std::size_t N>
QStringList Lines(const char* const (&text)[N]) {
    QStringList out;
    for (const char* line : text) out << QString::fromUtf8(line);
    return out;
}

// Gives both boxes the same bounds, so just one of them may be visible at a time. They span 24 to
// 24 + 385 = 409 down, where the close button begins.
void SetupMemo(tk::TMemo* memo, const char* name, const QStringList& lines) {
    memo->setObjectName(QString::fromLatin1(name));
    memo->SetBounds(0, 24, 281, 385);
    memo->setFont(tk::MakeFont(QStringLiteral("Sylfaen"), 13));
    QPalette pal = memo->palette();
    pal.setColor(QPalette::Text, pal.color(QPalette::ButtonText));
    memo->setPalette(pal);
    // The viewport is a widget of its own and covers the text area, so setting the cursor on the
    // box alone would not change it there.
    memo->viewport()->setCursor(Qt::PointingHandCursor);
    memo->setCursor(Qt::PointingHandCursor);
    memo->SetLines(lines);
}
}  // namespace

THilfe::THilfe(QWidget* owner) : tk::TForm(owner) {
    setObjectName(QStringLiteral("Hilfe"));
    SetCaption(QStringLiteral("H i l f e"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"icon_hilfe16.png", "icon_hilfe32.png"});
    SetToolWindow();
    SetClientSize(281, 444);
    SetFixedFrame();

    MemSpielanleitung = new tk::TMemo(Client());
    SetupMemo(MemSpielanleitung, "MemSpielanleitung", Lines(kSpielanleitung));
    MemSpielanleitung->hide();
    MemSpielanleitung->setAccessibleName(QStringLiteral("Spielanleitung"));

    // Wider than the window on purpose of its numbers: it runs from -8 to -8 + 297 = 289 across a
    // client width of 281, and down to 409 + 41 = 450 of 444, so its side and bottom edges are cut
    // off.
    BitBtClose = dialogbau::BuildButton(
        Client(), {"BitBtClose", -8, 409, 297, 41, "Schließen", "Sylfaen", 13, tk::fsBold, "btn_abbruch.png"});
    BitBtClose->setCursor(Qt::PointingHandCursor);

    PgCntrl = new tk::TPageControl(Client());
    PgCntrl->setObjectName(QStringLiteral("PgCntrl"));
    // Reaches down to 426 and so overlaps the button, which starts at 409; the raise order further
    // down keeps the button on top.
    PgCntrl->SetBounds(0, 0, 281, 426);
    PgCntrl->setFont(tk::MakeFont(QStringLiteral("Sylfaen"), 13, tk::fsBold | tk::fsItalic));
    PgCntrl->setCursor(Qt::PointingHandCursor);
    PgCntrl->setAccessibleName(QStringLiteral("Hilfeseiten"));
    // Flat tabs; no scrolling of the tab row, every tab stays in sight.
    PgCntrl->setDocumentMode(true);
    PgCntrl->setUsesScrollButtons(false);
    // PgCntrlChange compares against these two captions, so a change here has to be made there as
    // well.
    TabSheet1 = PgCntrl->AddPage(QStringLiteral("Spielanleitung"), QStringLiteral("TabSheet1"));
    TabSheet2 = PgCntrl->AddPage(QStringLiteral("Steuerung"), QStringLiteral("TabSheet2"));
    for (int i = 0; i < PgCntrl->count(); ++i) PgCntrl->tabBar()->setTabTextColor(i, tk::ToQColor(tk::clRed));
    PgCntrl->setCurrentIndex(0);
    // Set after the pages are added and the first is chosen, so neither step can call
    // PgCntrlChange while MemSteuerung is still unset.
    PgCntrl->OnChange = [this] { PgCntrlChange(); };

    MemSteuerung = new tk::TMemo(Client());
    SetupMemo(MemSteuerung, "MemSteuerung", Lines(kSteuerung));
    // Hidden explicitly, because a child that was merely never shown would appear together with
    // the form.
    MemSteuerung->hide();
    MemSteuerung->setAccessibleName(QStringLiteral("Steuerung"));

    // The text boxes lie over the page area of the tabs, which stay empty.
    for (QWidget* w : std::initializer_list<QWidget*>{PgCntrl, MemSteuerung, BitBtClose, MemSpielanleitung}) w->raise();
    setTabOrder(MemSpielanleitung, BitBtClose);
    setTabOrder(BitBtClose, PgCntrl);
    setTabOrder(PgCntrl, MemSteuerung);

    SetKeyPreview(true);
    OnKeyDown = [this](tk::Word& key, tk::TShiftState shift) { FormKeyDown(key, shift); };
    BitBtClose->OnClick = [this] { BitBtCloseClick(); };

    FormCreate();
    // Only a shown control can be the one the window opens with.
    MemSpielanleitung->setFocus();
}

void THilfe::BitBtCloseClick() { Close(); }

void THilfe::FormCreate() { MemSpielanleitung->show(); }

// A caption that matches neither name leaves the visible box as it is.
void THilfe::PgCntrlChange() {
    const QString page = PgCntrl->ActivePageCaption();
    if (page == QLatin1String("Spielanleitung")) {
        MemSpielanleitung->show();
        MemSteuerung->hide();
    } else if (page == QLatin1String("Steuerung")) {
        MemSpielanleitung->hide();
        MemSteuerung->show();
    }
}

void THilfe::FormKeyDown(tk::Word& key, tk::TShiftState) {
    if (key == tk::VK_ESCAPE) Close();
}
