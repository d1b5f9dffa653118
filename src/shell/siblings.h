#pragma once
// Offering the copy's destination to the maker's sibling programs and to a text editor: the
// texts of the "View" step's labels, the handling of a click on one of their links, and the
// launchers. Widget-free: the main window shows the texts and forwards the clicks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/appsubs.h"

namespace rq {

// A copy destination as the destination pages describe it.
struct TDestination {
  TDestinationType Type = dt_None;
  std::string Name;     // the file name, or the disk box's line
  int64_t Offset = 0;   // disk only: the target offset in sectors
  int64_t Skip = 0;     // disk only: the target skip
  bool Exists = true;   // image and virtual image: a file of that name exists (complete: a copy
                        // writes under a working name and renames only at its end)
  bool operator==(const TDestination&) const = default;
};

// What a launcher asks the system to start. Every argument stays one argument: no shell ever
// sees them, so blanks, quotes and shell characters in a file name are just characters.
struct TProgramStart {
  std::string Program;             // the executable's path, or a name looked up in PATH
  std::vector<std::string> Args;
  std::string Folder;              // the current folder the program is meant to start in
};

// Starts a program; answers 0 when it started, else the Windows error number of the failure.
using TProgramStarter = std::function<int(const TProgramStart&)>;
// Installs the starter every launcher uses (tests capture the start here; nothing is started)
// and answers the previous one; an empty function restores the real one (Start_Program).
TProgramStarter Set_Program_Starter(TProgramStarter starter);

// The text editor is the desktop's default one (Text_Editor_Command): the link names it for what
// it is, and a failed start names the program that was tried.
inline constexpr const char* kTextEditorLink = "Text editor (edit or view)";
inline constexpr int32_t kLaunchErrorHelpCtx = 220;

// ---- Launchers: each answers true when the program was started; none raises. ----------------
bool Launch_SectNt(const std::string& Target);
bool Launch_SectLinux(const std::string& Target);
bool Launch_Salvora(const std::string& Target);
bool Launch_Mountwell(const std::string& Target, TDestinationType DestinationType, int64_t Offset);
bool Launch_Notepad(const std::string& Target);

// The argument lists the launchers pass (empty when the target is empty). Mountwell's sector
// range ends 1000 sectors after the offset, held at the largest Int64 instead of overflowing.
std::vector<std::string> Sectorium_Args(const std::string& Target);
std::vector<std::string> Mountwell_Args(const std::string& Target, TDestinationType DestinationType, int64_t Offset);
std::vector<std::string> Salvora_Args(const std::string& Target);
// The editor's one argument: the target, with "./" before a name that starts with "-" so that
// it can never be read as an option.
std::vector<std::string> Notepad_Args(const std::string& Target);

// The HTML text of the "not installed" box for a program, its lookup status and minimum version.
std::string Not_Installed_Html(const std::string& Program, const std::string& Status,
                               const std::string& MinVersion, const std::string& DownloadUrl);

// The hidden "Call Sectorium" action: starts the NTFS viewer with the text of the active control
// when that control is an edit (editText given). Otherwise nothing is started, and the user is told
// why: the viewer is not installed (and where it was looked for), or no edit has the focus.
// Answers whether it started.
bool Action_CallSectoriumExecute(const std::optional<std::string>& editText);

// The open options of the "View" step. Invariant: Last() is the destination the texts were last
// built for (dt_None, "", 0, 0 before the first update).
class TOpenOptions {
 public:
  // Rebuilds the texts for dest unless it equals the remembered destination; labelWidth is the
  // link label's width in pixels. Answers whether anything was rebuilt.
  bool Update_Open_Options(const TDestination& dest, int labelWidth);
  // The plain caption above the links ("" for no destination). Show it as plain text.
  const std::string& Label_Text() const { return label_; }
  // The tag text of the link label.
  const std::string& Html_Text() const { return html_; }
  const TDestination& Last() const { return last_; }
  // A click on the link Anchor: asks about a missing file, then starts the program. Answers
  // whether a program was started. Raises nothing.
  bool HTMLabel_OpenOptionsAnchorClick(const std::string& Anchor) const;
  // The target the programs get: for a disk the drive descriptor (the line's first ":" field
  // followed by ":"), else the remembered name.
  std::string Click_Target() const;

 private:
  TDestination last_;
  std::string label_, html_;
};

// The caption and the link text for a destination (see TOpenOptions). An image or virtual image
// that does not exist gets no links, and the caption says where it is made.
std::string Open_Options_Label(const TDestination& dest);
std::string Open_Options_Html(TDestinationType type, int labelWidth);

}  // namespace rq
