/*
 * Shows the entropy test window and paints its chart. Start reads the sector range, gets a plan
 * from Plan_Entropy_Run and builds one series per member through Build_Entropy_Series. The
 * progress callback of that build pumps events and polls StopRun, which Cancel or Esc can set. The
 * finished series go to TEntropyChart, and the window rebuilds the legend check boxes. The chart
 * keeps its view in x0_..x1_ and y0_..y1_, which zoom, pan and reset change before a repaint.
 * Mouse events are mapped to a chart x and passed through optional callbacks to the window, which
 * shows a readout or a measured difference.
 */
#include "shell/u_entropy_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/errdef.h"
#include "foundation/stacks.h"
#include "platform/uiservice.h"
#include "shell/ReInit.h"
#include "shell/expertmode.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/onewindow.h"

namespace rq {

namespace {

// The only instance of the window: Show_Entropy_Test reaches it through Get and Entropy_Form
// through Existing.
TOneWindow<Tf_entropy> Window;

// Unpacks a 0xRRGGBB value, so 0x336699 gives red 0x33, green 0x66 and blue 0x99.
QColor Rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// A "nice" tick step of about a tenth of the range.
double Auto_Tick(double range) {
  // A zero or negative range would feed log10 a non-positive number, so it falls back to a step of
  // 1.
  if (range <= 0) return 1;
  const double raw = range / 8;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double n = raw / mag;
  // The raw step's leading digits choose 1, 2 or 5 times its power of ten. For range 10000, raw is
  // 1250, mag 1000 and n 1.25, giving 1000. For range 30000, n is 3.75, giving 2000.
  return (n < 2 ? 1 : n < 5 ? 2 : 5) * mag;
}

}  // namespace

// ---- TEntropyChart ----

TEntropyChart::TEntropyChart(QWidget* parent) : QWidget(parent) {
  // Without tracking, move events would only arrive while a button is held, and the readout needs
  // them with the buttons up.
  setMouseTracking(true);
  setMinimumSize(300, 200);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
}

// The view is reset so the new x range spans the longest series.
void TEntropyChart::Set_Series(std::vector<TEntropySeries> Series) {
  series_ = std::move(Series);
  Reset_View();
}

// The margins leave 50 px on the left for the entropy labels and 36 px below for the sector labels
// and the "Sector" title.
QRect TEntropyChart::Plot_Rect() const { return rect().adjusted(50, 10, -10, -36); }

double TEntropyChart::Map_To_X(double px) const {
  const QRect r = Plot_Rect();
  // Linear pixel-to-value mapping; max(1, …) avoids a division by zero on a collapsed widget. With
  // left 50, width 500 and a view of 0..1000, pixel 300 maps to 500.
  return x0_ + (px - r.left()) * (x1_ - x0_) / std::max(1, r.width());
}

double TEntropyChart::Map_To_Y(double py) const {
  const QRect r = Plot_Rect();
  // Inverted because pixel y grows downward while entropy grows upward.
  return y1_ - (py - r.top()) * (y1_ - y0_) / std::max(1, r.height());
}

void TEntropyChart::Zoom(double Factor) {
  // A zero or negative factor is ignored. Factor 1.2 on 0..1000 keeps half-width 416.7, giving
  // 83.3..916.7, while 0.8 widens the range 1.25 times.
  if (Factor <= 0) return;
  const double cx = (x0_ + x1_) / 2, cy = (y0_ + y1_) / 2;
  const double hx = (x1_ - x0_) / 2 / Factor, hy = (y1_ - y0_) / 2 / Factor;
  x0_ = cx - hx, x1_ = cx + hx, y0_ = cy - hy, y1_ = cy + hy;
  update();
}

void TEntropyChart::Pan(double Dx, double Dy) {
  // Shifts are fractions of the current range, so a positive Dx moves the view toward larger x and
  // panning scales with zoom.
  const double dx = (x1_ - x0_) * Dx, dy = (y1_ - y0_) * Dy;
  x0_ += dx, x1_ += dx, y0_ += dy, y1_ += dy;
  update();
}

void TEntropyChart::Reset_View() {
  int64_t points = 0;
  for (const TEntropySeries& s : series_) points = std::max(points, s.Points);
  // At least 1 wide so the mapping never divides by a zero range. y is fixed to 0..1, and larger
  // values are clamped when drawn.
  x0_ = 0, x1_ = std::max<double>(1, static_cast<double>(points));
  y0_ = 0, y1_ = 1;
  update();
}

void TEntropyChart::Draw_Axes(QPainter& p, const QRect& r) {
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
  // A tick of 0 means automatic, which is what the default "0" and any non-number typed into Ticks
  // give.
  const double step = tick_ > 0 ? tick_ : Auto_Tick(x1_ - x0_);
  // Never more ticks than pixels, whatever increment is typed in.
  const double minStep = (x1_ - x0_) / std::max(1, r.width() / 4);
  // For a range of 100000 over 400 px, minStep is 100000/100 = 1000, so a typed 10 is raised to
  // 1000.
  const double dx = std::max(step, minStep);
  // The first grid line sits on the first multiple of the step at or above x0_; labels are
  // truncated to whole sectors.
  for (double x = std::ceil(x0_ / dx) * dx; x <= x1_; x += dx) {
    const int px = r.left() + static_cast<int>((x - x0_) / (x1_ - x0_) * r.width());
    p.setPen(QColor(0, 0, 0, 60));
    p.drawLine(px, r.top(), px, r.bottom());
    p.setPen(Qt::black);
    p.drawText(px - 40, r.bottom() + 2, 80, 14, Qt::AlignHCenter, QString::number(static_cast<qint64>(x)));
  }
  // The y grid is fixed at 0.25. The 1e-9 tolerance keeps the line at the top value despite the
  // rounding of the repeated additions.
  for (double y = std::ceil(y0_ / 0.25) * 0.25; y <= y1_ + 1e-9; y += 0.25) {
    const int py = r.bottom() - static_cast<int>((y - y0_) / (y1_ - y0_) * r.height());
    p.setPen(QColor(0, 0, 0, 60));
    p.drawLine(r.left(), py, r.right(), py);
    p.setPen(Qt::black);
    p.drawText(0, py - 7, r.left() - 4, 14, Qt::AlignRight, QString::number(y, 'f', 2));
  }
  p.drawText(r.left(), r.bottom() + 18, r.width(), 14, Qt::AlignHCenter, "Sector");
  // save/restore keeps the rotation for the vertical title from affecting later painting.
  p.save();
  p.translate(10, r.center().y());
  p.rotate(-90);
  p.drawText(-40, -2, 80, 14, Qt::AlignHCenter, "Entropy");
  p.restore();
}

void TEntropyChart::Draw_Series(QPainter& p, const QRect& r, const TEntropySeries& s) {
  // One column of pixels at a time: the largest value of the points it covers (a stairs curve
  // drawn exactly when a point is wider than a pixel).
  QColor fill = Rgb(s.Color);
  // Partly transparent so overlapping members' curves stay visible.
  fill.setAlpha(170);
  const double perPx = (x1_ - x0_) / std::max(1, r.width());
  // Only the steps of the curve become corners: long flat runs stay one edge.
  QPolygonF poly;
  // The outline starts on the baseline. A new pair of points is added only when the column height
  // changes, giving vertical steps.
  double lastPy = r.bottom();
  poly << QPointF(r.left(), lastPy);
  for (int px = 0; px < r.width(); ++px) {
    const double xa = x0_ + px * perPx, xb = xa + perPx;
    // The point indices a column covers: with 2.5 values per pixel, column 4 spans 10..12.5, so a
    // = 10 and b = 12. When zoomed in (0.25 per pixel), several columns get the same single point,
    // which draws the stairs.
    const int64_t a = static_cast<int64_t>(std::floor(xa)), b = static_cast<int64_t>(std::ceil(xb)) - 1;
    double v = 0;
    // Columns left of 0 or past the last point stay at 0, on the baseline.
    if (b >= 0 && a < s.Points) {
      // hi is clipped to the last point, and max(lo, b) keeps at least one point in the scan.
      const int64_t lo = std::max<int64_t>(0, a), hi = std::min(s.Points - 1, std::max(lo, b));
      // Sampled series repeat values: step through the reads, not every point.
      const int64_t stride = std::max<int64_t>(1, std::min(s.Step, (hi - lo) / 64 + 1));
      // The stride is Step when small; otherwise it is capped near 64 reads per column. For a span
      // of 6400 and Step 1000, the stride is 101.
      for (int64_t q = lo; q <= hi; q += stride) v = std::max(v, s.Value_At(q));
      // The stride may jump past hi, so the last point is read explicitly.
      v = std::max(v, s.Value_At(hi));
    }
    // Clamping pins values outside the visible entropy range to the plot's top or bottom edge.
    const double py = r.bottom() - (std::clamp(v, y0_, y1_) - y0_) / (y1_ - y0_) * r.height();
    if (py != lastPy) {
      poly << QPointF(r.left() + px, lastPy) << QPointF(r.left() + px, py);
      lastPy = py;
    }
  }
  // Closes the outline down the right edge to the baseline so the area fills.
  poly << QPointF(r.right() + 1, lastPy) << QPointF(r.right() + 1, r.bottom());
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPolygon(poly);
}

void TEntropyChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = Plot_Rect();
  // A widget too small for the margins paints nothing.
  if (r.width() <= 0 || r.height() <= 0) return;
  // Curves are clipped to the plot so panned data never covers the labels; the axes come after,
  // unclipped, because their labels lie in the margins.
  p.setClipRect(r);
  for (const TEntropySeries& s : series_)
    if (s.Visible) Draw_Series(p, r, s);
  p.setClipping(false);
  Draw_Axes(p, r);
}

