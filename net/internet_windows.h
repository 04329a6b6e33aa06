#pragma once
// The windows of internet play: the host's code in large letters with a
// button that copies it, and a line on what is happening; the joiner sees
// the same window without a code while it connects.

#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <QString>

class TWexa;

namespace net {

class TInternetWarten : public tk::TForm {
    Q_OBJECT
public:
    // An empty code: the joiner's wait.
    TInternetWarten(QWidget* owner, const QString& code);
    void SetLine(const QString& line);
    // Something went wrong: said on the line; the window waits for the
    // player to close it.
    void ShowFailure(const QString& line);
    bool Cancelled() const { return cancelled_; }
    tk::TLabel* LbHinweis;
    tk::TLabel* LbCode;
    tk::TLabel* LbStand;
    tk::TBitBtn* BitBtKopieren = nullptr;
    tk::TBitBtn* BitBtAbbruch;

private:
    bool cancelled_ = false;
    bool failed_ = false;
};

// Asks for the code of a game on the internet. What is wrong with an
// answer is said in the question, which stays open for another try.
class TCodeFrage : public tk::TForm {
    Q_OBJECT
public:
    // `offerWatch`: "Zuschauen" beside "Ok".
    explicit TCodeFrage(QWidget* owner, bool offerWatch = false);
    QString Code() const;
    void ShowProblem(const QString& text);
    bool Cancelled() const { return cancelled_; }
    // The player chose to watch the match rather than play.
    bool Watch() const { return watch_; }
    tk::TLabel* LbCodeEingeben;
    tk::TEdit* EdCode;
    tk::TMemo* MeProblem;
    tk::TBitBtn* BitBtOk;
    tk::TBitBtn* BitBtZuschauen = nullptr;
    tk::TBitBtn* BitBtAbbruch;

private:
    void Answer(bool watch);
    bool cancelled_ = false;
    bool watch_ = false;
};

// Asks for the code; what was wrong the last time stands in the question.
// Empty when the player gave up. With `watch`, "Zuschauen" is offered, and
// it tells whether the player chose it.
QString AskRoomCode(TWexa& wexa, const QString& problem, bool* watch = nullptr);

}  // namespace net
