// Empty space outside a widget, within its grid cell, that goes away while the widget is
// hidden. Qt layouts have no per-item outer spacing, so the widget is put in a frameless
// holder whose margins are that spacing and whose visibility follows the widget's own.
#pragma once

#include <QMargins>

class QWidget;

// Returns the holder to place in the layout instead of `widget`; `alignment` places `widget`
// inside it (0: stretched to the holder's width).
QWidget* with_outside_spacing(QWidget* widget, const QMargins& spacing,
                              Qt::Alignment alignment = {});
