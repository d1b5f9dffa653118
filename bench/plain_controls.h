#pragma once
// The main window's member rows and the wizard's parameter page as plain values, for programs
// that run the wizard's logic without a window (the wizard benchmark, the md-array trial).
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "analysis/raidcontrols.h"
#include "analysis/recovery.h"
#include "analysis/u_chkorder.h"
#include "analysis/u_chkorder_wizard.h"

namespace bench {

struct PlainControls : rq::TRaidControls, rq::TChkorderControls {
  std::map<std::string, std::string> text;
  std::map<std::string, bool> checked;
  std::vector<std::pair<int64_t, bool>> sizes;  // the block-size list: size and tick
  std::string Get_Text(const std::string& c) const override {
    auto it = text.find(c);
    return it == text.end() ? "" : it->second;
  }
  void Set_Text(const std::string& c, const std::string& t) override { text[c] = t; }
  void Set_Modified(const std::string&, bool) override {}
  void Set_Enabled(const std::string&, bool) override {}
  void Set_Visible(const std::string&, bool) override {}
  void Set_Read_Only(const std::string&, bool) override {}
  void Set_Back_Color(const std::string&, rq::TControlColor) override {}
  void Set_Font_Color(const std::string&, rq::TControlColor) override {}
  int Get_Height(const std::string&) const override { return 0; }
  void Set_Height(const std::string&, int) override {}
  bool Get_Checked(const std::string& c) const override {
    auto it = checked.find(c);
    return it != checked.end() && it->second;
  }
  int Item_Count(const std::string&) const override { return static_cast<int>(sizes.size()); }
  int64_t Item_Value(const std::string&, int i) const override { return sizes[static_cast<size_t>(i)].first; }
  bool Item_Checked(const std::string&, int i) const override { return sizes[static_cast<size_t>(i)].second; }
  void Set_Checked(const std::string& c, bool on) override { checked[c] = on; }
  void Set_Item_Checked(const std::string&, int i, bool on) override { sizes[static_cast<size_t>(i)].second = on; }
  void Add_Item(const std::string&, int64_t v, bool on) override { sizes.emplace_back(v, on); }
  void Show_Progress(bool) override {}
  void Set_Gauge(int) override {}
  void Set_Status_Alert(bool, const std::string&) override {}
  void Set_Row_Count(int) override {}
  void Set_Row_Height(int, int) override {}
  void Set_Top_Row(int) override {}
  void Set_Active_Row(int) override {}
  void Redraw(const std::string&) override {}
  void Close(int) override {}

  // Installs these controls, resets the model and opens Names (rows 1..n, "" for a missing
  // member) as an array of Type, with the wizard's page as it opens: every rotation and block
  // size ticked, 100,000 sectors to probe.
  void Open_With_Wizard_Defaults(uint8_t Type, const std::vector<std::string>& Names) {
    rq::Set_Raid_Controls(this);
    rq::Reset_Recovery();
    rq::CurRaidType = Type;
    rq::Set_No_Drives(static_cast<int32_t>(Names.size()));
    for (size_t i = 0; i < Names.size(); ++i) text["Edit_Drive" + std::to_string(i + 1)] = Names[i];
    text["Edit_StartSectors"] = "0";
    text["Edit_SectorsToProbe"] = "100000";
    for (const char* cb : {"CB_Forward", "CB_Backward", "CB_Backdd"}) checked[cb] = true;
    for (int32_t b : rq::Wizard_Block_Sizes()) sizes.emplace_back(b, true);
    rq::OpenRaidMembers(Names);
  }
};


}  // namespace bench
