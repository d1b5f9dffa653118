#pragma once
// The temporary and the documents folder of the user running the program.
#include <string>

namespace rq {

// The temporary folder ($TMPDIR when it names a folder, else /tmp), without a trailing "/".
std::string Temp_Folder();
// The user's documents folder where one exists, else the home folder (a proposal there must
// not name a folder that is not there); empty when neither can be determined.
std::string Documents_Folder();

}  // namespace rq
