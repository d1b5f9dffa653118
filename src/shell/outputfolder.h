#pragma once
// Where new output starts. Output never starts in a folder the members were opened from: a save
// dialog that opens there invites writing into the evidence folder.
#include <string>
#include <vector>

namespace rq {

// The folder a new output starts in: the first existing folder among the one output was last
// written to in this run and the candidates (folders or files, in order), that holds none of
// members (their names; drive names such as "HD128:" are passed over); else the user's home
// folder, or the documents folder when a member lies in the home folder.
std::string Output_Start_Folder(const std::vector<std::string>& members, const std::vector<std::string>& candidates = {});
// Notes that output was written to file (or into the folder, when it names one).
void Remember_Output_Place(const std::string& fileOrFolder);
// Forgets the place (tests start afresh).
void Reset_Output_Place();

}  // namespace rq
