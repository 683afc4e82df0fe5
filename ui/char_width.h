// Widths counted in characters of a widget's font.
#pragma once

#include <QFontMetrics>

#include <algorithm>

// One character: the font's average character width. A CJK face (what a Chinese desktop
// picks) reports a full-width character as its average, twice as wide as the Latin text
// that paths, addresses and baud rates hold; then the width of an "x" counts instead.
inline int char_width(const QFontMetrics& metrics) {
    return std::min(metrics.averageCharWidth(), metrics.horizontalAdvance(QLatin1Char('x')));
}
