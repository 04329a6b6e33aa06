// Start-up, the window definition, the menu, and the end of the program.

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/mDremo.h"
#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/fonts.h"
#include "toolkit/zufall.h"
#include "ui/definitions.h"

#include <QCloseEvent>

using namespace mDremo;

void mDremo::ResetState() {
    Wexa = nullptr;
    ForEachVariable([](const char*, auto& variable) { variable = std::remove_reference_t<decltype(variable)>{}; });
    // Every seed is read from the time of day before it is used; a seed of
    // an earlier window in the same process is no part of this match.
    tk::SetZufallSeed(0);
}

TWexa::TWexa(std::optional<QString> givenName) : givenName_(std::move(givenName)) {
    ResetState();
    Wexa = this;
    LoadDefinition();
    FormCreate();
}

TWexa::~TWexa() {
    if (Wexa == this) Wexa = nullptr;
    // A question taken over from before the window existed is no child.
    delete NamensDialog.data();
}

void TWexa::LoadDefinition() {
    setObjectName(QStringLiteral("Wexa"));
    SetCaption(QStringLiteral("W E X A - Das Spiel"));
    setWindowIcon(QIcon(QPixmap::fromImage(ui::Picture(QStringLiteral("wexa_icon.png")))));
    setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 11));
    Client()->setCursor(Qt::CrossCursor);
    SetKeyPreview(true);
    OnKeyDown = [](tk::Word& key, tk::TShiftState) { TheDoor().FromDesktop({InputKind::Key, key, 0, {}}); };

    BuildMenu();
    SetBorderWidth(1);
    SetClientSize(768, 592);
    SetSizeConstraints(750, 530, 780, 700);
    // On a small screen the field's bottom would lie below its edge.
    SetFitOnScreen();

    ui::BuildControls(Client(), ui::WexaControls());
    auto find = [this]<class T>(T*& field, const char* name) {
        field = Client()->findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
        Q_ASSERT(field);
    };
    find(ImSpielfeld, "ImSpielfeld");
    find(LbSpielerName, "LbSpielerName");
    find(LbSpieler, "LbSpieler");
    find(LbPunktestand, "LbPunktestand");
    find(LbPause, "LbPause");
    find(LbPunkte, "LbPunkte");
    find(LbPauseSchatten, "LbPauseSchatten");
    find(ImRahmen, "ImRahmen");
    find(LbVLeben, "LbVLeben");
    find(LbLeben, "LbLeben");
    find(LbZeit, "LbZeit");
    find(ImRahmen3, "ImRahmen3");
    find(LbSystemuhrzeit, "LbSystemuhrzeit");
    find(LbUhrzeit, "LbUhrzeit");
    find(ImRahmen2, "ImRahmen2");
    find(LbVLeben2, "LbVLeben2");
    find(LbLeben2, "LbLeben2");
    find(LbZeit2, "LbZeit2");
    find(LbPunkte2, "LbPunkte2");
    find(ProBar, "ProBar");
    find(ProBar2, "ProBar2");
    ImSpielfeld->OnMouseMove = [](tk::TShiftState s, int, int y) {
        // Only a held bat button moves anything; the rest of the pointer's
        // travel is no input of the match.
        const int buttons = s & (tk::ssLeft | tk::ssRight);
        if (buttons) TheDoor().FromDesktop({InputKind::Mouse, y, buttons, {}});
    };
    OnResize = [](int w, int h) { TheDoor().FromDesktop({InputKind::Resize, w, h, {}}); };

    BuildTimers();
    ReadLongTimeFormat();
}

