#pragma once
// A one-line label for a text that changes and may be long (a path, a status line). Its size never
// follows the text, so a new text moves nothing around it; a text wider than the label is shown
// shortened in the middle, with the whole text as its tooltip.
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace rq {

class TElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return Line_Size(); }
  QSize minimumSizeHint() const override { return Line_Size(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = contentsRect();
    QString whole = text();
    whole.replace('\n', ' ');
    const QString shown = fontMetrics().elidedText(whole, Qt::ElideMiddle, r.width());
    const QString tip = shown == whole ? QString() : text();
    if (toolTip() != tip) setToolTip(tip);
    style()->drawItemText(&p, r, static_cast<int>(alignment()), palette(), isEnabled(), shown, foregroundRole());
  }

 private:
  QSize Line_Size() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("MMMM")) + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
  }
};

}  // namespace rq
