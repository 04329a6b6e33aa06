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

// The main window the game state belongs to.
inline TWexa* Wexa = nullptr;

// The game state, each variable named once: this list declares them, and
// ResetState, the snapshot of a match and two games in one process all walk
// it, so a variable added here is reset, saved, put back and swapped with the
// others, and a kind the snapshot cannot keep yet does not compile. Released
// labels and obstacles leave their guarded pointers null, so a stale slot can
// never be read as a live object.
using CountdownLabels = std::array<QPointer<tk::TLabel>, 4>;
using HardObstacles = std::array<QPointer<THindernisse>, 2>;
#define MDREMO_MATCH_VARIABLES(X)              \
    X(int, StartX)                             \
    X(int, StartY)                             \
    X(int, SchrittY)                           \
    X(int, SchrittX)                           \
    X(int, Countdown)                          \
    X(int, Leben)                              \
    X(int, Leben2)                             \
    X(int, Punkte2)                            \
    X(int, Punkte)                             \
    X(QString, SpielerName)                    \
    X(bool, Aktiv)                             \
    X(bool, HindernisNormalDa)                 \
    X(bool, HindernisSchwerDa)                 \
    X(CountdownLabels, LbCountdown)            \
    X(QPointer<THindernisse>, HindernisNormal) \
    X(HardObstacles, HindernisSchwer)

// Every new main window starts from these values, so a test process that
// builds a second window starts as a fresh program would.
#define MDREMO_DECLARE(type, name) inline type name{};
MDREMO_MATCH_VARIABLES(MDREMO_DECLARE)
#undef MDREMO_DECLARE

// The same variables as values of their own, for whoever keeps a game aside.
struct MatchVariables {
#define MDREMO_MEMBER(type, name) type name{};
    MDREMO_MATCH_VARIABLES(MDREMO_MEMBER)
#undef MDREMO_MEMBER
};

// Calls visit(name, variable, kept.name...) for every variable in the list's
// order; each `kept` is a struct with a member of every variable's name.
template <class Visit, class... Kept>
void ForEachVariable(Visit&& visit, Kept&&... kept) {
#define MDREMO_VISIT(type, name) visit(#name, name, kept.name...);
    MDREMO_MATCH_VARIABLES(MDREMO_VISIT)
#undef MDREMO_VISIT
}

// The match's timers, in a fixed order: the snapshot keeps them and the
// checked state tells which run.
inline constexpr std::size_t kMatchTimers = 5;
std::array<tk::TTimer*, kMatchTimers> MatchTimers(const TWexa& w);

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