void TWexa::BuildMenu() {
    QMenuBar* bar = MenuBar();
    auto item = [bar](tk::TMenuItem* parent, const char* name, const QString& caption, const QKeySequence& key,
                      const char* picture) {
        auto* m = new tk::TMenuItem(bar, parent, QString::fromLatin1(name), caption);
        m->SetShortCut(key);
        m->SetPicture(ui::Picture(QString::fromLatin1(picture)));
        return m;
    };
    Start1 = item(nullptr, "Start1", QStringLiteral("Start"), QKeySequence(Qt::CTRL | Qt::Key_S), "menu_start.png");
    Schwierigkeitsstufe1 = item(nullptr, "Schwierigkeitsstufe1", QStringLiteral("Schwierigkeitsstufe"),
                                QKeySequence(Qt::CTRL | Qt::Key_G), "menu_schwierigkeit.png");
    Leicht1 = item(Schwierigkeitsstufe1, "Leicht1", QStringLiteral("Leicht"), QKeySequence(Qt::CTRL | Qt::Key_A),
                   "menu_leicht.png");
    Normal1 = item(Schwierigkeitsstufe1, "Normal1", QStringLiteral("Normal"), QKeySequence(Qt::CTRL | Qt::Key_B),
                   "menu_normal.png");
    Schwer1 = item(Schwierigkeitsstufe1, "Schwer1", QStringLiteral("Schwer"), QKeySequence(Qt::CTRL | Qt::Key_C),
                   "menu_schwer.png");
    Namenndern1 = item(nullptr, "Namenndern1", QStringLiteral("Namen ändern"), QKeySequence(Qt::CTRL | Qt::Key_N),
                       "menu_name.png");
    Hilfe1 = item(nullptr, "Hilfe1", QStringLiteral("Hilfe"), QKeySequence(Qt::CTRL | Qt::Key_H), "menu_hilfe.png");
    Extras1 = item(nullptr, "Extras1", QStringLiteral("Extras"), QKeySequence(Qt::CTRL | Qt::Key_E), "menu_extras.png");
    Informationen1 = item(Extras1, "Informationen1", QStringLiteral("Informationen"),
                          QKeySequence(Qt::CTRL | Qt::Key_I), "menu_info.png");
    Uhrzeitanzeigen1 = item(Extras1, "Uhrzeitanzeigen1", QStringLiteral("Uhrzeit anzeigen"),
                            QKeySequence(Qt::CTRL | Qt::Key_U), "menu_uhrzeit.png");
    Beenden1 = item(nullptr, "Beenden1", QStringLiteral("Beenden"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B),
                    "menu_beenden.png");

    auto command = [](MenuCommand c) {
        return [c] { TheDoor().FromDesktop({InputKind::Menu, static_cast<std::int32_t>(c), 0, {}}); };
    };
    Start1->OnClick = command(MenuCommand::Start);
    Leicht1->OnClick = command(MenuCommand::Leicht);
    Normal1->OnClick = command(MenuCommand::Normal);
    Schwer1->OnClick = command(MenuCommand::Schwer);
    Namenndern1->OnClick = command(MenuCommand::NamenAendern);
    Hilfe1->OnClick = [this] { Hilfe1Click(); };
    Informationen1->OnClick = [this] { Informationen1Click(); };
    Uhrzeitanzeigen1->OnClick = [this] { Uhrzeitanzeigen1Click(); };
    Beenden1->OnClick = [this] { Beenden1Click(); };
}

void TWexa::BuildTimers() {
    auto timer = [this](const char* name, int interval, void (TWexa::*handler)()) {
        auto* t = new tk::TTimer(this, interval);
        t->setObjectName(QString::fromLatin1(name));
        t->OnTimer = [this, handler] { (this->*handler)(); };
        return t;
    };
    Tm = timer("Tm", 1, &TWexa::TmTimer);
    Tm2 = timer("Tm2", 1, &TWexa::Tm2Timer);
    Tm3 = timer("Tm3", 1, &TWexa::Tm3Timer);
    Tm4Countdown = timer("Tm4Countdown", 1000, &TWexa::Tm4CountdownTimer);
    Tm5ProBar = timer("Tm5ProBar", 1000, &TWexa::Tm5ProBarTimer);
    Tm6Systemuhrzeit = timer("Tm6Systemuhrzeit", 1000, &TWexa::TmUhrzeitTimer);
}

