#pragma once
// A stand-in for the main window's member rows and RAID controls: a table of control states by
// name (matched without regard to case), with a change handler per control. Like the main window,
// it shows the model's parameter changes while it is the model's controls.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis/raidcontrols.h"

namespace rq::test {

struct FakeControl {
  std::string Text;
  bool Modified = false;
  bool Enabled = true;
  bool Visible = true;
  bool ReadOnly = false;
  TControlColor Back = TControlColor::clWindow;
  TControlColor Font = TControlColor::clWindowText;
  int Height = 0;
};

class FakeRaidControls : public TRaidControls {
 public:
  FakeRaidControls();   // installs itself as the model's controls
  ~FakeRaidControls() override;  // restores the previous ones

  // The state of a control (created on first use).
  FakeControl& operator[](const std::string& Control);
  // Runs f after every Set_Text of the control, as a main window's change handler would.
  void On_Change(const std::string& Control, std::function<void(const std::string&)> f);
  // The texts of Edit_Drive1..16, as the main window hands its rows to OpenRaidMembers.
  std::vector<std::string> Names() const;

  std::string Get_Text(const std::string& Control) const override;
  void Set_Text(const std::string& Control, const std::string& Text) override;
  void Set_Modified(const std::string& Control, bool Modified) override;
  void Set_Enabled(const std::string& Control, bool Enabled) override;
  void Set_Visible(const std::string& Control, bool Visible) override;
  void Set_Read_Only(const std::string& Control, bool ReadOnly) override;
  void Set_Back_Color(const std::string& Control, TControlColor Color) override;
  void Set_Font_Color(const std::string& Control, TControlColor Color) override;
  int Get_Height(const std::string& Control) const override;
  void Set_Height(const std::string& Control, int Height) override;

 private:
  static std::string Key(const std::string& Control);
  TRaidControls* previous_;
  int watch_;  // the watch that shows the model's parameter changes on these controls
  std::map<std::string, FakeControl> controls_;
  std::map<std::string, std::function<void(const std::string&)>> handlers_;
};

}  // namespace rq::test
