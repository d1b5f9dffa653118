#pragma once
// What the RAID model needs of the main window: its member rows and RAID controls, found by
// their component names. Names are matched without regard to case ("SpeedButton_Drive3" and
// "Speedbutton_Drive3" are the same control). The main window implements this; tests use a fake.
//
// Controls: "Edit_Drive"i, "Label_Drive"i, "Label_Size"i, "SpeedButton_Drive"i for i = 1..16,
// "Scrollbox_Drives", "Gridpanel_Drives", "CB_RaidType", "Edit_NoDrives",
// "Label_ParityRotation", "CB_ParityRotation".
#include <string>

namespace rq {

// The colours the member rows are painted in.
enum class TControlColor : int {
  clWindow,      // background of an editable edit
  clWindowText,  // normal text
  clBtnFace,     // background of a greyed-out edit
  clGrayText,    // grey text, RGB(128, 128, 128)
};

class TRaidControls {
 public:
  virtual ~TRaidControls() = default;
  // The text of an edit (or a label's caption); empty for an unknown control.
  virtual std::string Get_Text(const std::string& Control) const = 0;
  // Sets an edit's text or a label's caption; the edit's change handler runs as for typing.
  virtual void Set_Text(const std::string& Control, const std::string& Text) = 0;
  // Sets an edit's modified flag.
  virtual void Set_Modified(const std::string& Control, bool Modified) = 0;
  virtual void Set_Enabled(const std::string& Control, bool Enabled) = 0;
  virtual void Set_Visible(const std::string& Control, bool Visible) = 0;
  virtual void Set_Read_Only(const std::string& Control, bool ReadOnly) = 0;
  virtual void Set_Back_Color(const std::string& Control, TControlColor Color) = 0;
  virtual void Set_Font_Color(const std::string& Control, TControlColor Color) = 0;
  // Height in pixels.
  virtual int Get_Height(const std::string& Control) const = 0;
  virtual void Set_Height(const std::string& Control, int Height) = 0;
};

// The controls the model binds to (not owned), or nullptr while no main window exists; the
// bindings then change only the model's values.
TRaidControls* Raid_Controls();
// Installs c (nullptr removes it) and answers the previous controls.
TRaidControls* Set_Raid_Controls(TRaidControls* c);

}  // namespace rq
