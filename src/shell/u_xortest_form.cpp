/*
 * Implements the RAID-5 XOR test window. TImageBox is a plain widget that draws one cached QImage
 * and hands painting, mouse moves and resizes to callbacks its owner sets. On Start, Tf_xortest
 * sizes Geo from the shortest member and CurRaidStart and creates TSectorInfo; Paint_Sector_Map
 * then gets each visible sector's state through it and fills a Scale×Scale block per sector,
 * processing events while it runs. Because events run inside that loop, Running, UpdateLevel,
 * RepaintAfter and ClosePending coordinate cancelling, repaint requests and closing; scroll and
 * resize queue repaints through the zero-interval NeedsPaint timer, while zoom repaints directly.
 */
#include "shell/u_xortest_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "analysis/member_guard.h"
#include "analysis/process.h"
#include "foundation/Subs.h"
#include "foundation/format.h"
#include "foundation/stacks.h"
#include "platform/uiservice.h"
#include "shell/ReInit.h"
#include "shell/named.h"

namespace rq {

namespace {

// Unpacks 0xRRGGBB and ignores the top byte: 0x00FF8000 gives (255, 128, 0).
QColor Rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

// ---- TImageBox ----

TImageBox::TImageBox(QWidget* parent) : QWidget(parent) {
  // Tracking delivers moves without a pressed button, so hovering keeps the current-sector label
  // up to date.
  setMouseTracking(true);
  setAutoFillBackground(true);
}

void TImageBox::Set_Image(const QImage& image) {
  // A null image clears the box; paintEvent then draws only the callback.
  image_ = image;
  update();
}

void TImageBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The image is drawn unscaled at the top left; OnPaint runs afterwards so its drawing lies on
  // top.
  if (!image_.isNull()) p.drawImage(0, 0, image_);
  if (OnPaint) OnPaint(p);
}

void TImageBox::mouseMoveEvent(QMouseEvent* e) {
  // position() is fractional and is truncated to whole pixels for the callback.
  if (OnMouseMove) OnMouseMove(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
}

void TImageBox::resizeEvent(QResizeEvent*) {
  if (OnResize) OnResize();
}

// ---- Tf_xortest ----

Tf_xortest::Tf_xortest(QWidget* parent) : QDialog(parent) {
  setObjectName("f_xortest");
  setWindowTitle("RAID-5 XOR Test");
  setProperty("HelpContext", kXorTestHelpContext);
  resize(900, 600);
  auto* heading = new QLabel(
      "The XOR test does not require the knowlegde of the RAID-5 parameters. This check can help you to "
      "determine if a given drive set is a RAID-5 at all, or where on the drives the RAID-5 actually begins.\n"
      "All drives of a RAID-5 must be present for this test to work.",
      this);
  heading->setWordWrap(true);

  Action_Start = Named(new QAction("&Start", this), "Action_Start");
  Action_Start->setToolTip("Perform the XOR check");
  Action_Cancel = Named(new QAction("&Cancel", this), "Action_Cancel");
  Action_ZoomIn = Named(new QAction("Zoom in", this), "Action_ZoomIn");
  Action_ZoomOut = Named(new QAction("Zoom out", this), "Action_ZoomOut");
  auto* zoomIn = new QToolButton(this);
  zoomIn->setDefaultAction(Action_ZoomIn);
  auto* zoomOut = new QToolButton(this);
  zoomOut->setDefaultAction(Action_ZoomOut);
  Label_PixSec = Named(new QLabel("1/1", this), "Label_PixSec");
  auto* top = new QHBoxLayout;
  top->addWidget(zoomIn);
  top->addWidget(zoomOut);
  top->addWidget(new QLabel("Pixel/Sector:   ", this));
  top->addWidget(Label_PixSec);
  top->addStretch(1);

  PaintBox = Named(new TImageBox(this), "PaintBox");
  PaintBox->setMinimumSize(100, 100);
  ScrollBar = Named(new QScrollBar(Qt::Vertical, this), "ScrollBar");
  // Disabled until Update_Scroll_Bar finds there is something to scroll.
  ScrollBar->setEnabled(false);
  auto* mapRow = new QHBoxLayout;
  mapRow->setSpacing(0);
  mapRow->addWidget(PaintBox, 1);
  mapRow->addWidget(ScrollBar);

  Label_CheckingSector = Named(new QLabel(this), "Label_CheckingSector");
  Label_CurrentSector = Named(new QLabel("n/a", this), "Label_CurrentSector");
  Label_Clipping = Named(new QLabel("n/a", this), "Label_Clipping");
  Gauge1 = Named(new QProgressBar(this), "Gauge1");
  Gauge1->setRange(0, 100);
  // Shown only while Paint_Sector_Map is testing sectors.
  Gauge1->setVisible(false);
  PaintBox_Legend = Named(new TImageBox(this), "PaintBox_Legend");
  PaintBox_Legend->setFixedHeight(16);
  PaintBox_Legend->OnPaint = [this](QPainter& p) { Paint_Legend(p); };
  auto* info = new QHBoxLayout;
  info->addWidget(Label_CheckingSector);
  info->addWidget(new QLabel("Current Sector:", this));
  info->addWidget(Label_CurrentSector);
  info->addWidget(new QLabel("Visible area:", this));
  info->addWidget(Label_Clipping);
  info->addWidget(Gauge1);
  info->addStretch(1);
  auto* legend = new QHBoxLayout;
  legend->addWidget(new QLabel("Legend:", this));
  legend->addWidget(PaintBox_Legend, 1);

  auto* left = new QWidget(this);
  auto* leftCol = new QVBoxLayout(left);
  leftCol->setContentsMargins(0, 0, 0, 0);
  leftCol->addLayout(top);
  leftCol->addLayout(mapRow, 1);
  leftCol->addLayout(info);
  leftCol->addLayout(legend);
  auto* right = new QWidget(this);
  auto* rightCol = new QVBoxLayout(right);
  rightCol->setContentsMargins(0, 0, 0, 0);
  rightCol->addWidget(new QLabel(" Partition tables & boot sectors:", this));
  Memo1 = Named(new QPlainTextEdit(this), "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  rightCol->addWidget(Memo1, 1);
  auto* split = new QSplitter(this);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);

  Button_Cancel = Named(new QPushButton("&Cancel", this), "Button_Cancel");
  Button_Start = Named(new QPushButton("&Start", this), "Button_Start");
  Button_Start->setToolTip(Action_Start->toolTip());
  Button_Help = Named(new QPushButton("&Help", this), "Button_Help");
  // There is no help file on this platform: the button keeps its place and context only.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button_Start);
  buttons->addWidget(Button_Cancel);
  buttons->addWidget(Button_Help);
  auto* col = new QVBoxLayout(this);
  col->addWidget(heading);
  col->addWidget(split, 1);
  col->addLayout(buttons);

  // Single-shot with zero interval: several starts before control returns to the event loop
  // collapse into one paint, and no paint runs inside the handler that asked for it.
  NeedsPaint = new QTimer(this);
  NeedsPaint->setSingleShot(true);
  NeedsPaint->setInterval(0);
  connect(NeedsPaint, &QTimer::timeout, this, [this] { Paint_Sector_Map(); });
  connect(Action_Start, &QAction::triggered, this, [this] { Action_StartExecute(); });
  connect(Action_Cancel, &QAction::triggered, this, [this] { Action_CancelExecute(); });
  connect(Action_ZoomIn, &QAction::triggered, this, [this] { Set_Scale(Geo.Scale + 1); });
  // Zooming out below 1 is refused by Set_Scale with a beep; the action is also disabled at scale
  // 1.
  connect(Action_ZoomOut, &QAction::triggered, this, [this] { Set_Scale(Geo.Scale - 1); });
  // The buttons only trigger the actions, so Start and Cancel behave the same from either.
  connect(Button_Start, &QPushButton::clicked, Action_Start, &QAction::trigger);
  connect(Button_Cancel, &QPushButton::clicked, Action_Cancel, &QAction::trigger);
  connect(ScrollBar, &QScrollBar::valueChanged, this, [this](int v) { Scroll_Changed(v); });
  PaintBox->OnMouseMove = [this](int x, int y) { PaintBoxMouseMove(x, y); };
  PaintBox->OnResize = [this] {
    // Before Start there is no SectorInfo and the prompt repaints by itself, so nothing is
    // recomputed.
    if (!SectorInfo) return;
    Update_Scroll_Bar();
    NeedsPaint->start();
  };
  PaintBox->OnPaint = [this](QPainter& p) { Paint_Prompt(p); };
  PrepareForm(this);
  // Sets the scale label and disables zoom out; no map is painted yet because PointsCount is still
  // 0.
  Set_Scale(1);
}

Tf_xortest::~Tf_xortest() = default;

void Tf_xortest::Paint_Prompt(QPainter& p) {
  // The prompt shows only while there are no sectors to map.
  if (Geo.PointsCount > 0) return;
  QFont f = p.font();
  f.setPointSize(24);
  p.setFont(f);
  p.setPen(QColor(128, 128, 128));
  p.drawText(QPoint(1, 1 + p.fontMetrics().ascent()), "Click \"Start\" to begin...");
}

void Tf_xortest::Paint_Legend(QPainter& p) {
  const int h = PaintBox_Legend->height();
  // Each entry is a square of side h-1, a 2-pixel gap, its text and 10 pixels of space: with h =
  // 16 the first text starts at x = 18.
  if (PaintBox_Legend->width() < 2) return;
  int x = 0;
  const struct {
    const char* text;
    uint8_t state;
  } items[] = {{"XOR-Fail", xs_Fail}, {"XOR-Pass", xs_Pass}, {"Ambiguous", xs_Ambiguous}};
  for (const auto& it : items) {
    p.setPen(Qt::black);
    p.setBrush(Rgb(Xor_State_Rgb(it.state)));
    p.drawRect(x, 0, h - 1, h - 1);
    x += h + 2;
    p.drawText(x, p.fontMetrics().ascent(), it.text);
    x += p.fontMetrics().horizontalAdvance(it.text) + 10;
  }
}

void Tf_xortest::Update_Zoom_Actions() { Action_ZoomOut->setEnabled(Geo.Scale > 1); }

void Tf_xortest::Action_StartExecute() {
  const int64_t min = Min_Member_Sectors();
  // Both INT64_MAX and negative values give 0 points, which keeps the window on the prompt.
  Geo.PointsCount = min == INT64_MAX ? 0 : std::max<int64_t>(0, min);
  // Map indices count from this sector, so sector numbers shown are PointOffset plus the index.
  Geo.PointOffset = CurRaidStart;
  BootFound = false;
  // -1 marks that no range has been tested yet for Say_When_None_Found.
  TestedFrom = TestedTo = -1;
  // The first found text also removes the "No partition table" line a previous paint may have
  // written; later texts are appended at the end.
  SectorInfo = std::make_unique<TSectorInfo>(Geo.PointOffset, [this](const std::string& t) {
    if (!BootFound && !Memo1->document()->isEmpty()) Memo1->clear();  // the "none found" line
    BootFound = true;
    Memo1->moveCursor(QTextCursor::End);
    Memo1->insertPlainText(QString::fromStdString(t));
  });
  Button_Start->setVisible(false);
  Action_Start->setEnabled(false);
  Update_Scroll_Bar();
  Paint_Sector_Map();
}

void Tf_xortest::Action_CancelExecute() {
  // While a paint runs, Cancel only ends its loop; otherwise it closes the dialog as rejected.
  if (Running) {
    Running = false;
    return;
  }
  QDialog::reject();
}

// Esc therefore stops a running paint instead of closing the window under it.
void Tf_xortest::reject() { Action_CancelExecute(); }  // Esc is the Cancel button

void Tf_xortest::closeEvent(QCloseEvent* e) {
  if (Running) {
    // The paint loop is still on the stack: stop it and close once it has left.
    Running = false;
    ClosePending = true;
    // The window stays open; Paint_Sector_Map sees ClosePending after its loop and rejects from a
    // zero timer.
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void Tf_xortest::Set_Scale(int32_t n) {
  // Scale 0 or less is refused; at scale n each sector is an n×n block, so scale 3 shows "9:1".
  if (n < 1) {
    Ui().Beep();
    return;
  }
  Geo.Scale = n;
  Update_Zoom_Actions();
  Label_PixSec->setText(QString::fromStdString(Format("%d:%d ", n * n, 1)));
  // The old image is dropped so that a map drawn at the previous scale is not shown during the
  // repaint.
  PaintBox->Set_Image(QImage());
  Update_Scroll_Bar();
  Paint_Sector_Map();
}

void Tf_xortest::Update_Scroll_Bar() {
  Geo.Width = PaintBox->width();
  Geo.Height = PaintBox->height();
  // With no column to show, the scroll bar keeps its previous state.
  if (Geo.Cols() == 0) return;
  // Blocks valueChanged while the range and value are reset, so this does not trigger
  // Scroll_Changed and a second repaint.
  const QSignalBlocker block(ScrollBar);
  Scroll = rq::Update_Scroll_Bar(Geo, ScrollBar->value(), ScrollBar->maximum());
  ScrollBar->setRange(0, Scroll.Maximum);
  ScrollBar->setValue(Scroll.Position);
  ScrollBar->setPageStep(Scroll.PageStep);
  ScrollBar->setEnabled(Scroll.Enabled);
}

void Tf_xortest::Scroll_Changed(int value) {
  // The top row follows the bar; the repaint is queued, so fast scrolling paints once per pass of
  // the event loop.
  Geo.TopRow = Scroll_To_Row(Scroll, Geo, value);
  NeedsPaint->start();
}

void Tf_xortest::Paint_Sector_Map() {
  if (UpdateLevel > 0) {
    // Requests that arrive through processEvents inside the loop below land here and are served by
    // one repaint at its end.
    RepaintAfter = true;  // a paint is running: the map is painted again once it has left
    return;
  }
  Geo.Width = PaintBox->width();
  Geo.Height = PaintBox->height();
  // With nothing to test, the box is only asked to repaint, which shows the prompt or an empty
  // area.
  if (Geo.PointsCount == 0 || !SectorInfo || Geo.Cols() == 0 || Geo.Rows() == 0) {
    PaintBox->update();
    return;
  }
  RepaintAfter = false;
  ++UpdateLevel;
  // Cancel and close look at Running to stop this loop.
  Running = true;
  struct Leave {  // also when a test raises
    Tf_xortest* w;
    ~Leave() {
      w->Running = false;
      --w->UpdateLevel;
    }
  } leave{this};
  const TCursorGuard cursor(TCursor::crHourGlass);
  Gauge1->setValue(0);
  Gauge1->setVisible(true);
  const int64_t cols = Geo.Cols(), first = Geo.First(), last = Geo.Last();
  const int s = Geo.Scale;
  // One s×s block per sector: 200 columns, 150 rows and s = 2 give a 400×300 image.
  QImage img(static_cast<int>(cols * s), static_cast<int>(Geo.Rows() * s), QImage::Format_RGB32);
  img.fill(PaintBox->palette().color(QPalette::Window));
  // Constructed before the loop so that Members_Changed reports a member change made while events
  // run.
  const TMemberScanGuard guard;
  // A zoom or scroll repaints sectors already tested from the cache: the progress counts only
  // the sectors still to test, so a repaint never seems to start the scan over.
  int64_t untested = 0, done = 0;
  // For example, 1000 visible sectors of which 400 are cached let the gauge run over 600.
  for (int64_t p = first; p <= last; ++p) untested += SectorInfo->Cache().Get(p) == 0;
  int64_t j = first;
  {
    for (; j <= last; ++j) {
      const bool fresh = SectorInfo->Cache().Get(j) == 0;
      // Only sectors that still need testing yield to events, at most once per
      // Interval_Elapsed(100) period; cached sectors paint without yielding.
      if (fresh && Interval_Elapsed(100)) {
        Gauge1->setValue(Percent_Of_Range(0, untested, done));
        Label_CheckingSector->setText(QString::fromStdString(Format("Checking sector %d", Geo.PointOffset + j)));
        QApplication::processEvents();
      }
      // Checked right after events ran; the break leaves j at the first sector not painted.
      if (!Running || guard.Members_Changed()) {
        Ui().Beep();
        break;
      }
      const QRgb c = Rgb(Xor_State_Rgb(SectorInfo->Get_Item(j))).rgb();
      // Counts only fresh sectors so that the gauge measures the remaining testing.
      done += fresh;
      // For index k = j - first, x = (k % cols)·s and y = (k / cols)·s: with cols 200, s = 2 and k
      // = 450, x is 100 and y is 4.
      const int x = static_cast<int>((j - first) % cols) * s, y = static_cast<int>((j - first) / cols) * s;
      for (int dy = 0; dy < s; ++dy) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y + dy));
        for (int dx = 0; dx < s; ++dx) line[x + dx] = c;
      }
    }
  }
  Gauge1->setVisible(false);
  Label_CheckingSector->clear();
  // Reported only when the whole visible range was covered, never after a break.
  if (j > last && last >= first) Say_When_None_Found(first, last);
  // Rows not reached keep the background; the image is cut to the rows painted.
  const int64_t painted = j - first;
  // Rounded up to whole rows: 450 painted sectors at 200 columns give 3 rows; a break before the
  // first sector gives a height of 0.
  const int rowsPainted = static_cast<int>((painted + cols - 1) / cols);
  PaintBox->Set_Image(img.copy(0, 0, img.width(), rowsPainted * s));
  Label_Clipping->setText(QString::fromStdString(Geo.Clipping_Text()));
  Label_PixSec->setText(QString::fromStdString(Format("%d:%d ", s * s, 1)));
  if (ClosePending) {
    ClosePending = false;
    // Rejecting here would close the window while this call is still running.
    QTimer::singleShot(0, this, [this] { QDialog::reject(); });  // after this loop has left
  } else if (RepaintAfter) {
    // The missed repaint goes through the timer instead of recursing from here.
    NeedsPaint->start();
  }
}

void Tf_xortest::Say_When_None_Found(int64_t first, int64_t last) {
  // The tested range only grows over successive paints: 0 to 999 followed by 500 to 1499 gives 0
  // to 1499.
  TestedFrom = TestedFrom < 0 ? first : std::min(TestedFrom, first);
  TestedTo = std::max(TestedTo, last);
  // Once a partition table or boot sector has been found, the memo keeps those texts.
  if (BootFound) return;
  // Finding nothing is an answer too.
  Memo1->setPlainText(QString::fromStdString(
      Format("No partition table or boot sector found in sectors %d to %d.", Geo.PointOffset + TestedFrom,
             Geo.PointOffset + TestedTo)));
}

void Tf_xortest::PaintBoxMouseMove(int x, int y) {
  // -1 outside the map or before Start; Point_To_Sector answers an absolute sector, so PointOffset
  // is subtracted for Get_Info.
  const int64_t s = SectorInfo ? Geo.Point_To_Sector(x, y) : -1;
  if (s < 0) {
    Label_CurrentSector->setText("n/a");
  } else {
    Label_CurrentSector->setText(
        QString::fromStdString(Format("%d %s", s, SectorInfo->Get_Info(s - Geo.PointOffset))));
  }
}

void Show_Xor_Test(QWidget* parent) {
  auto* w = new Tf_xortest(parent);
  // Without delete-on-close the window survives its own reject, and the delete below is its only
  // release.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->exec();
  delete w;  // exec has returned: no loop of the window is running any more
}

}  // namespace rq
