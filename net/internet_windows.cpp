/*
 * Builds the two windows of internet play and asks for the room code. TInternetWarten shows the
 * code, if it is given one, and a line of progress until it is closed from outside or by its
 * button; a failure stays readable in it. TCodeFrage closes with an answer only when the typed
 * code parses, and otherwise shows the problem and lets the player correct it. AskRoomCode runs
 * that question modally and turns the text into the code's symbols.
 */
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
// The names in these tables are also the keys by which the constructors fetch the labels again
// with dialogbau::Child, so both places have to change together.
const dialogbau::ButtonDef kKopieren = {
    "BitBtKopieren", 24, 144, 129, 49, "&Kopieren", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kAbbruch = {
    "BitBtAbbruch", 304, 144, 129, 49, "&Abbrechen", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};

const ui::ControlDef kFrageLabels[] = {
    {"LbCodeEingeben", ui::Kind::Label, 0, 24, 457, 25, "Der Code, den Ihr Mitspieler Ihnen nennt:",
     {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
};
const dialogbau::ButtonDef kFrageOk = {
    "BitBtOk", 24, 176, 129, 49, "&Ok", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
// Fits between the other two: Ok ends at 24 + 129 = 153, this one spans 164 to 293, and Abbrechen
// starts at 304, which leaves 11 pixels on either side. Without the offer to watch, the gap simply
// stays empty.
const dialogbau::ButtonDef kFrageZuschauen = {
    "BitBtZuschauen", 164, 176, 129, 49, "&Zuschauen", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kFrageAbbruch = {
    "BitBtAbbruch", 304, 176, 129, 49, "&Abbrechen", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};
// clang-format on
}  // namespace

// An empty code makes this the joiner's or spectator's window: another heading, an empty code
// label and no copy button, so BitBtKopieren must be tested before use.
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
        // After ShowFailure the same button only closes the window, and that does not count as the
        // player's cancelling.
        cancelled_ = !failed_;
        Close();
    };
    if (!code.isEmpty()) {
        BitBtKopieren = dialogbau::BuildButton(Client(), kKopieren);
        // The code is captured by value, since the parameter is a reference that may be gone when
        // the button is clicked.
        BitBtKopieren->OnClick = [code] { QGuiApplication::clipboard()->setText(code); };
        LbCode->setAccessibleName(QStringLiteral("Code des Spiels"));
    }
    dialogbau::OwnDialogKeys(*this, nullptr, BitBtAbbruch);
    BitBtAbbruch->setFocus();
}

// Progress that arrives after a failure is dropped, so that the reason stays on show.
void TInternetWarten::SetLine(const QString& line) {
    if (!failed_) LbStand->SetCaption(line);
}

// Writes the label directly, because SetLine refuses once failed_ is set. The window stays open
// until the player closes it.
void TInternetWarten::ShowFailure(const QString& line) {
    LbStand->SetCaption(line);
    failed_ = true;
    BitBtAbbruch->setText(QStringLiteral("Schließen"));
    if (BitBtKopieren) BitBtKopieren->hide();
}

TCodeFrage::TCodeFrage(QWidget* owner, bool offerWatch) : tk::TForm(owner) {
    setObjectName(QStringLiteral("CodeFrage"));
    SetCaption(QString(40, u' ') + QStringLiteral("Im Internet beitreten"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"wexa_icon.png"});
    move(353, 255);
    SetOuterSize(468, 258);
    ui::BuildControls(Client(), kFrageLabels);
    LbCodeEingeben = dialogbau::Child<tk::TLabel>(Client(), "LbCodeEingeben");
    LbCodeEingeben->SetCentered(true);

    EdCode = new tk::TEdit(Client());
    EdCode->setObjectName(QStringLiteral("EdCode"));
    EdCode->SetBounds(72, 88, 313, 33);
    EdCode->setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 19, tk::fsBold));
    // Well above the 16 symbols of a code, so a prefix, separators or pasted spaces do not cut it
    // short.
    EdCode->setMaxLength(40);
    EdCode->setPlaceholderText(QStringLiteral("WX-…"));
    EdCode->setAccessibleName(QStringLiteral("Code des Spiels"));
    tk::SetParentControl(EdCode, Client());

    BitBtOk = dialogbau::BuildButton(Client(), kFrageOk);
    BitBtAbbruch = dialogbau::BuildButton(Client(), kFrageAbbruch);
    // A memo, as in the messages: it runs over two lines, and what the
    // player typed stays plain text in it.
    MeProblem = new tk::TMemo(Client());
    MeProblem->setObjectName(QStringLiteral("MeProblem"));
    // Lies between the edit, which ends at 88 + 33 = 121, and the buttons at 176: the memo takes
    // 126 to 170. A taller one would run into the buttons.
    MeProblem->SetBounds(24, 126, 420, 44);
    MeProblem->setReadOnly(true);
    MeProblem->setFocusPolicy(Qt::NoFocus);
    MeProblem->setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 11, tk::fsBold));
    tk::SetParentControl(MeProblem, Client());
    MeProblem->hide();

    BitBtOk->OnClick = [this] { Answer(false); };
    BitBtAbbruch->OnClick = [this] {
        cancelled_ = true;
        Close();
    };
    setTabOrder(EdCode, BitBtOk);
    setTabOrder(BitBtOk, BitBtAbbruch);
    if (offerWatch) {
        BitBtZuschauen = dialogbau::BuildButton(Client(), kFrageZuschauen);
        BitBtZuschauen->OnClick = [this] { Answer(true); };
        // Puts the extra button into the chain set above, which now runs EdCode, Ok, Zuschauen,
        // Abbrechen.
        setTabOrder(BitBtOk, BitBtZuschauen);
        setTabOrder(BitBtZuschauen, BitBtAbbruch);
    }
    dialogbau::OwnDialogKeys(*this, BitBtOk, BitBtAbbruch);
    EdCode->setFocus();
}

// A code with a typo stays in the question, whichever way it was meant.
void TCodeFrage::Answer(bool watch) {
    const QString problem = CodeProblemText(ParseRoomCode(Code()));
    if (problem.isEmpty()) {
        // Set only with a code that parses, so a rejected attempt leaves no choice behind.
        watch_ = watch;
        Close();
        return;
    }
    ShowProblem(problem);
    EdCode->setFocus();
    // With the text selected, typing replaces the faulty code, while a single wrong character can
    // still be corrected.
    EdCode->selectAll();
}

QString TCodeFrage::Code() const { return EdCode->Text().trimmed(); }

// An empty text hides the memo, so AskRoomCode can pass its problem on unchecked.
void TCodeFrage::ShowProblem(const QString& text) {
    MeProblem->SetLines({text});
    MeProblem->setVisible(!text.isEmpty());
}

// A null `watch` means that watching is not offered. An empty result stands for a cancelled
// question as well as for an unusable code; `watch` is written in either case, so look at the
// result first.
QString AskRoomCode(TWexa& wexa, const QString& problem, bool* watch) {
    auto* question = new TCodeFrage(&wexa, watch != nullptr);
    question->ShowProblem(problem);
    question->ShowModal();
    // Parsed again because Answer keeps only the choice, not the symbols. Everything is read from
    // the window before it is deleted, and a valid code left in the edit does not count after a
    // cancel.
    const ParsedCode code = ParseRoomCode(question->Code());
    const bool cancelled = question->Cancelled();
    if (watch) *watch = question->Watch();
    delete question;
    return cancelled || !code.ok() ? QString() : code.symbols;
}

}  // namespace net
