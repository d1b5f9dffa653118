#pragma once
// The system's Windows folder, for the one question the program asks of it: whether a drive
// letter is the one Windows runs from. This system has no Windows folder.
#include <string>

namespace rq {

// The Windows folder ("C:\Windows"); "" on this system unless a test set one.
std::string Windows_Folder();
// Replaces the answer of Windows_Folder ("" restores the system's); for tests.
void Set_Windows_Folder(const std::string& Folder);

}  // namespace rq