void TEntropyChart::mouseMoveEvent(QMouseEvent* e) {
  // Each callback is optional and only fires when the window has set it.
  if (OnMouseMove) OnMouseMove(Map_To_X(e->position().x()), e->buttons());
}

void TEntropyChart::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnLeftPress) OnLeftPress(Map_To_X(e->position().x()));
}

void TEntropyChart::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnLeftRelease) OnLeftRelease(Map_To_X(e->position().x()));
}

void TEntropyChart::contextMenuEvent(QContextMenuEvent* e) {
  if (OnContextMenu) OnContextMenu(e->globalPos());
}

// ---- Tf_entropy ----

Tf_entropy::Tf_entropy(QWidget* parent) : QDialog(parent) {
  setObjectName("f_entropy");
  setWindowTitle("Entropy Test");
  setProperty("HelpContext", kEntropyTestHelpContext);
  resize(900, 600);
  auto* col = new QVBoxLayout(this);
  auto* heading = new QLabel(
      "The Entropy Test measures the data entropy of selected sectors. A high amplitude for a certain sector "
      "range indicates that this range might be parity.",
      this);
  heading->setWordWrap(true);
  col->addWidget(heading);

  AdvEdit_FromSec = Named(new QLineEdit("0", this), "AdvEdit_FromSec");
  AdvEdit_ToSec = Named(new QLineEdit("10000", this), "AdvEdit_ToSec");
  CB_Fuzzy = Named(new QCheckBox("Fuzzy", this), "CB_Fuzzy");
  ComboBox1 = Named(new QComboBox(this), "ComboBox1");
  ComboBox1->addItems({"1,000", "10,000", "100,000", "1,000,000", "10,000,000", "100,000,000"});
  // Index 3 is "1,000,000", the default shift step.
  ComboBox1->setCurrentIndex(3);
  SB_Left = Named(new QToolButton(this), "SB_Left");
  SB_Left->setText("L");
  SpeedButton9 = Named(new QToolButton(this), "SpeedButton9");
  SpeedButton9->setText("R");
  Edit_Ticks = Named(new QLineEdit("0", this), "Edit_Ticks");
  Label3 = Named(new QLabel("Entropy source:", this), "Label3");
  JvDirectoryEdit1 = Named(new QLineEdit(this), "JvDirectoryEdit1");
  Button_Folder = Named(new QToolButton(this), "Button_Folder");
  Button_Folder->setText("...");
  auto* row1 = new QHBoxLayout;
  row1->addWidget(new QLabel("Sample sectors:", this));
  row1->addWidget(AdvEdit_FromSec);
  row1->addWidget(new QLabel("to", this));
  row1->addWidget(AdvEdit_ToSec);
  row1->addWidget(CB_Fuzzy);
  row1->addWidget(new QLabel("Shift:", this));
  row1->addWidget(ComboBox1);
  row1->addWidget(SB_Left);
  row1->addWidget(SpeedButton9);
  row1->addWidget(new QLabel("Ticks:", this));
  row1->addWidget(Edit_Ticks);
  row1->addStretch(1);
  col->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(Label3);
  row2->addWidget(JvDirectoryEdit1, 1);
  row2->addWidget(Button_Folder);
  col->addLayout(row2);

  auto act = [this](const char* name, const char* text) { return Named(new QAction(text, this), name); };
  Action_Start = act("Action_Start", "Start");
  Action_ZoomIn = act("Action_ZoomIn", "Zoom In");
  Action_ZoomOut = act("Action_ZoomOut", "Zoom Out");
  Action_Reset = act("Action_Reset", "Reset");
  Action_Left = act("Action_Left", "<");
  Action_Up = act("Action_Up", "^");
  Action_Down = act("Action_Down", "v");
  Action_Right = act("Action_Right", ">");
  Action_Clipboard = act("Action_Clipboard", "Copy to Clipboard");
  Action_Clipboard->setToolTip("Copy graph to clipboard");
  auto* nav = new QHBoxLayout;
  // Each tool button shares its action, so button and action run the same handler.
  for (QAction* a : {Action_ZoomIn, Action_ZoomOut, Action_Reset, Action_Left, Action_Up, Action_Down, Action_Right}) {
    auto* b = new QToolButton(this);
    b->setDefaultAction(a);
    nav->addWidget(b);
  }
  BitBtn2 = Named(new QPushButton("Copy to Clipboard", this), "BitBtn2");
  BitBtn2->setToolTip(Action_Clipboard->toolTip());
  nav->addWidget(BitBtn2);
  nav->addStretch(1);
  col->addLayout(nav);

  Chart1 = Named(new TEntropyChart(this), "Chart1");
  col->addWidget(Chart1, 1);
  Legend = Named(new QWidget(this), "Legend");
  legendRow_ = new QHBoxLayout(Legend);
  legendRow_->setContentsMargins(0, 0, 0, 0);
  col->addWidget(Legend);
  HTMLabel1 = Named(new QLabel(this), "HTMLabel1");
  HTMLabel1->setTextFormat(Qt::RichText);
  HTMLabel1->setAlignment(Qt::AlignHCenter);
  col->addWidget(HTMLabel1);
  Button1 = Named(new QPushButton("&Cancel", this), "Button1");
  Button2 = Named(new QPushButton("Start", this), "Button2");
  Button_Help = Named(new QPushButton("&Help", this), "Button_Help");  // no help file on this platform
  // With auto-default off, Enter in an edit does not press Start, Cancel or Help.
  for (QPushButton* b : {Button1, Button2, Button_Help, BitBtn2}) b->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button1);
  buttons->addWidget(Button_Help);
  col->addLayout(buttons);

  // A Cancel on a missing probe file ends a run with the silent abort: the handler swallows it.
  connect(Action_Start, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_StartExecute(); }); });
  // The Start button triggers the action, so both paths go through Run_Guarded.
  connect(Button2, &QPushButton::clicked, Action_Start, &QAction::trigger);
  // Goes through reject(), so during a run Cancel only asks the run to stop.
  connect(Button1, &QPushButton::clicked, this, [this] { reject(); });
  connect(SB_Left, &QToolButton::clicked, this, [this] { Run_Guarded([this] { SB_ShiftClick(SB_Left); }); });
  connect(SpeedButton9, &QToolButton::clicked, this,
          [this] { Run_Guarded([this] { SB_ShiftClick(SpeedButton9); }); });
  connect(Action_ZoomIn, &QAction::triggered, this, [this] { Chart1->Zoom(1.2); });
  connect(Action_ZoomOut, &QAction::triggered, this, [this] { Chart1->Zoom(0.8); });
  connect(Action_Reset, &QAction::triggered, this, [this] { Chart1->Reset_View(); });
  // Each arrow moves the view by a tenth of its visible range per press.
  connect(Action_Left, &QAction::triggered, this, [this] { Chart1->Pan(0.1, 0); });
  connect(Action_Right, &QAction::triggered, this, [this] { Chart1->Pan(-0.1, 0); });
  connect(Action_Up, &QAction::triggered, this, [this] { Chart1->Pan(0, -0.1); });
  connect(Action_Down, &QAction::triggered, this, [this] { Chart1->Pan(0, 0.1); });
  connect(Action_Clipboard, &QAction::triggered, this, [this] { Action_ClipboardExecute(); });
  connect(BitBtn2, &QPushButton::clicked, Action_Clipboard, &QAction::trigger);
  connect(Edit_Ticks, &QLineEdit::textChanged, this, [this](const QString& t) {
    // Anything that is not a number becomes 0, which selects automatic ticks.
    Chart1->Set_Tick_Increment(static_cast<double>(Str_To_Int64_Def0(t.trimmed().toStdString())));
  });
  connect(Button_Folder, &QToolButton::clicked, this, [this] { Pick_Folder(); });
  Chart1->OnMouseMove = [this](double x, Qt::MouseButtons b) { Chart1MouseMove(x, b); };
  Chart1->OnLeftPress = [this](double x) { Chart1Press(x); };
  Chart1->OnLeftRelease = [this](double x) { Chart1Release(x); };
  Chart1->OnContextMenu = [this](const QPoint& at) {
    QMenu menu(this);
    menu.addAction("Copy sector number to clipboard", this, [this] { Copy_Sector_Number(); });
    menu.exec(at);
  };
  PrepareForm(this);
  // The folder edit is shown only in expert mode.
  Show_Entropy_Source(ExpertMode);
  HTMLabel1->clear();
  // The folder edit is the probe folder of the RAID model's entropy reads while this window lives.
  Set_Entropy_Probe_Folder_Source([this] { return JvDirectoryEdit1->text().toStdString(); });
}

