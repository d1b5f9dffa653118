/*
 * Builds the drive miniatures window: one Tff_miniature frame per open drive slot (slots 1..16)
 * inside a wrapping TFlowLayout in a scroll area, plus a colour legend and a log memo.
 * Build_Miniature_Frames creates the frames. Button_StartClick clamps the requested size and opens
 * the entropy sources, then calls Draw_Member for each slot. Draw_Member fills that frame's QImage
 * row by row from Fill_Miniature_Row, and the frame shows the image through a callback-painted
 * TPaintBox. A run ends early on Esc, on closing the window (StopRun) or when TMemberScanGuard
 * reports changed members. Frames are found by object name, so a slot without a frame is simply
 * skipped.
 */
#include "shell/u_miniature_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "analysis/member_guard.h"
#include "analysis/process.h"
#include "analysis/u_miniature.h"
#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/format.h"
#include "platform/uiservice.h"
#include "shell/ReInit.h"
#include "shell/expertmode.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/onewindow.h"

namespace rq {

namespace {

TOneWindow<Tf_miniature> Window;

// Converts a TRgb to an opaque QColor; used for both image pixels and legend swatches.
QColor Q(const TRgb& c) { return QColor(c.R, c.G, c.B); }

// A widget that paints through a callback.
class TPaintBox : public QWidget {
 public:
  // Lets the frames and the legend paint without a subclass each; the callback runs on every paint
  // event.
  TPaintBox(QWidget* parent, std::function<void(QPainter&)> paint) : QWidget(parent), paint_(std::move(paint)) {}

 protected:
  // The painter lives only for this call, so a callback must not keep it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_(p);
  }

 private:
  std::function<void(QPainter&)> paint_;
};

}  // namespace

// ---- TFlowLayout ----

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {}

// Deletes the items the layout owns. takeAt(0) shrinks items_ each time, so the loop ends when it
// answers nullptr.
TFlowLayout::~TFlowLayout() {
  while (QLayoutItem* it = takeAt(0)) delete it;
}

void TFlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

// An out-of-range index answers nullptr, which is how callers iterating the items find the end.
QLayoutItem* TFlowLayout::itemAt(int i) const {
  return i >= 0 && i < count() ? items_[static_cast<size_t>(i)] : nullptr;
}

// Removes the item and gives it to the caller, who then owns it.
QLayoutItem* TFlowLayout::takeAt(int i) {
  if (i < 0 || i >= count()) return nullptr;
  QLayoutItem* it = items_[static_cast<size_t>(i)];
  items_.erase(items_.begin() + i);
  return it;
}

// The minimum is the largest single item's minimum plus the margins, since wrapping can put each
// item on a line of its own. For example, items with minimums 100x80 and 60x120 give 100x120
// before margins. sizeHint returns the same value.
QSize TFlowLayout::minimumSize() const {
  QSize s;
  for (QLayoutItem* it : items_) s = s.expandedTo(it->minimumSize());
  const QMargins m = contentsMargins();
  return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The base class stores the rect first, then the items are actually placed.
void TFlowLayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  Do_Layout(r, false);
}

// Places each item at its size hint and returns the height used from r's top, including both
// margins (the top margin enters through area.y()). heightForWidth calls this with testOnly, so
// nothing moves, and the scroll area then gets a height that matches its width.
int TFlowLayout::Do_Layout(const QRect& r, bool testOnly) const {
  const QRect area = r.marginsRemoved(contentsMargins());
  int x = area.x(), y = area.y(), lineHeight = 0;
  for (QLayoutItem* it : items_) {
    const QSize hint = it->sizeHint();
    // Wraps only when the item would pass the right edge and the line already holds something. An
    // item wider than the area therefore takes a line of its own instead of looping. For example,
    // with width 250, no margins and spacing 4, two 120-wide items sit at x = 0 and x = 124
    // (ending at 244); a third would start at 248, pass 250, and wrap.
    if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
      x = area.x();
      y += lineHeight + spacing_;
      lineHeight = 0;
    }
    if (!testOnly) it->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + spacing_;
    lineHeight = std::max(lineHeight, hint.height());
  }
  return y + lineHeight - r.y() + contentsMargins().bottom();
}

