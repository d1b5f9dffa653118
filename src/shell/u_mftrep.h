#pragma once
// The MFT report window: the 1024-byte FILE records found on the members, one column per
// member and one row per sector, with colouring by the stripe cycle. A thin form over
// analysis/mftrep.h.
#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QToolButton;

namespace rq {

inline constexpr int kMftReportHelpContext = 110;

class Tf_mftrep : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_mftrep(QWidget* parent = nullptr);
  ~Tf_mftrep() override;

  // Search mode 0 (a fixed range) and 1 (until a number of records was found).
  void Button_StartClick() { Search(0); }
  void Button_SearchClick() { Search(1); }
  // Goes on from where the last search stopped, in its mode.
  void Button_ContinueClick();
  // Select the next (SpeedButton1) or previous (SpeedButton2) cycle boundary's row.
  void SpeedButton1Click();
  void SpeedButton2Click();
  // Back to the defaults, grid emptied.
  void Button1Click();
  void Copy1Click();
  void Copyselectedcells1Click();
  void Update_Cycle_Width();

  // The colouring values (0 when not a number) and the grid rows' sector numbers.
  int64_t Coloring_Start() const;
  int64_t Coloring_Width() const;

  int64_t ContinueSector = 0;
  int32_t LastRowClicked = 0, LastColClicked = 0;
  int32_t LastProcessMode = 0;
  bool Running = false;

  QLineEdit *Edit_FromSector, *Edit_NumSectors, *Edit_MftWanted, *Edit_ColoringStartSector, *Edit_ColoringWidth;
  QPushButton *Button_Start, *Button_Search, *Button_Continue, *Button1, *Button_Close, *Button_Help;
  QToolButton *SpeedButton1, *SpeedButton2;
  QTableWidget* Grid;
  QListWidget* clb;
  QLabel* Label_CycleWidth;
  QStatusBar* StatusBar1;
  QMenu* PopupMenu1;

 protected:
  void reject() override;
  void showEvent(QShowEvent* e) override;

 private:
  void Search(int32_t mode);
  void Set_Status(const std::string& text);
  void Select_Grid_Row(int32_t gridRow);
  std::vector<std::optional<int64_t>> Grid_Numbers() const;
};

// Creates the window on first use (kept for the run) and shows it without a modal loop.
Tf_mftrep* Show_Mft_Report();
// The window when it exists (for tests), else nullptr.
Tf_mftrep* Mft_Report_Window();

}  // namespace rq