// Clears the source so entropy reads stop calling the lambda that refers to this window's edit.
Tf_entropy::~Tf_entropy() { Set_Entropy_Probe_Folder_Source(nullptr); }

void Tf_entropy::Show_Entropy_Source(bool Visible) {
  // The explicit initializer_list is needed because a braced list of QLabel*, QLineEdit* and
  // QToolButton* cannot deduce one element type.
  for (QWidget* w : std::initializer_list<QWidget*>{Label3, JvDirectoryEdit1, Button_Folder}) w->setVisible(Visible);
}

void Tf_entropy::Pick_Folder() {
  QString start = JvDirectoryEdit1->text();
  // With an empty edit, if drive 1's name contains ".IMC" or ".IMG" in any letter case, the dialog
  // starts in that file's folder.
  if (start.isEmpty() && CurDrives[1]) {
    const std::string name = CurDrives[1]->Info_Drive_Letter_Without_Colon();
    const QString upper = QString::fromStdString(name).toUpper();
    if (upper.contains(".IMC") || upper.contains(".IMG")) start = QFileInfo(QString::fromStdString(name)).absolutePath();
  }
  FileDlgRequest r;
  r.InitialPath = start.toStdString();
  // When no folder is chosen, the edit keeps its text.
  if (const auto dir = Ui().Select_Folder_Dlg(r)) JvDirectoryEdit1->setText(QString::fromStdString(*dir));
}

