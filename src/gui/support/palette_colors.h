// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Colours that stay readable under any palette: a dark desktop theme turns
// the lists' and labels' backgrounds dark, where a fixed dark red or a pale
// band would vanish. The colour a window means (red for a lent disk, green
// for what was added) keeps its hue and gets the lightness that stands out
// against the background it is painted on.

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace tessary::gui {

// The contrast ratio of two colours (1 to 21; from 3 a coloured word reads
// well, from 4.5 small text does).
double Contrast_Ratio(const QColor& a, const QColor& b);
// `colour` itself when it stands out from `background` (a contrast of 3 at
// least), else lighter or darker until it does.
QColor Readable_On(const QColor& colour, const QColor& background);
// The same against a list's background (the application palette's Base),
// or a window's (Window) for labels.
QColor Readable_On_List(const QColor& colour);
QColor Readable_On_Window(const QColor& colour, const QWidget* widget);
// A style sheet "color: #rrggbb;" for a label of `widget`.
QString Readable_Style(const QColor& colour, const QWidget* widget);
// The tint of every other band of rows in a list: the list's background
// moved a little towards the highlight colour.
QColor Band_Color(const QPalette& palette);

// The colours of meaning.
inline const QColor kProblem_Color(0xb0, 0x00, 0x20);
inline const QColor kAdded_Color(0x1b, 0x6e, 0x20);

}  // namespace tessary::gui
