#pragma once
// Binds the RAID model to the main window: the setters of the model's values, the member rows,
// the saving of an edit's text, and the opening and closing of the member set.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/raidcontrols.h"

namespace rq {

// The settings key under which the main window's controls keep their texts.
inline constexpr const char* kRaidSettingsKey = "Software\\Velmora Software\\Raid";

// ---- The array's parameters as one value ----

// Which parts of the parameters a change asks the windows to show.
struct TRaidParamsChange {
  uint32_t Rows = 0;  // bit i - 1: the member name of row i
  bool BlockSize = false;
  bool Rotation = false;
  bool Start = false;
  bool Save = false;  // store each text shown under kRaidSettingsKey as well
};
using TRaidParamsWatcher = std::function<void(const TRaidParams&, const TRaidParamsChange&)>;

// The current parameters (owned by the recovery state).
const TRaidParams& Raid_Params();
// Replaces the parameters by P, then tells every watcher, in the order they came, what to show.
void Change_Raid_Params(const TRaidParams& P, const TRaidParamsChange& Change);
// Puts Names into rows 1..min(CurNoDrives, 16) (blank beyond Names), each with the disk of the
// row that held it (TRaidParams::Set_Names), and has them shown, stored when Save.
void Set_Member_Names(const std::vector<std::string>& Names, bool Save);
// Puts Rows into rows 1..min(CurNoDrives, 16) as they are (blank beyond Rows) and has them shown,
// stored when Save (each row's disk with its name).
void Set_Member_Rows(const std::vector<TMemberRow>& Rows, bool Save);
// Adds a watcher of the parameters' changes; answers the ticket that removes it.
int Watch_Raid_Params(TRaidParamsWatcher Watcher);
void Unwatch_Raid_Params(int Ticket);
// What a watcher over the member rows and RAID controls does: shows the parts of P that Change
// names on C (row i's name in "Edit_Drive"i, "Edit_BlockSize", the rotation's item index in
// "CB_ParityRotation", "Edit_RaidStart"), each through Set_Text so that its change handler runs;
// with Save, each text is also stored as by Set_Edit_Saved.
void Show_Raid_Params(TRaidControls& C, const TRaidParams& P, const TRaidParamsChange& Change);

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

// Closes the set, then opens rows 1..CurNoDrives as Rows gives them (row i at i - 1, blank
// beyond). The rows become the parameters' rows, names without blanks at both ends; a row whose
// name lost blanks so is shown trimmed. A row that the open found more of (the disk a row without
// one reads; a disk picked that has another number now, where the user chose to read it there)
// becomes what was found and is shown. Save: the rows are the ones the main window keeps, and
// every row so changed is stored too (a search trying member orders stores nothing). Once
// opened, rows that read one member (Read_One_Source: what they opened, whatever their names;
// the names of rows that did not open) are asked about first, before anything is read of them.
// Answers True when at least one member was opened; False also after Cancel at a question
// (everything closed). Errors raised while a drive is created pass on after the cursor is
// restored.
bool OpenRaidMembers(std::vector<TMemberRow> Rows, bool Save = true);
// The same with rows named Names that no disk was picked for, as the user types them: a disk named
// by its number is the disk the number names now.
bool OpenRaidMembers(const std::vector<std::string>& Names, bool Save = true);
// What is said of named row Row (1..16) that the last open did not open: why, where known (the
// user chose not to read the disk asked about, a virtual image's disk was not read), else that it
// could not be opened, does not exist, is a folder or a block device that is no disk.
std::string Member_Not_Opened_Line(int Row);
// Frees every member (also when freeing raises, which is passed on afterwards) and unlocks rows.
void CloseRaidMembers();

// The number an edit holds: its text without blanks at both ends read as a 32-bit integer
// (decimal, or hex after "$"/"0x"); 0 when that is no integer or lies beyond 32 bits. Never raises.
int32_t Edit_Value(const std::string& Text);

}  // namespace rq