void Tf_entropy::Rebuild_Legend() {
  // Empties the row, stretch item included, before adding one box per series.
  while (QLayoutItem* it = legendRow_->takeAt(0)) {
    delete it->widget();
    delete it;
  }
  auto& series = Chart1->Series();
  for (size_t i = 0; i < series.size(); ++i) {
    auto* box = new QCheckBox(QString::fromStdString(series[i].Title()), Legend);
    box->setObjectName(QString("Legend_Drive%1").arg(series[i].Member));
    box->setChecked(series[i].Visible);
    QPalette pal = box->palette();
    // A white series would give invisible text on the white background, so its label is black.
    pal.setColor(QPalette::WindowText, Rgb(series[i].Color) == Qt::white ? Qt::black : Rgb(series[i].Color));
    box->setPalette(pal);
    connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
      // The index check keeps a box from writing past a shorter series list.
      if (i < Chart1->Series().size()) Chart1->Series()[i].Visible = on;
      Chart1->update();
    });
    legendRow_->addWidget(box);
  }
  legendRow_->addStretch(1);
}

void Tf_entropy::Action_StartExecute() {
  // processEvents during a run can deliver a second Start; this guard ignores it.
  if (Running) return;
  const TCursorGuard cursor(TCursor::crHourGlass);
  const int64_t from = Str_To_Int64_Def0(AdvEdit_FromSec->text().trimmed().toStdString());
  const int64_t to = Str_To_Int64_Def0(AdvEdit_ToSec->text().trimmed().toStdString());
  const TEntropyPlan plan = Plan_Entropy_Run(from, to, CB_Fuzzy->isChecked());
  // The confirmation comes before the size check, so a too-large plan asks first and then warns.
  if (plan.Ask && Message_Dlg("This can take some time, continue?", mtConfirmation, Btns(mbYes, mbNo)) != mrYes)
    return;
  if (plan.TooLarge) {
    Message_Dlg(Format("At most %.0n sectors per drive can be charted in one run; use \"Fuzzy\" or a smaller range.",
                       static_cast<double>(kEntropyMaxReads)),
                mtWarning, Btn(mbOK));
    return;
  }
  if (plan.Beep) Ui().Beep();
  // Old curves and legend are cleared before reading, so they do not linger during the run.
  Chart1->Set_Series({});
  Rebuild_Legend();
  TEnts ents = Open_Entropy_Files(JvDirectoryEdit1->text().toStdString());  // Cancel: the silent abort
  Running = true;
  StopRun = false;
  std::vector<TEntropySeries> series;
  try {
    series = Build_Entropy_Series(plan, ents, [this] {
      // Events are pumped at most every 100 ms so the window stays responsive. Returning false
      // once Cancel or Esc sets StopRun ends the build.
      if (Interval_Elapsed(100)) QApplication::processEvents();
      return !StopRun;
    });
  } catch (...) {
    // Running is reset before rethrowing, so after an abort Cancel closes the window again instead
    // of only setting StopRun.
    Running = false;
    throw;
  }
  Running = false;
  Free_Entropy_Files(ents);
  Chart1->Set_Series(std::move(series));
  Rebuild_Legend();
}

