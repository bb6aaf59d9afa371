// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/palette_colors.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace tessary::gui {
namespace {

// Computes how well colours stand out from each other and shifts them until they can be read.
// Channel and Luminance give the relative luminance of the WCAG formula, Contrast_Ratio compares
// two of them, and Readable_On changes lightness by that measure; the list, window and style
// functions only choose the background for it. Band_Color works apart from these and mixes two
// palette colours.
double Channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double Luminance(const QColor& c) {
  return 0.2126 * Channel(c.redF()) + 0.7152 * Channel(c.greenF()) + 0.0722 * Channel(c.blueF());
}

}  // namespace

double Contrast_Ratio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter: black and white
  // give 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Readable_On(const QColor& colour, const QColor& background) {
  constexpr double kReadable = 3.0;
  if (Contrast_Ratio(colour, background) >= kReadable) return colour;
  // Towards white on a dark background, towards black on a light one, in
  // steps of lightness, keeping hue and saturation.
  const bool lighter = Luminance(background) < 0.5;
  QColor c = colour.toHsl();
  // Stops at the first step that is readable, to stay close to the given colour: on a dark
  // background a lightness of 60 becomes 72, then 84, and so on.
  for (int step = 0; step < 20; ++step) {
    const int l = std::clamp(c.lightness() + (lighter ? 12 : -12), 0, 255);
    // A grey has hue -1, which setHsl accepts, so it stays grey.
    c.setHsl(c.hue(), c.saturation(), l);
    if (Contrast_Ratio(c, background) >= kReadable) break;
  }
  return c.toRgb();
}

QColor Readable_On_List(const QColor& colour) {
  return Readable_On(colour, QApplication::palette().color(QPalette::Base));
}

QColor Readable_On_Window(const QColor& colour, const QWidget* widget) {
  const QPalette p = widget != nullptr ? widget->palette() : QApplication::palette();
  return Readable_On(colour, p.color(QPalette::Window));
}

QString Readable_Style(const QColor& colour, const QWidget* widget) {
  return QStringLiteral("color: %1;").arg(Readable_On_Window(colour, widget).name());
}

QColor Band_Color(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  const QColor highlight = palette.color(QPalette::Highlight);
  // The share of the highlight: a channel of 255 in the base and 0 in the highlight comes out near
  // 209.
  const double t = 0.18;
  return QColor::fromRgbF(static_cast<float>(base.redF() * (1 - t) + highlight.redF() * t),
                          static_cast<float>(base.greenF() * (1 - t) + highlight.greenF() * t),
                          static_cast<float>(base.blueF() * (1 - t) + highlight.blueF() * t));
}

}  // namespace tessary::gui
