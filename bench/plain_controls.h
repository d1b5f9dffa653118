#pragma once
// The main window's member rows and the wizard's parameter page as plain values, for programs
// that run the wizard's logic without a window (the wizard benchmark, the md-array trial).
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/raidcontrols.h"
#include "analysis/u_chkorder.h"

namespace bench {

struct PlainControls : rq::TRaidControls, rq::TChkorderControls {
  std::map<std::string, std::string> text;
  std::map<std::string, bool> checked;
  std::vector<std::pair<std::string, bool>> sizes;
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
  std::string Item_Text(const std::string&, int i) const override { return sizes[static_cast<size_t>(i)].first; }
  bool Item_Checked(const std::string&, int i) const override { return sizes[static_cast<size_t>(i)].second; }
  void Set_Checked(const std::string& c, bool on) override { checked[c] = on; }
  void Set_Item_Checked(const std::string&, int i, bool on) override { sizes[static_cast<size_t>(i)].second = on; }
  void Add_Item(const std::string&, const std::string& t, bool on) override { sizes.emplace_back(t, on); }
  void Show_Progress(bool) override {}
  void Set_Gauge(int) override {}
  void Set_Status_Alert(bool, const std::string&) override {}
  void Set_Row_Count(int) override {}
  void Set_Row_Height(int, int) override {}
  void Set_Top_Row(int) override {}
  void Set_Active_Row(int) override {}
  void Redraw(const std::string&) override {}
  void Close(int) override {}
};


}  // namespace bench