void Tf_entropy::reject() {
  if (Running) {
    StopRun = true;  // the run leaves first
    return;
  }
  QDialog::reject();
}

void Tf_entropy::SB_ShiftClick(QWidget* Sender) {
  // Commas are removed so "1,000,000" parses as 1000000.
  int64_t d = Str_To_Int64_Def0(ComboBox1->currentText().remove(',').toStdString());
  // The sender is told apart by object name: only "SB_Left" negates the step.
  if (Sender->objectName().compare("SB_Left", Qt::CaseInsensitive) == 0) d = -d;
  int64_t from = Str_To_Int64_Def0(AdvEdit_FromSec->text().trimmed().toStdString());
  int64_t to = Str_To_Int64_Def0(AdvEdit_ToSec->text().trimmed().toStdString());
  Shift_Range(from, to, d);
  AdvEdit_FromSec->setText(QString::number(from));
  AdvEdit_ToSec->setText(QString::number(to));
  // Each shift immediately charts the new range.
  Action_StartExecute();
}

void Tf_entropy::Show_Readout(const std::string& text, uint32_t swatch, bool hasSwatch) {
  readout_ = text;
  // The text is escaped for rich text. The swatch is a span coloured with the series colour, for
  // example "#336699".
  QString html = "<p align=center>" + QString::fromStdString(text).toHtmlEscaped();
  if (hasSwatch) html += QString("&nbsp;&nbsp;&nbsp;<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</span>")
                             .arg(Rgb(swatch).name());
  HTMLabel1->setText(html + "</p>");
}

