#pragma once
// A stand-in for the parameter wizard's window as the search sees it: texts, ticks and the
// block-size list by control name, and a record of what the search showed.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/u_chkorder.h"

namespace rq::test {

class FakeChkorderControls : public TChkorderControls {
 public:
  // The wizard's defaults: start sector 0, 100,000 sectors to probe, every rotation ticked,
  // block sizes 16..512 ticked.
  FakeChkorderControls();

  std::map<std::string, std::string> Texts;
  std::map<std::string, bool> Checked;
  std::vector<std::pair<std::string, bool>> BlockSizes;  // CLB_Sectors: text and tick
  std::map<std::string, bool> Enabled;
  bool ProgressVisible = false;
  bool Alert = false;
  std::string AlertHint;
  int Gauge = -1, RowCount = 0, TopRow = 0, ActiveRow = -1, Closed = 0, Redraws = 0;
  std::vector<std::string> StatusTexts;  // every text the status line showed, in order
  // Runs after every Set_Text (control, text), as a user reacting to what is shown.
  std::function<void(const std::string&, const std::string&)> OnText;

  // Ticks exactly the given block sizes (added as "%d sectors (%d KB)" when missing).
  void Tick_Only(const std::vector<int>& Sizes);

  std::string Get_Text(const std::string& Control) const override;
  void Set_Text(const std::string& Control, const std::string& Text) override;
  bool Get_Checked(const std::string& Control) const override;
  void Set_Enabled(const std::string& Control, bool On) override { Enabled[Control] = On; }
  int Item_Count(const std::string& List) const override;
  int64_t Item_Value(const std::string& List, int Index) const override;
  bool Item_Checked(const std::string& List, int Index) const override;
  void Set_Checked(const std::string& Control, bool On) override { Checked[Control] = On; }
  void Set_Item_Checked(const std::string& List, int Index, bool On) override {
    if (List == "CLB_Sectors") BlockSizes.at(static_cast<size_t>(Index)).second = On;
  }
  void Add_Item(const std::string& List, int64_t Value, bool On) override;
  void Show_Progress(bool Visible) override { ProgressVisible = Visible; }
  void Set_Gauge(int Percent) override { Gauge = Percent; }
  void Set_Status_Alert(bool On, const std::string& Hint) override {
    Alert = On;
    AlertHint = Hint;
  }
  void Set_Row_Count(int Rows) override { RowCount = Rows; }
  void Set_Row_Height(int, int) override {}
  void Set_Top_Row(int Row) override { TopRow = Row; }
  void Set_Active_Row(int Row) override { ActiveRow = Row; }
  void Redraw(const std::string&) override { ++Redraws; }
  void Close(int ModalResult) override { Closed = ModalResult; }
};

}  // namespace rq::test
