#include "net/internet_windows.h"

#include "dialogs/mDialogBau.h"
#include "game/mDremo.h"
#include "net/room_code.h"
#include "net/windows.h"
#include "toolkit/fonts.h"
#include "ui/definitions.h"

#include <QClipboard>
#include <QGuiApplication>

namespace net {

namespace {
// clang-format off
const ui::ControlDef kLabels[] = {
    {"LbHinweis", ui::Kind::Label, 16, 12, 436, 22, "", {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
    {"LbCode", ui::Kind::Label, 16, 40, 436, 40, "", {"Courier New", 27, tk::fsBold}, true, false, true, nullptr},
    {"LbStand", ui::Kind::Label, 16, 92, 436, 40, "", {"MS Sans Serif", 13, tk::fsBold}, true, false, true, nullptr},
};
const dialogbau::ButtonDef kKopieren = {
    "BitBtKopieren", 24, 144, 129, 49, "Kopieren", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kAbbruch = {
    "BitBtAbbruch", 304, 144, 129, 49, "Abbrechen", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};
// clang-format on
}  // namespace

TInternetWarten::TInternetWarten(QWidget* owner, const QString& code) : tk::TForm(owner) {
    setObjectName(QStringLiteral("InternetWarten"));
    SetCaption(QStringLiteral("Spiel im Internet"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"wexa_icon.png"});
    move(353, 255);
    SetOuterSize(468, 238);
    ui::BuildControls(Client(), kLabels);
    LbHinweis = dialogbau::Child<tk::TLabel>(Client(), "LbHinweis");
    LbCode = dialogbau::Child<tk::TLabel>(Client(), "LbCode");
    LbStand = dialogbau::Child<tk::TLabel>(Client(), "LbStand");
    for (tk::TLabel* l : {LbHinweis, LbCode, LbStand}) l->SetCentered(true);
    LbHinweis->SetCaption(code.isEmpty() ? QStringLiteral("Verbinde mit dem Spiel im Internet")
                                         : QStringLiteral("Der Code für Ihren Mitspieler:"));
    LbCode->SetCaption(code);
    BitBtAbbruch = dialogbau::BuildButton(Client(), kAbbruch);
    BitBtAbbruch->OnClick = [this] {
        cancelled_ = !failed_;
        Close();
    };
    if (!code.isEmpty()) {
        BitBtKopieren = dialogbau::BuildButton(Client(), kKopieren);
        BitBtKopieren->OnClick = [code] { QGuiApplication::clipboard()->setText(code); };
        LbCode->setAccessibleName(QStringLiteral("Code des Spiels"));
    }
    BitBtAbbruch->setFocus();
}

void TInternetWarten::SetLine(const QString& line) {
    if (!failed_) LbStand->SetCaption(line);
}

void TInternetWarten::ShowFailure(const QString& line) {
    LbStand->SetCaption(line);
    failed_ = true;
    BitBtAbbruch->setText(QStringLiteral("Schließen"));
    if (BitBtKopieren) BitBtKopieren->hide();
}

QString AskRoomCode(TWexa& wexa, const QString& problem) {
    auto* question = new TBeitreten(&wexa);
    question->SetCaption(QString(40, u' ') + QStringLiteral("Im Internet beitreten"));
    question->LbAdresseEingeben->SetCaption(QStringLiteral("Der Code, den Ihr Mitspieler Ihnen nennt:"));
    question->EdAdresse->setAccessibleName(QStringLiteral("Code des Spiels"));
    question->EdAdresse->setMaxLength(40);
    question->EdAdresse->setPlaceholderText(QStringLiteral("WX-…"));
    question->ShowProblem(problem);
    question->Check = [](const QString& text) { return CodeProblemText(ParseRoomCode(text)); };
    question->ShowModal();
    const ParsedCode code = ParseRoomCode(question->Address());
    const bool cancelled = question->Cancelled();
    delete question;
    return cancelled || !code.ok() ? QString() : code.symbols;
}

}  // namespace net