void Tf_entropy::Chart1MouseMove(double x, Qt::MouseButtons Buttons) {
  // Skipped while a measurement is pending, while the left button is held, or within 100 ms of the
  // last readout.
  if (Measuring || (Buttons & Qt::LeftButton) || !Interval_Elapsed(100)) return;
  const int64_t from = Chart1->Series().empty() ? 0 : Chart1->Series().front().From;
  int32_t chosen = -1;
  const std::string text = Readout_Text(Chart1->Series(), from, x, &chosen);
  // The swatch appears only when the readout names a series.
  Show_Readout(text, chosen >= 0 ? Chart1->Series()[static_cast<size_t>(chosen)].Color : 0, chosen >= 0);
}

void Tf_entropy::Chart1Press(double x) {
  Measuring = true;
  // Floored so the measured difference counts whole sectors.
  MeasureX = static_cast<int64_t>(std::floor(x));
}

void Tf_entropy::Chart1Release(double x) {
  if (!Measuring) return;
  Measuring = false;
  // Pressing at 120.7 and releasing at 345.2 shows "Diff= 225".
  Show_Readout("Diff= " + std::to_string(static_cast<int64_t>(std::floor(x)) - MeasureX), 0, false);
  Interval_Elapsed(0);  // restarts the readout throttle: the difference stays for at least 100 ms
}

void Tf_entropy::Copy_Sector_Number() {
  // The number comes from the last readout text; when there is none, the window beeps instead.
  const std::string n = Readout_Sector_Number(readout_);
  if (n.empty()) {
    Ui().Beep();
    return;
  }
  QApplication::clipboard()->setText(QString::fromStdString(n));
}

// grab renders the whole chart widget, axes and labels included.
void Tf_entropy::Action_ClipboardExecute() { QApplication::clipboard()->setPixmap(Chart1->grab()); }

void Show_Entropy_Test(QWidget* parent) { Window.Get(parent).exec(); }

Tf_entropy* Entropy_Form() { return Window.Existing(); }

}  // namespace rq
