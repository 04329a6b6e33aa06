/*
 * Makes, checks and formats the codes two players share, and turns a code into the room's name and
 * key. A new code is random symbols plus one check symbol; typed text is stripped to bare symbols
 * and tested before it is accepted. Key derivation hashes those bare symbols, so a formatted code
 * has to go through parsing first or the two sides end up in different rooms.
 */
#include "net/room_code.h"

#include <sodium.h>

#include <array>

namespace net {

namespace {
constexpr char kAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr int kBase = 32;
static_assert(sizeof kAlphabet - 1 == kBase);
const QString kPrefix = QStringLiteral("WX");

// Gives -1 for a symbol outside the alphabet, lower case included.
int ValueOf(QChar c) {
    for (int v = 0; v < kBase; ++v)
        if (c == QLatin1Char(kAlphabet[v])) return v;
    return -1;
}

// Luhn's scheme over base 32: every single wrong symbol and nearly every
// swap of two neighbours changes the sum.
int LuhnSum(const QString& symbols, bool withCheck) {
    int sum = 0;
    // The check symbol counts once and its left neighbour twice, so without it the doubling starts
    // at the last symbol.
    bool twice = !withCheck;
    for (qsizetype i = symbols.size() - 1; i >= 0; --i) {
        int addend = ValueOf(symbols[i]) * (twice ? 2 : 1);
        // Adding the two base-32 digits keeps doubled values distinct: J is 16, doubled 32, giving
        // 1 + 0 = 1, while Z is 31, doubled 62, giving 1 + 30 = 31.
        addend = addend / kBase + addend % kBase;
        sum += addend;
        twice = !twice;
    }
    return sum % kBase;
}

// Brings the full sum to a multiple of 32: a payload sum of 5 needs 27, which is V. The outer
// remainder turns 32 into 0 when the sum is already 0.
QChar CheckSymbol(const QString& payload) { return QLatin1Char(kAlphabet[(kBase - LuhnSum(payload, false)) % kBase]); }
}  // namespace

QString NewRoomCode() {
    if (sodium_init() < 0) return {};
    QString payload;
    for (int i = 0; i < kCodeRandomSymbols; ++i) payload += QLatin1Char(kAlphabet[randombytes_uniform(kBase)]);
    return FormatRoomCode(payload + CheckSymbol(payload));
}

// W and X are code symbols too, so the prefix is removed only when the length shows it is extra.
ParsedCode ParseRoomCode(const QString& typed) {
    ParsedCode p;
    QString s;
    for (QChar c : typed)
        if (!c.isSpace() && c != u'-' && c != u'\u2010' && c != u'\u2013') s += c.toUpper();
    // The prefix is there for the eye; typing it is optional.
    if (s.size() == kCodeSymbols + kPrefix.size() && s.startsWith(kPrefix)) s.remove(0, kPrefix.size());
    if (s.isEmpty()) {
        p.problem = ParsedCode::Problem::Empty;
        return p;
    }
    // Runs before the checksum, which would otherwise add up -1 values.
    for (QChar c : s)
        if (ValueOf(c) < 0) {
            p.problem = ParsedCode::Problem::Symbol;
            p.bad = c;
            return p;
        }
    if (s.size() != kCodeSymbols) {
        p.problem = ParsedCode::Problem::Length;
        return p;
    }
    if (LuhnSum(s, true) != 0) {
        p.problem = ParsedCode::Problem::Typo;
        return p;
    }
    p.symbols = s;
    return p;
}

QString CodeProblemText(const ParsedCode& parsed) {
    switch (parsed.problem) {
    case ParsedCode::Problem::None: return {};
    case ParsedCode::Problem::Empty: return QStringLiteral("Bitte geben Sie den Code des Spiels ein.");
    case ParsedCode::Problem::Symbol:
        return QStringLiteral(
                   "„%1“ kommt in keinem Code vor: Codes haben nur die Ziffern 2 bis 9 und Buchstaben "
                   "ohne I und O.")
            .arg(parsed.bad);
    case ParsedCode::Problem::Length:
        return QStringLiteral("Ein Code hat %1 Zeichen nach „WX“, etwa WX-K7F2-9QX3-M8PZ-A4TC.").arg(kCodeSymbols);
    case ParsedCode::Problem::Typo:
        return QStringLiteral("Im Code ist ein Tippfehler: bitte vergleichen Sie ihn Zeichen für Zeichen.");
    }
    return {};
}

QString FormatRoomCode(const QString& symbols) {
    QString out = kPrefix;
    for (qsizetype i = 0; i < symbols.size(); i += 4) out += u'-' + symbols.mid(i, 4);
    return out;
}

// Both sides must use the same personalisation, contexts and subkey numbers to meet. If libsodium
// fails to start, the keys come back unfilled.
RoomKeys DeriveRoomKeys(const QString& symbols) {
    RoomKeys k;
    if (sodium_init() < 0) return k;
    const QByteArray code = symbols.toLatin1();
    // The code has 75 random bits: a fast hash is enough, as nobody can try
    // 2^75 codes; a slow one would only delay the player.
    std::array<unsigned char, crypto_kdf_KEYBYTES> master{};
    static const unsigned char personal[crypto_generichash_blake2b_PERSONALBYTES] = "wexa-room-code";
    crypto_generichash_blake2b_salt_personal(
        master.data(), master.size(), reinterpret_cast<const unsigned char*>(code.constData()),
        static_cast<unsigned long long>(code.size()), nullptr, 0, nullptr, personal);
    k.room.resize(16);
    k.key.resize(32);
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(k.room.data()), k.room.size(), 1, "wexaroom",
                               master.data());
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(k.key.data()), k.key.size(), 2, "wexaseal",
                               master.data());
    sodium_memzero(master.data(), master.size());
    return k;
}

}  // namespace net
