#pragma once
// The entropy test window: the members' entropy curves over a range of member sectors
// (analysis/u_entropy). The chart is a painted widget of our own: a run may hold hundreds of
// thousands of points per member, which it draws per pixel column (the largest value of the
// points under a column) so that zoom, pan and the readout stay immediate.
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/u_entropy.h"

class QAction;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace rq {

inline constexpr int kEntropyTestHelpContext = 108;

// Stairs area curves over x = 0..points-1 and y = entropy, a legend of check boxes kept by the
// window, zoom and pan on both axes, and the conversion from a pixel to a value.
class TEntropyChart : public QWidget {
  Q_OBJECT
 public:
  explicit TEntropyChart(QWidget* parent = nullptr);
  void Set_Series(std::vector<TEntropySeries> Series);
  std::vector<TEntropySeries>& Series() { return series_; }
  // The x value under a pixel column.
  double Map_To_X(double px) const;
  double Map_To_Y(double py) const;
  // Zooms both axes around the centre: 1.2 shows 1/1.2 of the range.
  void Zoom(double Factor);
  // Moves the axes by fractions of their ranges.
  void Pan(double Dx, double Dy);
  // Automatic ranges again.
  void Reset_View();
  void Set_Tick_Increment(double Increment) {
    tick_ = Increment;
    update();
  }
  double X_Min() const { return x0_; }
  double X_Max() const { return x1_; }
  std::function<void(double x, Qt::MouseButtons)> OnMouseMove;
  std::function<void(double x)> OnLeftPress, OnLeftRelease;
  std::function<void(const QPoint&)> OnContextMenu;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  QRect Plot_Rect() const;
  void Draw_Axes(QPainter& p, const QRect& r);
  void Draw_Series(QPainter& p, const QRect& r, const TEntropySeries& s);
  std::vector<TEntropySeries> series_;
  double x0_ = 0, x1_ = 1, y0_ = 0, y1_ = 1;
  double tick_ = 0;
};

class Tf_entropy : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_entropy(QWidget* parent = nullptr);
  ~Tf_entropy() override;

  // Start: plans the run, asks for long unsampled ones, reads the members and shows the curves.
  void Action_StartExecute();
  // "L" (by its name) or "R": moves From and To by the step chosen and starts again.
  void SB_ShiftClick(QWidget* Sender);
  // The readout for chart value x (while no measurement is pending and the button is up).
  void Chart1MouseMove(double x, Qt::MouseButtons Buttons);
  void Chart1Press(double x);
  void Chart1Release(double x);
  // "Copy sector number to clipboard".
  void Copy_Sector_Number();
  void Action_ClipboardExecute();
  // Shows or hides the "Entropy source:" folder edit (the expert mode).
  void Show_Entropy_Source(bool Visible);
  // The readout as plain text (the label shows it as rich text).
  const std::string& Readout() const { return readout_; }

  QLineEdit *AdvEdit_FromSec, *AdvEdit_ToSec, *Edit_Ticks, *JvDirectoryEdit1;
  QCheckBox* CB_Fuzzy;
  QComboBox* ComboBox1;
  QToolButton *SB_Left, *SpeedButton9, *Button_Folder;
  QLabel *Label3, *HTMLabel1;
  TEntropyChart* Chart1;
  QWidget* Legend;
  QPushButton *Button1, *Button2, *Button_Help, *BitBtn2;
  QAction *Action_Start, *Action_ZoomIn, *Action_ZoomOut, *Action_Reset, *Action_Left, *Action_Right, *Action_Up,
      *Action_Down, *Action_Clipboard;

 protected:
  void reject() override;

 private:
  void Rebuild_Legend();
  void Show_Readout(const std::string& text, uint32_t swatch, bool hasSwatch);
  void Pick_Folder();
  bool Measuring = false;
  int64_t MeasureX = 0;
  bool Running = false, StopRun = false;
  std::string readout_;
  QHBoxLayout* legendRow_ = nullptr;
};

// Creates the window once and shows it modally.
void Show_Entropy_Test(QWidget* parent = nullptr);
// The window, or nullptr before the first Show_Entropy_Test.
Tf_entropy* Entropy_Form();

}  // namespace rq
