#pragma once
// Where new output starts. Output never starts in a folder the members were opened from: a save
// dialog that opens there invites writing into the evidence folder.
#include <string>
#include <vector>

namespace rq {

// The settings value that keeps the folder output was last written to, across runs.
inline constexpr const char* kLastOutputFolderSetting = "LastOutputFolder";

// The folder a new output starts in: the first existing folder among the one output was last
// written to and the candidates (folders or files, in order), that holds none of members (their
// names; drive names such as "HD128:" are passed over); else the user's home folder, or the
// documents folder when a member lies in the home folder. Never the program's working folder
// unless it is one of these.
std::string Output_Start_Folder(const std::vector<std::string>& members, const std::vector<std::string>& candidates = {});
// What a save dialog proposes: the start folder for members and the field (as a candidate),
// followed by the field's file name, or defaultName when the field names none.
std::string Output_Proposal(const std::vector<std::string>& members, const std::string& field,
                            const std::string& defaultName);
// Notes that output was written to file (or into the folder, when it names one), in this run
// and in the settings store.
void Remember_Output_Place(const std::string& fileOrFolder);
// Takes the place output was last written to from the settings store (the program's start).
void Restore_Output_Place();
// Forgets the place of this run (tests start afresh); the settings store keeps its value.
void Reset_Output_Place();

// The user's home folder ($HOME), or "/" when none is set.
std::string Home_Folder();
// Where the member picker opens: at the row's own file; else in the folder of the first of the
// member rows that names a file in a folder that is there; else in the home folder. Never in the
// program's working folder, which is where it was started from (the source tree, when started
// through its scripts) and no place a technician keeps members.
std::string Member_Picker_Start(const std::string& own, const std::vector<std::string>& rows);

}  // namespace rq
