#pragma once
// Colours are 32-bit values 0x00BBGGRR, red in the lowest byte, as the game
// stores and compares them.

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include <cstdint>

namespace tk {

using TColor = std::uint32_t;

constexpr TColor clBlack = 0x00000000;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clYellow = 0x0000FFFF;
constexpr TColor clOlive = 0x00008080;
constexpr TColor clTeal = 0x00808000;
constexpr TColor clMoneyGreen = 0x00C0DCC0;
constexpr TColor clSkyBlue = 0x00F0CAA6;

inline QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline TColor FromQColor(const QColor& q) {
    return static_cast<TColor>(q.red()) | (static_cast<TColor>(q.green()) << 8) | (static_cast<TColor>(q.blue()) << 16);
}

// System colours, as the desktop defines them.
inline QColor ButtonFace() { return QGuiApplication::palette().color(QPalette::Button); }
inline QColor WindowText() { return QGuiApplication::palette().color(QPalette::WindowText); }
inline QColor InfoBackground() { return QGuiApplication::palette().color(QPalette::ToolTipBase); }

}  // namespace tk
