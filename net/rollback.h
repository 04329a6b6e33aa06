#pragma once
// Running on a guess of the peer's inputs. Every tick up to the confirmed
// one ran on both sides' real inputs and was heard; the ticks after it ran
// on a guess and nobody heard them. When the peer's inputs for them come,
// the match goes back to the confirmed tick and runs forward again, and a
// tick run again sounds only the beeps it makes beyond those heard. Ticks
// count from the start of the session.

#include "game/snapshot.h"
#include "net/config.h"
#include "net/lockstep.h"
#include "toolkit/clock.h"

#include <array>
#include <cstdint>
#include <map>

class TWexa;

namespace net {

class Rollback {
public:
    Rollback(TWexa& wexa, const Lockstep& lock, SessionStats& stats) : wexa_(wexa), lock_(lock), stats_(stats) {}
    // The session's own tick timer goes back with the match.
    void SetHeartbeat(tk::TTimer* heartbeat) { heartbeat_ = heartbeat; }

    // The tick runs on both sides' real inputs, never to be taken back.
    bool Final(std::uint32_t tick) const;
    // The tick is one the match runs again after going back.
    bool Rerunning(std::uint32_t tick) const { return rerunning_ && tick <= rerunTo_; }
    // Before a tick runs: a guessed one is not heard, one the player has
    // heard already does not beep again.
    void Hear(std::uint32_t tick);
    // Goes back to the confirmed tick when the guesses since are known to
    // be wrong, or to be right with the window of guesses full; the clock
    // then runs forward again from there.
    bool GoBack();
    // After a tick's inputs were applied.
    void Ran(std::uint32_t tick, bool final);
    // After a tick has run: its beeps beyond those heard sound. True when
    // it was run again rather than for the first time.
    bool Done(std::uint32_t tick);
    // The peer is gone: the guesses are what happened, and run again as
    // final so this side's log holds them.
    void RunGuessesAsFinal(tk::Clock& clock, std::int64_t base);

    std::uint32_t Confirmed() const { return confirmed_; }
    // Between going back and reaching the present again.
    bool Rerunning() const { return rerunning_; }
    // The furthest tick the player has seen and heard.
    std::uint32_t Shown() const { return shown_; }

private:
    struct Saved {
        mDremo::MatchSnapshot match;
        tk::TTimer::State heartbeat;
    };
    void Save();
    void BeepsOf(std::uint32_t tick);
    // The present is reached again: the window paints it.
    void Arrived();

    TWexa& wexa_;
    const Lockstep& lock_;
    SessionStats& stats_;
    tk::TTimer* heartbeat_ = nullptr;
    Saved saved_;
    std::uint32_t confirmed_ = 0;
    std::uint32_t present_ = 0;
    std::uint32_t shown_ = 0;
    std::uint32_t guessedFrom_ = 0;  // the first tick run on a guess since the confirmed one (0: none)
    // Which of the ticks since the confirmed one ran before the peer's
    // inputs for them were known, and up to where those are checked.
    std::array<bool, 4 * Lockstep::kMaxPredict> ranOnGuess_{};
    std::uint32_t checkedTo_ = 0;
    std::uint32_t rerunTo_ = 0;  // going forward again up to here
    bool rerunning_ = false;
    bool peerGone_ = false;  // nothing more comes from the peer
    // The beeps each tick not yet confirmed made when the player heard it;
    // run again, it sounds only what it makes beyond them.
    std::map<std::uint32_t, std::uint64_t> beepsHeard_;
    std::uint64_t beepsBefore_ = 0;
};

}  // namespace net
