#pragma once
// The parameter wizard's window ("Determine RAID parameters"): page 0 chooses the pre-test, page
// 1 holds the parameters the search will try, page 3 runs the search and shows the ranked
// candidates. The window is thin: the pre-tests, their consensus, the search and the
// recommendation live in analysis/u_chkorder_wizard, which reaches the window's controls by name.
#include <QAbstractTableModel>
#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/u_chkorder_wizard.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class QTextBrowser;
class QWidget;

namespace rq {

inline constexpr int kChkorderHelpContext = 100;
// The member sector the wizard's pre-tests and start sectors begin with when the main window
// opens it.
inline constexpr int64_t kWizardFirstSector = 0;

// The result table over the wizard's ranked candidates: n + 1 rows per candidate (the last a
// thin separator) below one heading row; the check column of the rank-1 candidate is red.
class TOrderTableModel : public QAbstractTableModel {
 public:
  explicit TOrderTableModel(QObject* parent, TChkorderWizard& Wizard) : QAbstractTableModel(parent), w_(Wizard) {}
  int rowCount(const QModelIndex& = {}) const override { return rows_; }
  int columnCount(const QModelIndex& = {}) const override { return 6; }
  QVariant data(const QModelIndex& index, int role) const override;
  // The column titles, each with a tooltip saying what its values mean.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void Set_Rows(int Rows);
  void Refresh();
  // The candidate (list index) and its row element of a table row; False for the heading row
  // and rows beyond the list.
  bool Item_Of(int Row, int& Index, int& Element) const;

 private:
  TChkorderWizard& w_;
  int rows_ = 2;
};

class Tf_chkorder_form : public QDialog, public TChkorderControls {
  Q_OBJECT
 public:
  // Names and Start: the main window's members and start sector the wizard opens with.
  Tf_chkorder_form(const std::vector<std::string>& Names, int64_t Start, QWidget* parent = nullptr);
  ~Tf_chkorder_form() override;

  void Action_Goto1Execute();
  void Action_Backto0Execute();
  void Action_Goto3Execute();
  void Action_Backto1Execute();
  void Action_FinishExecute();
  void Action_CancelExecute();
  void Action_AddCustomBlockSizeExecute();
  // A click on the table's cell (the check column selects that candidate).
  void Table_Clicked(int Row, int Column);
  int Page() const;
  bool Is_Running() const { return Running; }

  TChkorderWizard Wizard{*this};

  // TChkorderControls
  std::string Get_Text(const std::string& Control) const override;
  void Set_Text(const std::string& Control, const std::string& Text) override;
  bool Get_Checked(const std::string& Control) const override;
  void Set_Enabled(const std::string& Control, bool Enabled) override;
  int Item_Count(const std::string& List) const override;
  int64_t Item_Value(const std::string& List, int Index) const override;
  bool Item_Checked(const std::string& List, int Index) const override;
  void Set_Checked(const std::string& Control, bool Checked) override;
  void Set_Item_Checked(const std::string& List, int Index, bool Checked) override;
  void Add_Item(const std::string& List, int64_t Value, bool Checked) override;
  void Show_Progress(bool Visible) override;
  void Set_Gauge(int Percent) override;
  void Set_Status_Alert(bool Alert, const std::string& Hint) override;
  void Set_Row_Count(int Rows) override;
  void Set_Row_Height(int Row, int Height) override;
  void Set_Top_Row(int Row) override;
  void Set_Active_Row(int Row) override;
  void Redraw(const std::string& Control) override;
  void Close(int ModalResult) override;

  QStackedWidget* PageControl1;
  QRadioButton *RB_Pretest2020, *RB_PretestLegacy, *RB_ReviewOnly, *RB_JustGo;
  QLineEdit *Edit_Pretest2020Sectors, *Edit_Pretest2020Starting, *Edit_PretestLegacySectors, *Edit_Threshold;
  QLabel *Label_Header, *Label_List, *Label_ProgressDrive, *Label_Progress;
  QTextBrowser* HTMLabel1;
  QLineEdit *Edit_StartSectors, *Edit_AddCustomBlockSize, *Edit_SectorsToProbe;
  QListWidget* CLB_Sectors;
  QLabel* HTMLabel3;
  QWidget* GroupBox_Rotations;
  QLabel* Label_Rotations;  // "Parity rotations:", shown with GroupBox_Rotations
  QCheckBox *CB_Forward, *CB_Backward, *CB_Backdd, *CB_Fliptest;
  QLabel *Label_Sector, *Label_Entropy, *Label7;
  QProgressBar* Gauge1;
  QTableView* oTable3;
  TOrderTableModel* Table;
  QPushButton *Button_Left, *Button_Right, *Button_Left2;
  QAction *Action_Goto1, *Action_Backto0, *Action_Goto3, *Action_Backto1, *Action_Finish, *Action_Cancel,
      *Action_AddCustomBlockSize;

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QWidget* Build_Page0();
  QWidget* Build_Page1();
  QWidget* Build_Page3();
  void Show_Page(int Page);
  void Bind(QPushButton* Button, QAction* Action);
  void Update_Idle();
  void Refresh_Log();
  bool Pretest_Progress(const std::string& Text);
  void Show_Pretest_Results();
 public:
  // A click on the red status line: why a result that is not significant must not be copied.
  void Show_Not_Significant();

 private:
  QWidget* Control(const std::string& Name) const;
  // Widens each result column the user has not sized by hand to its content.
  void Fit_Columns();

  std::vector<QAction*> bound_;  // the action of Button_Left, Button_Right, Button_Left2
  bool Running = false;          // a pre-test or the search is in progress
  bool PretestWasFft = false;
  std::array<bool, 6> hand_sized_{};  // result columns the user has sized by hand
  bool fitting_ = false;              // the columns are being fitted, not sized by hand
};

// Opens the wizard modally over the main window's members. The wizard's plan starts from
// kWizardFirstSector whatever Start is. True when it closed with Finish (the parameters are then in
// the main window); after Cancel the main window's names, block size, rotation and start (Start)
// are put back as they were, and nothing is stored.
bool Show_Order_Check(const std::vector<std::string>& Names, int64_t Start, QWidget* parent = nullptr);

}  // namespace rq
