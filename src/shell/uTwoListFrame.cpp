/*
 * Shows a list of six-line entries beside a list of the selected entry's details. AddItem keeps
 * each entry's data in FItems at the same index as its row on the left, and Selected maps the
 * current row back to that data. A change of selection calls lbLeftClick, which refills the right
 * list. The delegate draws the lines stored under kLinesRole, and Update_Item_Height makes its row
 * height follow the left list's font.
 */
#include "shell/uTwoListFrame.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>

namespace rq {

namespace {

constexpr int kLinesRole = Qt::UserRole + 1;

// Draws an entry's six lines, left edge + 6, from top + 4, one text height apart.
class TSixLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Set by Update_Item_Height; with uniform item sizes, every row takes this height.
  int Height = 0;

  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    p->save();
    p->fillRect(opt.rect, opt.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    p->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QStringList lines = index.data(kLinesRole).toStringList();
    const int h = opt.fontMetrics.height();
    for (int i = 0; i < lines.size(); ++i)
      p->drawText(opt.rect.left() + 6, opt.rect.top() + 4 + i * h + opt.fontMetrics.ascent(), lines[i]);
    p->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const override {
    return {opt.rect.width(), Height};
  }
};

}  // namespace

TTwoListFrame::TTwoListFrame(QWidget* parent) : QWidget(parent) {
  setObjectName("TwoListFrame1");
  splMain = new QSplitter(Qt::Horizontal, this);
  splMain->setObjectName("splMain");
  lbLeft = new QListWidget;
  lbLeft->setObjectName("lbLeft");
  lbLeft->setItemDelegate(new TSixLineDelegate(lbLeft));
  lbLeft->setUniformItemSizes(true);
  lbRight = new QListWidget;
  lbRight->setObjectName("lbRight");
  lbRight->setSelectionMode(QAbstractItemView::ExtendedSelection);
  splMain->addWidget(lbLeft);
  splMain->addWidget(lbRight);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(splMain);
  connect(lbLeft, &QListWidget::itemSelectionChanged, this, [this] { lbLeftClick(); });
  Update_Item_Height();
}

TTwoListFrame::~TTwoListFrame() = default;

void TTwoListFrame::Update_Item_Height() {
  static_cast<TSixLineDelegate*>(lbLeft->itemDelegate())->Height = 6 * QFontMetrics(lbLeft->font()).height() + 8;
  // Makes the list measure its rows again at once after the height changes.
  lbLeft->doItemsLayout();
}

void TTwoListFrame::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) Update_Item_Height();
  QWidget::changeEvent(e);
}

void TTwoListFrame::AddItem(const std::array<std::string, 6>& lines, const std::vector<std::string>& rightItems,
                            const TSuperBlockSparseArray& items) {
  auto data = std::make_unique<TLeftItemData>();
  data->Lines = lines;
  data->RightItems = rightItems;
  data->SbSArr = items;
  QStringList shown;
  for (const auto& l : lines) shown << QString::fromStdString(l);
  auto* it = new QListWidgetItem(shown.join(" "));
  it->setData(kLinesRole, shown);
  // The data is stored before the row appears, so row i and FItems[i] match, as Selected relies
  // on.
  FItems.push_back(std::move(data));
  lbLeft->addItem(it);
  if (lbLeft->currentRow() < 0) lbLeftClick();
}

void TTwoListFrame::Clear() {
  lbLeft->clear();
  lbRight->clear();
  FItems.clear();
}

void TTwoListFrame::lbLeftClick() {
  if (lbLeft->count() > 0 && lbLeft->currentRow() < 0) {
    // Blocked so that setting the current row does not emit itemSelectionChanged and re-enter this
    // method.
    QSignalBlocker block(lbLeft);
    lbLeft->setCurrentRow(0);
  }
  // Repaints stay off while the right list is refilled, so it is redrawn once.
  lbRight->setUpdatesEnabled(false);
  lbRight->clear();
  if (const TLeftItemData* d = Selected())
    for (const auto& r : d->RightItems) lbRight->addItem(QString::fromStdString(r));
  lbRight->setUpdatesEnabled(true);
}

const TLeftItemData* TTwoListFrame::Selected() const {
  int row = lbLeft->currentRow();
  return row >= 0 && row < Count() ? FItems[size_t(row)].get() : nullptr;
}

}  // namespace rq
