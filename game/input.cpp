// The players' bats by keyboard and mouse; the key handler is also the one
// entry point for the pause key and Esc.

#include "dialogs/mBeenden.h"
#include "game/door.h"
#include "game/mDremo.h"
#include "pieces/mSchlaeger.h"

using namespace mDremo;

namespace {
constexpr int kKeyStep = 15;

void KeyLimits(TSchlaeger* bat, const tk::TImage* field) {
    // The snap values are fixed, not derived from the thresholds.
    if (bat->Top() <= field->Top() + 6) bat->SetTop(98);
    if (bat->Top() >= field->Height() - 25) bat->SetTop(420);
}

void MouseMove(TSchlaeger* bat, const tk::TImage* field, int y) {
    if (y + bat->Height() > field->Height() + 80) y = field->Height() + 80 - bat->Height();
    if (y < field->Top() + 7) y = field->Top() + 7;
    bat->SetTop(y);
}
}  // namespace

void TWexa::FormKeyDown(tk::Word& Key, tk::TShiftState) {
    if (Aktiv && Key == tk::VK_UP)
        Schlaeger->SetTop(Schlaeger->Top() - kKeyStep);
    else if (Aktiv && Key == tk::VK_DOWN)
        Schlaeger->SetTop(Schlaeger->Top() + kKeyStep);
    if (Aktiv && Key == tk::VK_W)
        Schlaeger2->SetTop(Schlaeger2->Top() - kKeyStep);
    else if (Aktiv && Key == tk::VK_S)
        Schlaeger2->SetTop(Schlaeger2->Top() + kKeyStep);
    KeyLimits(Schlaeger, ImSpielfeld);
    KeyLimits(Schlaeger2, ImSpielfeld);
    Pause(Key);
    if (Key == tk::VK_ESCAPE) BeendenFragen();
}

void TWexa::BeendenFragen(bool noteAnswer) {
    // Each question is a fresh dialog; the one before is hidden for good
    // and released here rather than kept until the program ends.
    delete BeendenDialog.data();
    BeendenDialog = new TBeenden(this);
    BeendenDialog->OnBeenden = [this] { Beenden1Click(); };
    BeendenDialog->SetLeft(350);
    BeendenDialog->SetTop(250);
    BeendenDialog->ShowModal();
    if (!closed_ && noteAnswer) {
        // The answer lands after every timer due by now, as a key would.
        tk::CurrentClock().Settle();
        TheDoor().Note({InputKind::QuitDeclined, 0, 0, {}});
    }
}

void TWexa::ImSpielfeldMouseMove(tk::TShiftState Shift, int, int Y) {
    if ((Shift & tk::ssRight) && Aktiv) MouseMove(Schlaeger, ImSpielfeld, Y);
    if ((Shift & tk::ssLeft) && Aktiv) MouseMove(Schlaeger2, ImSpielfeld, Y);
}