// ---- Tff_miniature ----

Tff_miniature::Tff_miniature(int AMember, QWidget* parent) : QWidget(parent), Member(AMember) {
  // Tf_miniature::Frame looks frames up by exactly this name, so the two formats must stay the
  // same.
  setObjectName(QString("fff_miniature%1").arg(AMember));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(2, 2, 2, 2);
  Label_Drive = Named(new QLabel(QString("Drive%1").arg(AMember), this), "Label_Drive");
  // The panel paints Image1 from its top-left corner on every repaint, so pixels written into
  // Image1 appear only after update().
  Panel_Client = new TPaintBox(this, [this](QPainter& p) { p.drawImage(0, 0, Image1); });
  Panel_Client->setObjectName("Panel_Client");
  col->addWidget(Label_Drive);
  col->addWidget(Panel_Client);
  PrepareForm(this);
  // Starts at 100x100, matching the default Height and Width edits.
  Reset_Picture(100, 100);
}

// Takes the height first. The panel is fixed to the image size, and adjustSize resizes the frame
// to fit the new panel.
void Tff_miniature::Reset_Picture(int H, int W) {
  // Draw_Member writes QRgb values straight into the scan lines, which works only because this
  // format stores one 32-bit QRgb per pixel.
  Image1 = QImage(W, H, QImage::Format_RGB32);
  Image1.fill(Q(kMiniatureUnusedColor));
  QPainter p(&Image1);
  p.setPen(Q(kMiniatureUnusedColor).darker(150));
  p.setFont(QFont("Courier New", 24));
  p.drawText(Image1.rect(), Qt::AlignCenter, "?");
  p.end();
  Panel_Client->setFixedSize(W, H);
  Panel_Client->update();
  adjustSize();
}

// ---- Tf_miniature ----

