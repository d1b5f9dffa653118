#pragma once
// The parity test window: a map of member sectors coloured by the XOR test of each sector number
// (analysis/u_xortest), the boot records met on the way, zoom and paging. The map is filled into
// an off-screen image by a loop that lets window events run; the paint event only shows it.
#include <QDialog>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "analysis/u_xortest.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;

namespace rq {

inline constexpr int kXorTestHelpContext = 107;

// A paint box that shows an image at its top left on its background colour and reports mouse
// moves and resizes.
class TImageBox : public QWidget {
  Q_OBJECT
 public:
  explicit TImageBox(QWidget* parent = nullptr);
  void Set_Image(const QImage& image);
  const QImage& Image() const { return image_; }
  std::function<void(int, int)> OnMouseMove;
  std::function<void()> OnResize;
  std::function<void(QPainter&)> OnPaint;  // drawn over the image (the prompt, the legend)

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QImage image_;
};

class Tf_xortest : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_xortest(QWidget* parent = nullptr);
  ~Tf_xortest() override;

  // Start: the map covers Min_Member_Sectors sectors from CurRaidStart; paints and sets the bar.
  void Action_StartExecute();
  // Stops a running paint; otherwise closes the window.
  void Action_CancelExecute();
  // n < 1 beeps and changes nothing; else the squares become n pixels wide and the map is redrawn.
  void Set_Scale(int32_t n);
  // Fills the visible part of the map into the off-screen image, testing untested sectors.
  void Paint_Sector_Map();
  void Update_Scroll_Bar();
  void PaintBoxMouseMove(int x, int y);

  int32_t Scale() const { return Geo.Scale; }
  const TMapGeometry& Geometry() const { return Geo; }
  TSectorInfo* Sector_Info() const { return SectorInfo.get(); }
  bool Is_Running() const { return Running; }

  TImageBox* PaintBox;
  QScrollBar* ScrollBar;
  TImageBox* PaintBox_Legend;
  QPlainTextEdit* Memo1;
  QLabel *Label_PixSec, *Label_CheckingSector, *Label_CurrentSector, *Label_Clipping;
  QProgressBar* Gauge1;
  QPushButton *Button_Cancel, *Button_Start, *Button_Help;
  QAction *Action_Cancel, *Action_Start, *Action_ZoomIn, *Action_ZoomOut;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void Paint_Legend(QPainter& p);
  void Paint_Prompt(QPainter& p);
  void Scroll_Changed(int value);
  void Update_Zoom_Actions();
  // Notes that positions first..last were tested; says so in Memo1 while no boot record was found.
  void Say_When_None_Found(int64_t first, int64_t last);

  TMapGeometry Geo;
  TScrollState Scroll;
  std::unique_ptr<TSectorInfo> SectorInfo;
  int32_t UpdateLevel = 0;
  bool Running = false;
  bool RepaintAfter = false;  // a scroll, zoom or resize arrived while a paint was running
  bool ClosePending = false;  // closed while painting: closes once the loop has left
  QTimer* NeedsPaint;         // the repaint after a scroll, once events are idle
  bool BootFound = false;     // a boot record was listed in Memo1
  int64_t TestedFrom = -1, TestedTo = -1;  // the positions tested by completed paints (-1: none)
};

// Creates the window, shows it modally and destroys it: every call starts with an empty cache.
void Show_Xor_Test(QWidget* parent = nullptr);

}  // namespace rq
