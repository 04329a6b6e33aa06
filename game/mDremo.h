#pragma once
// The main window and the game state it works on.

#include "toolkit/clock.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"

#include <QPointer>

#include <array>
#include <functional>
#include <optional>

class TBall;
class TBeenden;
class TEntwickler;
class THilfe;
class THindernisse;
class TSchlaeger;
class TSpielername;
class TWexa;

namespace mDremo {
struct MatchSnapshot;
void RestoreMatch(TWexa& w, const MatchSnapshot& s);

// The game state. Every new main window starts from these values, so a test
// process that builds a second window starts as a fresh program would.
inline TWexa* Wexa = nullptr;
inline int StartX = 0;
inline int StartY = 0;
inline int SchrittY = 0;
inline int SchrittX = 0;
inline int Countdown = 0;
inline int Leben = 0;
inline int Leben2 = 0;
inline int Punkte2 = 0;
inline int Punkte = 0;
inline QString SpielerName;
inline bool Aktiv = false;
inline bool HindernisNormalDa = false;
inline bool HindernisSchwerDa = false;
// Released labels and obstacles leave these guarded pointers null, so a
// stale slot can never be read as a live object.
inline std::array<QPointer<tk::TLabel>, 4> LbCountdown;
inline QPointer<THindernisse> HindernisNormal;
inline std::array<QPointer<THindernisse>, 2> HindernisSchwer;

void ResetState();

}  // namespace mDremo

class TWexa : public tk::TForm {
    Q_OBJECT
public:
    // Builds the window from its definition, then runs FormCreate. With a
    // name given, the first name question is not asked: that name is the
    // answer, passed through the door as a typed one would be.
    explicit TWexa(std::optional<QString> givenName = std::nullopt);
    ~TWexa() override;

    // Controls of the window definition, in its order.
    tk::TImage* ImSpielfeld;
    tk::TLabel* LbSpielerName;
    tk::TLabel* LbSpieler;
    tk::TLabel* LbPunktestand;
    tk::TLabel* LbPause;
    tk::TLabel* LbPunkte;
    tk::TLabel* LbPauseSchatten;
    tk::TImage* ImRahmen;
    tk::TLabel* LbVLeben;
    tk::TLabel* LbLeben;
    tk::TLabel* LbZeit;
    tk::TImage* ImRahmen3;
    tk::TLabel* LbSystemuhrzeit;
    tk::TLabel* LbUhrzeit;
    tk::TImage* ImRahmen2;
    tk::TLabel* LbVLeben2;
    tk::TLabel* LbLeben2;
    tk::TLabel* LbZeit2;
    tk::TLabel* LbPunkte2;
    tk::TProgressBar* ProBar;
    tk::TProgressBar* ProBar2;

    tk::TMenuItem* Start1;
    tk::TMenuItem* Schwierigkeitsstufe1;
    tk::TMenuItem* Leicht1;
    tk::TMenuItem* Normal1;
    tk::TMenuItem* Schwer1;
    tk::TMenuItem* Namenndern1;
    tk::TMenuItem* Hilfe1;
    tk::TMenuItem* Extras1;
    tk::TMenuItem* Informationen1;
    tk::TMenuItem* Uhrzeitanzeigen1;
    tk::TMenuItem* Beenden1;

    tk::TTimer* Tm;
    tk::TTimer* Tm2;
    tk::TTimer* Tm3;
    tk::TTimer* Tm4Countdown;
    tk::TTimer* Tm5ProBar;
    tk::TTimer* Tm6Systemuhrzeit;

    QPointer<THilfe> HilfeFenster;
    QPointer<TSpielername> NamensDialog;
    QPointer<TEntwickler> InfoFenster;
    QPointer<TBeenden> BeendenDialog;
    TBall* Ball = nullptr;
    TSchlaeger* Schlaeger = nullptr;
    TSchlaeger* Schlaeger2 = nullptr;

    void Beenden1Click();
    void Start1Click();
    void Hilfe1Click();
    void Leicht1Click();
    void Normal1Click();
    void Schwer1Click();
    void FormCreate();
    void Namenndern1Click();
    void FormKeyDown(tk::Word& Key, tk::TShiftState Shift);
    void TmTimer();
    void Tm2Timer();
    void Tm3Timer();
    void Tm4CountdownTimer();
    void Tm5ProBarTimer();
    void Informationen1Click();
    void TmUhrzeitTimer();
    void Uhrzeitanzeigen1Click();
    void ImSpielfeldMouseMove(tk::TShiftState Shift, int X, int Y);
    void HindernisseBall();
    void SchlaegerBall();
    void SpielfeldlinieBall();
    void GameOver_Lebenweg_Schlaeger();
    void GameOver_Lebenweg_Schlaeger2();
    void ProBarMin();
    void Pause(tk::Word& Key);
    // The quit question of Esc; a source that keeps Esc from the match
    // (a network session) asks it on its own machine only, and without
    // `noteAnswer`, so its "Nein" is no input of the match either.
    void BeendenFragen(bool noteAnswer = true);

    // A client size reached the match: the playfield follows it.
    void ApplyClientSize(int w, int h);

    // True while the program's main window has asked to end.
    bool Closed() const { return closed_; }

    // For the rooms above the game: an item of their own at the end of the
    // Extras menu (a line before it with `lineBefore`).
    tk::TMenuItem* AddExtrasItem(const char* name, const QString& caption, bool lineBefore = false);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Puts back pieces and labels the match made and released.
    friend void mDremo::RestoreMatch(TWexa& w, const mDremo::MatchSnapshot& s);
    void LoadDefinition();
    void BuildMenu();
    void BuildTimers();
    void Ballschritt();
    void GameOverAnzeige();
    void StartLevelTimers();
    void SpielernameAbfragen();
    void ReadLongTimeFormat();
    void FehlschlagPruefen(TSchlaeger* schlaeger, int& leben, int& punkteGegner, tk::TLabel* lbPunkteGegner,
                           tk::TLabel* lbLeben);
    tk::TLabel* NeuesLabel(int left, int top, const QString& caption, int sizePt);
    void CreateObstacle(QPointer<THindernisse>& slot, int x, int y);
    void ReleaseObstacle(QPointer<THindernisse>& slot);
    bool closed_ = false;
    QString longTimeFormat_;
    std::optional<QString> givenName_;
};
