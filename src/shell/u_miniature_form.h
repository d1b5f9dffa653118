#pragma once
// The drive miniatures window: one picture per member, each pixel the entropy of one sampled
// member sector (analysis/u_miniature), side by side in a flow layout, with a legend and a log.
#include <QImage>
#include <QLayout>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/process_entropy.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace rq {

class TMemberScanGuard;

// Lays its items out left to right, wrapping to the next line when the width is used up.
class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget* parent, int spacing = 4);
  ~TFlowLayout() override;
  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return Do_Layout(QRect(0, 0, w, 0), true); }
  void setGeometry(const QRect& r) override;

 private:
  int Do_Layout(const QRect& r, bool testOnly) const;
  std::vector<QLayoutItem*> items_;
  int spacing_;
};

// One member's picture: the label "Drive" + i over the image.
class Tff_miniature : public QWidget {
  Q_OBJECT
 public:
  Tff_miniature(int Member, QWidget* parent);
  // A new picture of H x W pixels in the unused colour with a "?" in it.
  void Reset_Picture(int H, int W);
  QImage Image1;
  QLabel* Label_Drive;
  QWidget* Panel_Client;
  int Member;
};

class Tf_miniature : public QWidget {
  Q_OBJECT
 public:
  explicit Tf_miniature(QWidget* parent = nullptr);
  // One frame per open member, replacing the frames there were (logging each).
  void Build_Miniature_Frames();
  // Draws the pictures of every open member; the sizes are clamped to 1..4096 and shown so.
  void Button_StartClick();
  Tff_miniature* Frame(int Member) const;
  void Memo_Add_Line(const std::string& Text);
  void Memo_Set_Last_Line(const std::string& Text);
  void Show_Entropy_Source(bool Visible);
  bool Is_Running() const { return Running; }

  QLineEdit *Edit_Height, *Edit_Width, *JvDirectoryEdit1;
  QLabel *Label_EntropySource, *Label_Legend;
  QScrollArea* ScrollBox1;
  QWidget* FlowPanel1;
  QWidget* PaintBox_Legend;
  QPlainTextEdit* Memo1;
  QPushButton *Button_Close, *Button_Start, *Button_Reset;
  QToolButton* Button_Folder;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Paint_Miniature_Legend(QPainter& p);
  // Draws member i's picture into its frame; False when the run is to stop.
  bool Draw_Member(int i, int64_t N, int H, int W, const TMemberScanGuard& Guard, const TEnts& Ents);
  bool Running = false;
  bool StopRun = false;
};

// Creates the window on first use (building its frames) and shows it without a modal loop.
void Show_Miniatures(QWidget* parent = nullptr);
Tf_miniature* Miniature_Form();

}  // namespace rq
