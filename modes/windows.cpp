/*
 * Lays out the modes' dialogs from small tables of labels and buttons and ties the buttons to the
 * answer. A constructor sets the window's look, builds the controls inside Client(), then looks
 * the labels up by the names in the tables, so a name changed in one place must change in the
 * other. In the two questions a click sets a flag and closes the window; whoever opened it reads
 * the answer afterwards through the class's getters.
 */
#include "modes/windows.h"

#include "dialogs/mDialogBau.h"
#include "toolkit/fonts.h"
#include "ui/definitions.h"

#include <QButtonGroup>

namespace modes {

namespace {
// clang-format off
const ui::ControlDef kLabels[] = {
    {"LbSeite", ui::Kind::Label, 16, 16, 436, 22, "Der Computer spielt:", {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
    {"LbStaerke", ui::Kind::Label, 16, 84, 436, 22, "Seine Stärke:", {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
};
const dialogbau::ButtonDef kOk = {"BitBtOk", 24, 176, 129, 49, "&Ok", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kAbbruch = {
    "BitBtAbbruch", 304, 176, 129, 49, "&Abbrechen", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};

const ui::ControlDef kFrage[] = {
    {"LbFrage", ui::Kind::Label, 16, 24, 436, 25, "Wollen Sie die laufende Partie wirklich beenden?",
     {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
};
const dialogbau::ButtonDef kJa = {"BitBtOk", 32, 72, 129, 49, "&Ja", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kNein = {
    "BitBtAbbruch", 304, 72, 129, 49, "&Nein", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};
// clang-format on
}  // namespace

// The arguments only choose what is ticked at first. Both sides give RbBeide, left alone RbLinks,
// anything else RbRechts, even neither side; a strength other than 1 or 3 falls back to 2.
TGegenComputer::TGegenComputer(QWidget* owner, bool left, bool right, int strength) : tk::TForm(owner) {
    setObjectName(QStringLiteral("GegenComputer"));
    SetCaption(QStringLiteral("Gegen den Computer"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"wexa_icon.png"});
    move(353, 255);
    SetOuterSize(468, 258);
    ui::BuildControls(Client(), kLabels);
    LbSeite = dialogbau::Child<tk::TLabel>(Client(), "LbSeite");
    LbStaerke = dialogbau::Child<tk::TLabel>(Client(), "LbStaerke");
    const QFont font = tk::MakeFont(QStringLiteral("MS Sans Serif"), 13);
    // A button is 140 wide and the columns start at 24, 170 and 316, so 6 pixels stay free between
    // neighbours.
    auto radio = [this, &font](const char* name, const QString& caption, int left, int top, QButtonGroup* group) {
        auto* r = new tk::Geometry<QRadioButton>(caption, Client());
        r->setObjectName(QString::fromLatin1(name));
        r->setFont(font);
        r->SetBounds(left, top, 140, 24);
        tk::SetParentControl(r, Client());
        tk::MarkWindowed(r);
        group->addButton(r);
        return r;
    };
    // Qt lets radio buttons under one parent exclude each other. All six share Client(), so
    // without a group for each row, choosing a strength would clear the side.
    auto* sides = new QButtonGroup(this);
    RbLinks = radio("RbLinks", QStringLiteral("&links (W/S)"), 24, 44, sides);
    RbRechts = radio("RbRechts", QStringLiteral("&rechts (Pfeile)"), 170, 44, sides);
    RbBeide = radio("RbBeide", QStringLiteral("&beide Seiten"), 316, 44, sides);
    auto* strengths = new QButtonGroup(this);
    RbStaerke1 = radio("RbStaerke1", QStringLiteral("&1 (schwach)"), 24, 112, strengths);
    RbStaerke2 = radio("RbStaerke2", QStringLiteral("&2 (mittel)"), 170, 112, strengths);
    RbStaerke3 = radio("RbStaerke3", QStringLiteral("&3 (stark)"), 316, 112, strengths);
    (left && right ? RbBeide : left ? RbLinks : RbRechts)->setChecked(true);
    (strength == 1 ? RbStaerke1 : strength == 3 ? RbStaerke3 : RbStaerke2)->setChecked(true);

    BitBtOk = dialogbau::BuildButton(Client(), kOk);
    BitBtAbbruch = dialogbau::BuildButton(Client(), kAbbruch);
    // The flag is set before Close, so the answer stands once the window is gone. It starts false:
    // a window closed without this button counts as cancelled.
    BitBtOk->OnClick = [this] {
        accepted_ = true;
        Close();
    };
    BitBtAbbruch->OnClick = [this] {
        accepted_ = false;
        Close();
    };
    dialogbau::OwnDialogKeys(*this, BitBtOk, BitBtAbbruch);
    BitBtOk->setFocus();
}

TPartieBeenden::TPartieBeenden(QWidget* owner) : tk::TForm(owner) {
    setObjectName(QStringLiteral("PartieBeenden"));
    SetCaption(QStringLiteral("Partie beenden"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"wexa_icon.png"});
    move(350, 250);
    SetOuterSize(468, 155);
    ui::BuildControls(Client(), kFrage);
    LbFrage = dialogbau::Child<tk::TLabel>(Client(), "LbFrage");
    LbFrage->SetCentered(true);
    BitBtOk = dialogbau::BuildButton(Client(), kJa);
    BitBtAbbruch = dialogbau::BuildButton(Client(), kNein);
    BitBtOk->OnClick = [this] {
        yes_ = true;
        Close();
    };
    // Nothing to set here: yes_ starts false and only "Ja" changes it.
    BitBtAbbruch->OnClick = [this] { Close(); };
    setTabOrder(BitBtOk, BitBtAbbruch);
    dialogbau::OwnDialogKeys(*this, BitBtOk, BitBtAbbruch);
    BitBtOk->setFocus();
}

// The base constructor has run by now, so the name and caption set here replace any it gave.
TMeldung::TMeldung(QWidget* owner, const QString& caption, const QString& text) : net::TNetzMeldung(owner, text) {
    setObjectName(QStringLiteral("Meldung"));
    SetCaption(caption);
}

}  // namespace modes
