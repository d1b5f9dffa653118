/*
 * Implements the text-measuring and screen-resolution interfaces with Qt: widths come from font
 * metrics, the resolution from the primary screen.
 */
#include "shell/qtmeasure.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace rq {

int TQtTextMeasurer::Text_Width(const std::string& text, const std::string& fontName, int fontSize) const {
  QFont f(QString::fromStdString(fontName));
  // A size of zero or less keeps the font's default size.
  if (fontSize > 0) f.setPointSize(fontSize);
  return QFontMetrics(f).horizontalAdvance(QString::fromStdString(text));
}

int TQtScreenInfo::Logical_Dpi_X() const {
  QScreen* s = QGuiApplication::primaryScreen();
  // Adding 0.5 rounds to nearest: 95.6 gives 96.
  return s ? static_cast<int>(s->logicalDotsPerInchX() + 0.5) : 96;
}

}  // namespace rq