void TWexa::FormCreate() {
    SetLeft(150);
    SetTop(50);

    Schlaeger = new TSchlaeger(this);
    tk::SetParentControl(Schlaeger, Client());
    Schlaeger->SetLeft(728);
    Schlaeger->SetTop(272);
    Schlaeger->Hide();

    Schlaeger2 = new TSchlaeger(this);
    tk::SetParentControl(Schlaeger2, Client());
    Schlaeger2->SetLeft(7);
    Schlaeger2->SetTop(272);
    Schlaeger2->SetBrushColor(tk::clYellow);
    Schlaeger2->SetPenColor(tk::clOlive);
    Schlaeger2->Hide();

    Ball = new TBall(this);
    tk::SetParentControl(Ball, Client());
    Ball->SetLeft(344);
    Ball->SetTop(296);
    Ball->Hide();

    tk::ZufallStart();
    Schwierigkeitsstufe1->SetEnabled(false);
    SpielernameAbfragen();

    Aktiv = true;
    HindernisNormalDa = false;
    HindernisSchwerDa = false;
    Leicht1->SetCaption(QStringLiteral("--> Leicht"));
    Countdown = 3;
    Punkte2 = 0;
    Punkte = 0;
    Leben = 5;
    Leben2 = 5;
    LbLeben->SetCaption(QString::number(Leben));
    LbLeben2->SetCaption(QString::number(Leben2));
    ProBar->SetPosition(ProBar->Max());
    ProBar2->SetPosition(ProBar2->Max());
}

void TWexa::SpielernameAbfragen() {
    // Every query gets a fresh dialog; the one before is hidden for good and
    // is released here instead of piling up until the program ends.
    delete NamensDialog.data();
    if (givenName_) {
        SpielerName = *givenName_;
        givenName_.reset();
        tk::CurrentClock().Settle();
        TheDoor().Note({InputKind::Name, 0, 0, SpielerName});
        LbSpielerName->SetCaption(SpielerName);
        return;
    }
    NamensDialog = TSpielername::TakeAhead();
    if (NamensDialog)
        NamensDialog->SetOwner(this);
    else
        NamensDialog = new TSpielername(this);
    NamensDialog->ShowModal();
    if (!NamensDialog) return;
    // Hidden now: it joins the window's other dialogs without being seen.
    if (NamensDialog->parentWidget() != this) NamensDialog->setParent(this, NamensDialog->windowFlags());
    SpielerName = NamensDialog->GetSpielername();
    // The answer lands after every timer due by now, as a key would.
    tk::CurrentClock().Settle();
    TheDoor().Note({InputKind::Name, 0, 0, SpielerName});
    LbSpielerName->SetCaption(SpielerName);
}

void TWexa::Namenndern1Click() { SpielernameAbfragen(); }

void TWexa::Beenden1Click() { close(); }

void TWexa::closeEvent(QCloseEvent* e) {
    // The program ends with its main window: nothing may tick on after it.
    for (tk::TTimer* t : {Tm, Tm2, Tm3, Tm4Countdown, Tm5ProBar, Tm6Systemuhrzeit}) t->Stop();
    closed_ = true;
    tk::TForm::closeEvent(e);
}

void TWexa::ApplyClientSize(int w, int h) {
    // A size from a replay or a peer is given to the window too, so the
    // picture matches the match.
    if (ClientWidth() != w || ClientHeight() != h) SetClientSize(w, h);
    // The playfield keeps its centre relative to the client area; all else
    // keeps its distance to the top left.
    ImSpielfeld->SetLeft(qRound(384.0 * w / 768.0) - 384);
    ImSpielfeld->SetTop(qRound(312.0 * h / 592.0) - 224);
}
