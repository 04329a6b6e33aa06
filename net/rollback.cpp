#include "net/rollback.h"

#include "game/mDremo.h"
#include "toolkit/beep.h"

#include <algorithm>

namespace net {

bool Rollback::Final(std::uint32_t s) const { return guessedFrom_ == 0 && (peerGone_ || lock_.Known(s)); }

void Rollback::Hear(std::uint32_t s) {
    const bool final = Final(s);
    // The first guess: the match as it stands now is the one to come back to.
    if (!final && guessedFrom_ == 0) Save();
    mDremo::TheDoor().SetQuiet(!final);
    tk::MuteBeeps(s <= shown_);
    beepsBefore_ = tk::BeepsAskedFor();
}

void Rollback::Save() {
    saved_.match = mDremo::SaveMatch(wexa_);
    saved_.heartbeat = heartbeat_->Save();
}

bool Rollback::GoBack() {
    if (guessedFrom_ == 0 || !(peerGone_ || lock_.Known(guessedFrom_))) return false;
    // A tick run on a guess was wrong when the peer did something on it.
    const std::uint32_t known = std::min(lock_.PeerClosed(), present_);
    bool wrong = false;
    for (std::uint32_t g = std::max(checkedTo_ + 1, guessedFrom_); g <= known && !wrong; ++g)
        wrong = ranOnGuess_[g % ranOnGuess_.size()] && !lock_.PeerInputs(g).empty();
    checkedTo_ = std::max(checkedTo_, known);
    // A right guess can wait: the log and the fingerprints hear each tick
    // only as it finally ran, and they read the match while it runs, so the
    // ticks since the confirmed one run again once the window of guesses is
    // full, a few at a time rather than on every tick.
    if (!wrong && !peerGone_ && present_ - confirmed_ < static_cast<std::uint32_t>(lock_.Window())) return false;
    if (wrong) ++stats_.mispredicted;
    ++stats_.rollbacks;
    stats_.maxRolledBack = std::max(stats_.maxRolledBack, static_cast<int>(present_ - confirmed_));
    // What lies between going back and the present is never painted, not
    // even by a control that repaints at once (a progress bar does): the
    // window paints again once the present is reached.
    wexa_.setUpdatesEnabled(false);
    mDremo::RestoreMatch(wexa_, saved_.match);
    heartbeat_->Restore(saved_.heartbeat);
    rerunTo_ = present_;
    rerunning_ = true;
    present_ = confirmed_;
    guessedFrom_ = 0;
    return true;
}

void Rollback::Ran(std::uint32_t s, bool final) {
    present_ = s;
    if (final)
        confirmed_ = s;
    else if (guessedFrom_ == 0)
        guessedFrom_ = s;
    ranOnGuess_[s % ranOnGuess_.size()] = !(peerGone_ || lock_.Known(s));
    stats_.maxPredicted = std::max(stats_.maxPredicted, static_cast<int>(present_ - confirmed_));
}

bool Rollback::Done(std::uint32_t s) {
    mDremo::TheDoor().SetQuiet(false);
    BeepsOf(s);
    if (rerunning_) {
        ++stats_.ticksRerun;
        if (s >= rerunTo_) Arrived();
        return true;
    }
    if (s > shown_) {
        shown_ = s;
        ++stats_.ticksRun;
    }
    return false;
}

void Rollback::BeepsOf(std::uint32_t s) {
    tk::MuteBeeps(false);
    const std::uint64_t made = tk::BeepsAskedFor() - beepsBefore_;
    std::uint64_t& heard = beepsHeard_[s];
    // What the tick makes now and did not make before (the peer's pause,
    // a hit the guess missed) is heard now, once.
    for (std::uint64_t i = s <= shown_ ? heard : made; i < made; ++i) tk::Beep();
    heard = std::max(heard, made);
    beepsHeard_.erase(beepsHeard_.begin(), beepsHeard_.upper_bound(confirmed_));
}

void Rollback::RunGuessesAsFinal(tk::Clock& clock, std::int64_t base) {
    if (guessedFrom_ == 0) return;
    // The peer is gone: nothing it did after its last word reaches this
    // side, so the guesses are what happened. The match runs them again as
    // final, so this side's log holds them.
    peerGone_ = true;
    GoBack();
    clock.RunAgain((base + rerunTo_) * tk::Clock::kTickUs);
    Arrived();
}

void Rollback::Arrived() {
    rerunning_ = false;
    wexa_.setUpdatesEnabled(true);
}

}  // namespace net
