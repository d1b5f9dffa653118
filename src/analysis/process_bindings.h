#pragma once
// Binds the RAID model to the main window: the setters of the model's values, the member rows,
// the saving of an edit's text, and the opening and closing of the member set.
#include <cstdint>
#include <string>

#include "analysis/process.h"
#include "analysis/raidcontrols.h"

namespace rq {

// The settings key under which the main window's controls keep their texts.
inline constexpr const char* kRaidSettingsKey = "Software\\Velmora Software\\Raid";

// Setters called by the main window's change handlers.
void Set_No_Drives(int32_t n);  // then Update_Drive_Rows
void Set_Raid_Start(int64_t s);
void Set_Target_Offset(int64_t s);
void Set_Target_Skip(int64_t s);
void Set_Block_Size(int32_t b);
void Set_Parity_Rotation(int32_t r);  // item index of the rotation list
// Switches the type (item index of the type list); nothing happens when it is unchanged. Raises
// the member count shown in Edit_NoDrives to the type's minimum (2 RAID-0, 3 RAID-5).
void Set_Raid_Type(int32_t t);

// Sets the control's text, stores the text as it now reads under kRaidSettingsKey as the value
// named after the control, and clears its modified flag. A failed settings write is ignored.
void Set_Edit_Saved(const std::string& Control, const std::string& Text);

// Enables the first CurNoDrives member rows and greys out the others.
void Update_Drive_Rows();
// Update_Drive_Rows, then hides the rotation controls for RAID-0 and shows them otherwise.
void Update_Rotation_Visibility();

// Closes the set, then opens rows 1..CurNoDrives. Answers True when at least one member was
// opened; False also after Cancel on identical names (everything closed). Errors raised while a
// drive is created pass on after the cursor is restored.
bool OpenRaidMembers();
// Frees every member (also when freeing raises, which is passed on afterwards) and unlocks rows.
void CloseRaidMembers();

// The number an edit holds: its text without blanks at both ends read as a 32-bit integer
// (decimal, or hex after "$"/"0x"); 0 when that is no integer or lies beyond 32 bits. Never raises.
int32_t Edit_Value(const std::string& Text);

}  // namespace rq