Tf_miniature::Tf_miniature(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("f_miniature");
  setWindowTitle("Drive Miniatures");
  resize(800, 600);
  auto* col = new QVBoxLayout(this);
  col->addWidget(new QLabel("Calculate entropy miniatures of all drives.", this));
  Edit_Height = Named(new QLineEdit("100", this), "Edit_Height");
  Edit_Width = Named(new QLineEdit("100", this), "Edit_Width");
  Label_EntropySource = Named(new QLabel("Entropy source:", this), "Label_EntropySource");
  JvDirectoryEdit1 = Named(new QLineEdit(this), "JvDirectoryEdit1");
  Button_Folder = Named(new QToolButton(this), "Button_Folder");
  Button_Folder->setText("...");
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Height:", this));
  row->addWidget(Edit_Height);
  row->addWidget(new QLabel("Width:", this));
  row->addWidget(Edit_Width);
  row->addWidget(Label_EntropySource);
  row->addWidget(JvDirectoryEdit1, 1);
  row->addWidget(Button_Folder);
  col->addLayout(row);

  ScrollBox1 = Named(new QScrollArea(this), "ScrollBox1");
  // A resizable widget combined with the flow layout's height-for-width makes the panel follow the
  // viewport's width, so frames wrap to the visible width and scroll vertically.
  ScrollBox1->setWidgetResizable(true);
  FlowPanel1 = Named(new QWidget, "FlowPanel1");
  // The layout installs itself on FlowPanel1 through its parent argument, and later code reaches
  // it only through FlowPanel1->layout().
  new TFlowLayout(FlowPanel1);
  ScrollBox1->setWidget(FlowPanel1);
  // Wheel events on the viewport are intercepted; see eventFilter.
  ScrollBox1->viewport()->installEventFilter(this);

  auto* bottom = new QWidget(this);
  auto* bottomCol = new QVBoxLayout(bottom);
  bottomCol->setContentsMargins(0, 0, 0, 0);
  Label_Legend = Named(new QLabel("Legend:  ", this), "Label_Legend");
  PaintBox_Legend = new TPaintBox(this, [this](QPainter& p) { Paint_Miniature_Legend(p); });
  PaintBox_Legend->setObjectName("PaintBox_Legend");
  PaintBox_Legend->setFixedHeight(16);
  auto* legend = new QHBoxLayout;
  legend->addWidget(Label_Legend);
  legend->addWidget(PaintBox_Legend, 1);
  bottomCol->addLayout(legend);
  Memo1 = Named(new QPlainTextEdit(this), "Memo1");
  Memo1->setReadOnly(true);
  bottomCol->addWidget(Memo1, 1);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(ScrollBox1);
  split->addWidget(bottom);
  split->setStretchFactor(0, 3);
  col->addWidget(split, 1);

  Button_Close = Named(new QPushButton("&Close", this), "Button_Close");
  Button_Start = Named(new QPushButton("&Start", this), "Button_Start");
  Button_Start->setToolTip("Start creating miniatures");
  Button_Reset = Named(new QPushButton("&Reset", this), "Button_Reset");
  Button_Reset->setToolTip("Reset drive list");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button_Start);
  buttons->addWidget(Button_Reset);
  buttons->addWidget(Button_Close);
  col->addLayout(buttons);

  connect(Button_Close, &QPushButton::clicked, this, [this] { close(); });
  connect(Button_Start, &QPushButton::clicked, this, [this] { Run_Guarded([this] { Button_StartClick(); }); });
  connect(Button_Reset, &QPushButton::clicked, this, [this] {
    // Ignored during a run: a rebuild deletes the frames, while Draw_Member holds a pointer to its
    // frame across processEvents.
    if (!Running) Build_Miniature_Frames();
  });
  connect(Button_Folder, &QToolButton::clicked, this, [this] {
    FileDlgRequest r;
    r.InitialPath = JvDirectoryEdit1->text().toStdString();
    // With an empty edit, the dialog starts in the folder of drive 1 when that drive's name
    // contains .IMC or .IMG in any case.
    if (r.InitialPath.empty() && CurDrives[1]) {
      const QString name = QString::fromStdString(CurDrives[1]->Info_Drive_Letter_Without_Colon());
      if (name.toUpper().contains(".IMC") || name.toUpper().contains(".IMG"))
        r.InitialPath = QFileInfo(name).absolutePath().toStdString();
    }
    if (const auto dir = Ui().Select_Folder_Dlg(r)) JvDirectoryEdit1->setText(QString::fromStdString(*dir));
  });
  PrepareForm(this);
  // The entropy-source controls are shown only in expert mode.
  Show_Entropy_Source(ExpertMode);
  Memo1->clear();
}

void Tf_miniature::Show_Entropy_Source(bool Visible) {
  for (QWidget* w : std::initializer_list<QWidget*>{Label_EntropySource, JvDirectoryEdit1, Button_Folder})
    w->setVisible(Visible);
}

// Each wheel notch on the viewport becomes a fixed 20-pixel step of the vertical bar, up for a
// positive y delta. Answering true stops the scroll area's own wheel scrolling.
bool Tf_miniature::eventFilter(QObject* o, QEvent* e) {
  if (o == ScrollBox1->viewport() && e->type() == QEvent::Wheel) {
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    bar->setValue(bar->value() + (static_cast<QWheelEvent*>(e)->angleDelta().y() > 0 ? -20 : 20));
    return true;
  }
  return QWidget::eventFilter(o, e);
}

void Tf_miniature::closeEvent(QCloseEvent* e) {
  StopRun = true;  // a running picture stops; the window is only hidden and stays created
  QWidget::closeEvent(e);
}

void Tf_miniature::Memo_Add_Line(const std::string& Text) { Memo1->appendPlainText(QString::fromStdString(Text)); }

// Overwrites the last line in place, so per-row progress does not add one memo line per pixel row.
// The cursor starts at the last block's beginning, and KeepAnchor selects to its end, so the
// insert replaces that selection. An empty document gets an appended line instead.
void Tf_miniature::Memo_Set_Last_Line(const std::string& Text) {
  QTextDocument* doc = Memo1->document();
  if (doc->isEmpty()) {
    Memo1->appendPlainText(QString::fromStdString(Text));
    return;
  }
  QTextCursor c(doc->lastBlock());
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  c.insertText(QString::fromStdString(Text));
}

