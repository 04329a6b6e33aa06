#pragma once
// The short code one player shows and the other types: it names the room on
// the rendezvous broker and carries the secret that seals everything said
// there. Fifteen random symbols (75 bits) and a check symbol, shown as
// WX-K7F2-9QX3-M8PZ-A4TC. The alphabet leaves out 0, O, 1 and I, which
// people mix up; case, spaces and dashes do not matter when typed.
//
// Both the broker's topic and the key come one-way out of the whole code, so
// the topic tells nobody anything that would let them take the seat.

#include <QByteArray>
#include <QString>

namespace net {

constexpr int kCodeRandomSymbols = 15;
constexpr int kCodeSymbols = kCodeRandomSymbols + 1;  // the last one checks the others

// A new code, from the system's random numbers, as shown to the player.
QString NewRoomCode();

struct ParsedCode {
    enum class Problem { None, Empty, Symbol, Length, Typo } problem = Problem::None;
    QString symbols;  // the 16 symbols in capitals, without prefix and dashes
    QChar bad;        // the symbol no code has (Problem::Symbol)
    bool ok() const { return problem == Problem::None; }
};

// What the player typed, read the way a person means it.
ParsedCode ParseRoomCode(const QString& typed);
// One German line on what is wrong with a typed code (empty when nothing is).
QString CodeProblemText(const ParsedCode& parsed);
// The 16 symbols grouped for the eye.
QString FormatRoomCode(const QString& symbols);

struct RoomKeys {
    QByteArray room;  // 16 bytes: names the room's topics on the broker
    QByteArray key;   // 32 bytes: seals and opens the messages in it
};
RoomKeys DeriveRoomKeys(const QString& symbols);

}  // namespace net
