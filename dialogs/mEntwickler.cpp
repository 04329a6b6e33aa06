/*
 * Builds the about window from one table of labels and a picture, then looks the controls up again
 * by name to fill the public pointers. The form has no button: a click on the picture and the
 * Escape key each end in Close().
 */
#include "dialogs/mEntwickler.h"

#include "dialogs/mDialogBau.h"
#include "toolkit/fonts.h"
#include "ui/definitions.h"

namespace {
// clang-format off
constexpr std::int64_t kRed = tk::clRed;
const ui::FontDef kFensterFont{};  // the window's own: Sylfaen 16 px bold

const ui::ControlDef kControls[] = {
    {"LbNameE", ui::Kind::Label, 8, 104, 210, 22, "Entwickler: M. Berger", kFensterFont, true, true, true, nullptr},
    {"LbJahrE", ui::Kind::Label, 8, 32, 120, 22, "Datum: 05/2009", kFensterFont, true, true, true, nullptr},
    {"LbProjektE", ui::Kind::Label, 48, 0, 137, 27, "Projekt: Wexa", {"Sylfaen", 21, tk::fsBold | tk::fsItalic, kRed},
     true, false, true, nullptr},
    {"Label1", ui::Kind::Label, 8, 80, 96, 22, "Firma: Spielwerkstatt Nord", kFensterFont, true, true, true, nullptr},
    {"Label2", ui::Kind::Label, 8, 56, 100, 22, "Version: v1.0", kFensterFont, true, true, true, nullptr},
    {"ImEntwickler", ui::Kind::Image, 40, 136, 153, 257, "", {}, true, false, true, "entwickler.jpg"},
};
// clang-format on
}  // namespace

TEntwickler::TEntwickler(QWidget* owner) : tk::TForm(owner) {
    setObjectName(QStringLiteral("Entwickler"));
    SetCaption(QString(15, u' ') + QStringLiteral("M. Berger"));
    dialogbau::SetWindowLook(*this, tk::InfoBackground(), tk::MakeFont(QStringLiteral("Sylfaen"), 16, tk::fsBold),
                             {"icon_entwickler.png"});
    // The main window places it before showing; this is only the starting point.
    move(326, 140);
    // The client area has to hold the table's controls: the picture ends at 40 + 153 = 193 across
    // and 136 + 257 = 393 down, just inside 229 by 396.
    SetClientSize(229, 396);
    SetFixedFrame();

    // Comes before the lookups, which search the client's children by the names in the table; a
    // renamed entry must be renamed below too.
    ui::BuildControls(Client(), kControls);
    LbNameE = dialogbau::Child<tk::TLabel>(Client(), "LbNameE");
    LbJahrE = dialogbau::Child<tk::TLabel>(Client(), "LbJahrE");
    LbProjektE = dialogbau::Child<tk::TLabel>(Client(), "LbProjektE");
    Label1 = dialogbau::Child<tk::TLabel>(Client(), "Label1");
    Label2 = dialogbau::Child<tk::TLabel>(Client(), "Label2");
    ImEntwickler = dialogbau::Child<tk::TImage>(Client(), "ImEntwickler");
    ImEntwickler->OnClick = [this] { ImEntwicklerClick(); };
    ImEntwickler->setAccessibleName(QStringLiteral("Bild des Entwicklers, schließt das Fenster"));

    SetKeyPreview(true);
    OnKeyDown = [this](tk::Word& key, tk::TShiftState shift) { FormKeyDown(key, shift); };
}

void TEntwickler::FormKeyDown(tk::Word& key, tk::TShiftState) {
    // Other keys pass through with no effect, and key itself is left unchanged.
    if (key == tk::VK_ESCAPE) Close();
}

void TEntwickler::ImEntwicklerClick() { Close(); }