// Answers nullptr for a slot that has no frame, for example an empty slot or one added after the
// frames were built.
Tff_miniature* Tf_miniature::Frame(int Member) const {
  return FlowPanel1->findChild<Tff_miniature*>(QString("fff_miniature%1").arg(Member), Qt::FindDirectChildrenOnly);
}

void Tf_miniature::Build_Miniature_Frames() {
  // Only direct children are deleted, which are the frames. Deleting a child widget also takes it
  // out of FlowPanel1's layout.
  for (QWidget* w : FlowPanel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
  // At most 16 slots, whatever CurNoDrives says, and empty slots get no frame; this is why
  // Draw_Member may not find one.
  for (int i = 1; i <= std::min(CurNoDrives, 16); ++i) {
    TLowLevelDrive* d = CurDrives[i];
    if (!d) continue;
    auto* f = new Tff_miniature(i, FlowPanel1);
    FlowPanel1->layout()->addWidget(f);
    const std::string sectors = Format("%.0n", static_cast<double>(d->Total_Sectors()));
    f->setToolTip(QString::fromStdString(
        Format("%s\r%s %s sectors (%s)", d->Info_For_Treeview(), d->Info_Drive_Letter(), sectors, d->Info_GB())));
    Memo_Add_Line(Format("Created %dx%d miniature for %s", f->Image1.height(), f->Image1.width(), d->Info_For_Treeview()));
    Memo_Add_Line(Format("%s %s sectors (%s)", d->Info_Drive_Letter(), sectors, d->Info_GB()));
  }
}

// H*W is taken in 64 bits, the same width as N, before Miniature_Delta uses both.
bool Tf_miniature::Draw_Member(int i, int64_t N, int H, int W, const TMemberScanGuard& Guard, const TEnts& Ents) {
  Tff_miniature* f = Frame(i);
  if (!f) return true;  // the members changed since the frames were built: this one is skipped
  // A frame whose picture has another size is reset first, so new Height/Width values take effect
  // and the row writes below stay inside the image.
  if (f->Image1.height() != H || f->Image1.width() != W) f->Reset_Picture(H, W);
  const int64_t P = static_cast<int64_t>(H) * W;
  const int64_t delta = Miniature_Delta(N, P);
  Memo_Add_Line(Miniature_Pixels_Text(P, H, W, delta));
  Memo_Add_Line(Miniature_Sectors_Text(P, delta));
  Memo_Add_Line("");
  // Reused for every row; Fill_Miniature_Row gets the slot as a zero-based index (i - 1) and fills
  // W colours.
  std::vector<TRgb> row;
  for (int j = 0; j < H; ++j) {
    Memo_Set_Last_Line(Miniature_Line_Text(j, W, delta));
    Fill_Miniature_Row(Ents, i - 1, j, W, delta, row);
    // Each row is written straight into the image's scan line, one QRgb per pixel.
    QRgb* line = reinterpret_cast<QRgb*>(f->Image1.scanLine(j));
    for (int k = 0; k < W; ++k) line[k] = Q(row[static_cast<size_t>(k)]).rgb();
    // The repaint, the Esc check and event processing are throttled rather than done on every row.
    // The events run here are what let Close set StopRun or the drive set change while drawing.
    if (Interval_Elapsed(100)) {
      f->Panel_Client->update();
      if (Esc_Pressed("", true)) return false;
      QApplication::processEvents();
    }
    // Checked after every row, so a stop takes effect within one row and the picture keeps the
    // rows drawn so far.
    if (StopRun || Guard.Members_Changed()) return false;
  }
  f->Panel_Client->update();
  Memo_Set_Last_Line(Format("Finished setting %d pixels", P));
  return true;
}

void Tf_miniature::Button_StartClick() {
  if (Running) return;
  const int H = Clamp_Miniature_Side(Str_To_Int64_Def0(Edit_Height->text().trimmed().toStdString()));
  const int W = Clamp_Miniature_Side(Str_To_Int64_Def0(Edit_Width->text().trimmed().toStdString()));
  Edit_Height->setText(QString::number(H));
  Edit_Width->setText(QString::number(W));
  TEnts ents = Open_Entropy_Files(JvDirectoryEdit1->text().toStdString());  // Cancel: the silent abort
  const int64_t N = Miniature_Common_Size();
  Memo_Add_Line("RAID common drive size is " + std::to_string(N));
  // Running is set only after the entropy sources are open. The guard is constructed just before
  // the loop, and both Draw_Member and the final message ask it whether the members changed.
  Running = true;
  StopRun = false;
  const TMemberScanGuard guard;
  bool completed = true;
  // The loop ends at the first member whose drawing did not complete, and later members keep their
  // previous pictures. A missing frame counts as completed, so it does not end the loop.
  for (int i = 1; i <= std::min(CurNoDrives, 16) && completed; ++i) {
    TLowLevelDrive* d = CurDrives[i];
    if (!d) continue;
    QElapsedTimer watch;
    watch.start();
    Memo_Add_Line("Create miniature for " + d->Info_For_Treeview());
    completed = Draw_Member(i, N, H, W, guard, ents);
    Memo_Add_Line(Format("%.0n MS passed", static_cast<double>(watch.elapsed())));
  }
  // Cleared after the loop whether it completed or stopped, so Start and Reset work again
  // afterward.
  Running = false;
  Free_Entropy_Files(ents);
  FlowPanel1->adjustSize();
  // A stopped run says so: the pictures hold only the pixels painted so far.
  Memo_Add_Line(completed ? "DONE" : guard.Members_Changed() ? "STOPPED: the drives changed" : "STOPPED");
}

// Draws two labelled swatches (unused, error), then fills the remaining width with a gradient
// running from Value_To_RGB(0) at x0 to Value_To_RGB(1) at the right edge, labelled 0.0, 0.5 and
// 1.0.
void Tf_miniature::Paint_Miniature_Legend(QPainter& p) {
  const int w = PaintBox_Legend->width(), h = PaintBox_Legend->height();
  // The box is too narrow for anything.
  if (w < 2) return;
  int x = 0;
  const struct {
    QColor color;
    const char* text;
  } swatches[] = {{Q(kMiniatureUnusedColor), "unused"}, {Q(kMiniatureErrorColor), "error"}};
  for (const auto& s : swatches) {
    p.setPen(Qt::black);
    p.setBrush(s.color);
    // Each swatch is a square one pixel smaller than the box's height, followed by its text.
    p.drawRect(x, 0, h - 1, h - 1);
    x += h + 2;
    p.drawText(x, p.fontMetrics().ascent(), s.text);
    x += p.fontMetrics().horizontalAdvance(s.text) + 10;
  }
  const int x0 = x;
  // Guards the division below when at most one column is left. For example, with w = 300 and x0 =
  // 140 there are 160 columns: px = 140 maps to 0.0 and px = 299 maps to 159/159 = 1.0.
  if (w - x0 - 1 <= 0) return;
  for (int px = x0; px < w; ++px) {
    p.setPen(Q(Value_To_RGB(static_cast<double>(px - x0) / (w - x0 - 1))));
    p.drawLine(px, 0, px, h);
  }
  const int base = p.fontMetrics().ascent();
  p.setPen(Qt::white);
  p.drawText(x0, base, "0.0");
  p.drawText(w - 1 - p.fontMetrics().horizontalAdvance("1.0"), base, "1.0");
  p.setPen(Qt::black);
  // Centres the 0.5 label between x0 and the right edge by subtracting its width from their sum
  // and halving.
  p.drawText((x0 + w - p.fontMetrics().horizontalAdvance("0.5")) / 2, base, "0.5");
}

// Get_Made runs the factory only when the window is first created, so the frames are built once
// and the parent matters only on that call. Later calls just bring the window forward with its
// pictures and log kept.
void Show_Miniatures(QWidget* parent) {
  To_Front(Window.Get_Made([parent] {
    auto* w = new Tf_miniature(parent);
    w->Build_Miniature_Frames();
    return w;
  }));
}

Tf_miniature* Miniature_Form() { return Window.Existing(); }

}  // namespace rq
