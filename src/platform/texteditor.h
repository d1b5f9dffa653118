#pragma once
// The desktop's default text editor. The rule: the first application that the desktop's MIME
// defaults (the "mimeapps.list" files of the user's and the system's configuration and data
// folders, in the order the desktop reads them) name for "text/plain" under
// "[Default Applications]" and that is installed as a desktop entry; its "Exec" line is the
// command. Without such an application the file goes to "xdg-open". Run as root for another
// user, that user's folders count, not root's.
#include <string>
#include <vector>

namespace rq {

struct TEditorCommand {
  std::string Program;            // a path, or a name looked up in PATH
  std::vector<std::string> Args;  // the file is one of them, whole
};

// The command that opens File (one argument, "" for none) in the desktop's default text editor.
// Reads only the desktop's settings files; starts nothing. Raises nothing but exhausted memory.
TEditorCommand Text_Editor_Command(const std::string& File);

// ---- The pieces, for tests ----
// The desktop entry names listed for mime under "[Default Applications]" of a mimeapps.list text,
// in order; names that could leave the applications folder are left out.
std::vector<std::string> Mimeapps_Defaults(const std::string& ListText, const std::string& Mime);
// The "Exec" value of the "[Desktop Entry]" group of a desktop entry text (its escapes undone);
// false when there is none, or the entry is hidden or not an application.
bool Desktop_Entry_Exec(const std::string& EntryText, std::string& Exec);
// The argument list of an Exec value with File put in for its file field code (at the end when it
// has none; left out when File is ""); empty when the value cannot be read (an open quote, no
// program, or a program named by a field code).
std::vector<std::string> Exec_Arguments(const std::string& Exec, const std::string& File);

}  // namespace rq
