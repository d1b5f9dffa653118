/*
 * Starts companion programs and a text editor on a drive or image, and builds the open-options
 * text that offers them for a copy destination. Launch looks a program up through its installation
 * record and shows a not-installed notice when it is absent; otherwise it starts it through a
 * replaceable starter and reports any failure code. TOpenOptions remembers the last destination
 * given to Update_Open_Options, and link clicks act on that remembered destination.
 * Update_Open_Options must therefore run before a click is handled.
 */
#include "shell/siblings.h"

#include <cctype>
#include <filesystem>
#include <limits>

#include "foundation/MyDialogs.h"
#include "foundation/format.h"
#include "foundation/strutils.h"
#include "platform/filesys.h"
#include "platform/process.h"
#include "platform/texteditor.h"
#include "platform/winerror.h"

namespace rq {
namespace {

// One sibling program: its lookup record and what the "not installed" notice says.
struct TSibling {
  const char* Program;      // the name users know it by
  const char* Key;          // its installation record under the machine-wide settings
  // The executable's file name, searched for and named in the notice.
  const char* Exe;
  const char* Folder;       // its folder under the maker's program-files folder
  const char* MinVersion;   // the oldest version that understands our arguments
  // The notices prefix it with "url:" in their links.
  const char* DownloadUrl;
};

// The download addresses are the programs' pages, which offer the build for the system at hand;
// a Windows installer is no use here.
const TSibling kSectNt{"Sectorium for NTFS", "\\SOFTWARE\\Velmora Software\\SectNt", "SectNt.EXE", "SectNt",
                       "3.31", "https://www.velmora-software.example/download/sectnt.html"};
const TSibling kSectLinux{"Sectorium for Linux", "\\SOFTWARE\\Velmora Software\\SectLinux", "SectLinux.EXE",
                          "SectLinux", "3.31", "https://www.velmora-software.example/download/sectlinux.html"};
const TSibling kMountwell{"Mountwell", "\\SOFTWARE\\Velmora Software\\Mountwell", "mountwell.exe", "Mountwell",
                          "4.01", "https://www.velmora-software.example/download/mountwell.html"};
const TSibling kSalvora{"Salvora Pro", "\\SOFTWARE\\Velmora Software\\SalvoraPro", "salvorapro.exe",
                        "Salvora Pro", "5.00", "https://www.velmora-software.example/download/salvorapro.html"};
// Used only in the footer of the kSalvora notice, beside its download link.
const char* const kSalvoraPage = "https://www.velmora-software.example/salvorapro.html";

// A code of 0 means started; Start_Or_Report treats any other code as a system error code.
int Real_Start(const TProgramStart& s) { return Start_User_Program(s.Program, s.Args, s.Folder); }

// A function-local static so that Set_Program_Starter can swap what every launch calls, as tests
// do.
TProgramStarter& Starter() {
  static TProgramStarter starter = Real_Start;
  return starter;
}

// The folder part of path ("" when it has none).
std::string Folder_Of(const std::string& path) {
  // "/opt/p/prog" gives "/opt/p".
  return std::filesystem::path(path).parent_path().string();
}

// Starts program; on failure shows the error with the system's text for the code. Answers
// whether it started.
bool Start_Or_Report(const TProgramStart& s, const std::string& shownProgram) {
  int code = Starter()(s);
  if (code == 0) return true;
  Message_Dlg(Format("Error: '%s' while trying to open '%s'", Win_Error_Text(code), shownProgram), mtError,
              Btns(mbCancel, mbHelp), kLaunchErrorHelpCtx);
  return false;
}

void Show_Not_Installed(const TSibling& p, const std::string& status) {
  TaskDlgRequest r;
  r.Caption = "Error";
  // The lookup text is escaped because the body is HTML; the program, executable and version go in
  // as they are.
  r.Text = Not_Installed_Html(p.Program, status, p.MinVersion, p.DownloadUrl) + "<p>Looked for " + p.Exe + " in " +
           Escape_Tag_Text(Program_Lookup_Text(p.Key, p.Exe, p.Folder)) + ".</p>";
  r.Captions = {"Cancel"};
  r.Results = {mrCancel};
  r.AllowCancel = true;
  r.EnableHyperlinks = true;
  Task_Dlg(r);
}

// This notice puts the lookup status in the caption, the version in the title and the links in the
// footer instead of the body.
void Show_Salvora_Not_Installed(const std::string& status) {
  TaskDlgRequest r;
  r.Caption = status;
  r.IconKind = 1;
  r.Title = std::string("Please install Salvora Pro version ") + kSalvora.MinVersion + " (or up).";
  r.Text = "This program is required for this option.";
  r.CommonButtons = tcbCancel;
  r.AllowCancel = true;
  r.EnableHyperlinks = true;
  r.FooterText = std::string("<a href=\"url:") + kSalvora.DownloadUrl + "\">Download</a> / <a href=\"url:" +
                 kSalvoraPage + "\">Visit</a> Salvora Pro";
  Task_Dlg(r);
}

// Looks p up and starts it with args, or reports why not. Answers whether it started.
bool Launch(const TSibling& p, const std::vector<std::string>& args, bool salvoraNotice) {
  std::string path, status;
  // Find_Installed_Program fills path on success and status, the reason shown, on failure.
  if (!Find_Installed_Program(path, status, p.Key, p.Exe, p.Folder)) {
    salvoraNotice ? Show_Salvora_Not_Installed(status) : Show_Not_Installed(p, status);
    return false;
  }
  // The program starts in its own folder, and errors name its full path.
  return Start_Or_Report({path, args, Folder_Of(path)}, path);
}

std::string Link(const char* target, const char* text) {
  return std::string("<a href=\"") + target + "\">" + text + "</a>";
}

}  // namespace

TProgramStarter Set_Program_Starter(TProgramStarter starter) {
  TProgramStarter old = Starter();
  // A null starter restores the real one; the previous starter is answered so the caller can put
  // it back.
  Starter() = starter ? std::move(starter) : TProgramStarter(Real_Start);
  return old;
}

// ---- Arguments -------------------------------------------------------------------------------

std::vector<std::string> Sectorium_Args(const std::string& Target) {
  // An empty target gives no arguments, so the program starts without opening anything.
  if (Target.empty()) return {};
  return {"/D" + Target, "/W"};
}

std::vector<std::string> Mountwell_Args(const std::string& Target, TDestinationType DestinationType, int64_t Offset) {
  if (Target.empty()) return {};
  if (DestinationType != dt_Physical) return {"/d" + Target, "/s0-1000"};
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Clamps so the sum cannot overflow: Offset 2048 gives "/s2048-3048", and an Offset within 1000
  // of the maximum ends at the maximum.
  int64_t last = Offset > kMax - 1000 ? kMax : Offset + 1000;
  return {"/d" + Target, "/s" + std::to_string(Offset) + "-" + std::to_string(last)};
}

std::vector<std::string> Salvora_Args(const std::string& Target) {
  if (Target.empty()) return {};
  return {"/d" + Target};
}

std::vector<std::string> Notepad_Args(const std::string& Target) {
  if (Target.empty()) return {};
  // A leading "./" keeps a name like "-log.txt" from being read as an editor option.
  return {Target[0] == '-' ? "./" + Target : Target};
}

// ---- Launchers -------------------------------------------------------------------------------

bool Launch_SectNt(const std::string& Target) { return Launch(kSectNt, Sectorium_Args(Target), false); }
bool Launch_SectLinux(const std::string& Target) { return Launch(kSectLinux, Sectorium_Args(Target), false); }
bool Launch_Salvora(const std::string& Target) { return Launch(kSalvora, Salvora_Args(Target), true); }

bool Launch_Mountwell(const std::string& Target, TDestinationType DestinationType, int64_t Offset) {
  return Launch(kMountwell, Mountwell_Args(Target, DestinationType, Offset), false);
}

bool Launch_Notepad(const std::string& Target) {
  const std::vector<std::string> file = Notepad_Args(Target);
  const TEditorCommand editor = Text_Editor_Command(file.empty() ? "" : file[0]);
  // The editor runs in the target's folder, not its own.
  return Start_Or_Report({editor.Program, editor.Args, Folder_Of(Target)}, editor.Program);
}

bool Action_CallSectoriumExecute(const std::optional<std::string>& editText) {
  if (editText) return Launch_SectNt(*editText);
  std::string path, status;
  // The installation is checked first, so a missing program gets the install notice instead of the
  // focus hint.
  if (!Find_Installed_Program(path, status, kSectNt.Key, kSectNt.Exe, kSectNt.Folder)) {
    Show_Not_Installed(kSectNt, status);
    return false;
  }
  Message_Dlg(std::string(kSectNt.Program) +
                  " was not started: it opens the drive or file named in the edit field that has the focus, "
                  "and no edit field has it. Click into a member's name, then choose \"Call Sectorium\" again.",
              mtInformation, Btn(mbOK));
  return false;
}

std::string Not_Installed_Html(const std::string& Program, const std::string& Status,
                               const std::string& MinVersion, const std::string& DownloadUrl) {
  // Only Status is escaped; the other values are inserted into the HTML unchanged.
  return "<img src=\"picture:0\" align=\"middle\">"
         "<p style=\"margin-left:40px\"><b><font size=\"10\">" + Escape_Tag_Text(Status) + "</font></b></p>"
         "<p>Please install " + Program + " version " + MinVersion + " (or up).</p>"
         "<p>You can download " + Program + " here:</p>"
         "<p align=\"center\"><a href=\"url:" + DownloadUrl + "\">" + DownloadUrl + "</a></p>";
}

// ---- Open options ----------------------------------------------------------------------------

std::string Open_Options_Label(const TDestination& dest) {
  // Without a name there is nothing to open yet: say where it is given instead.
  if (Trim(dest.Name, " ").empty()) {
    switch (dest.Type) {
      case dt_Virtual: return "No virtual image is named yet: name it in step 5 (Copy).";
      case dt_Image: return "No image file is named yet: name it in step 5 (Copy).";
      case dt_Physical: return "No disk is chosen yet: choose it in step 5 (Copy).";
      default: return "";
    }
  }
  // Only a file that is there can be opened: a copy that stopped left its work under another name.
  if (!dest.Exists) {
    // A physical disk is not checked for existence and always falls through to the open text
    // below.
    if (dest.Type == dt_Virtual) return Format("No virtual image '%s' exists: make it in step 5 (Copy).", dest.Name);
    if (dest.Type == dt_Image) return Format("No complete image '%s' exists: make it in step 5 (Copy).", dest.Name);
  }
  switch (dest.Type) {
    case dt_Virtual: return Format("Open virtual image '%s' in:", dest.Name);
    case dt_Image: return Format("Open image '%s' in:", dest.Name);
    case dt_Physical: return Format("Open physical disk '%s', offset %d in:", dest.Name, dest.Offset);
    default: return "";
  }
}

std::string Open_Options_Html(TDestinationType type, int labelWidth) {
  // The second link of each row is indented by half the label width: 300 gives x="150".
  std::string column = "<ind x=\"" + std::to_string(labelWidth / 2) + "\">";
  std::string html = Link("mountwell", kMountwell.Program) + column + Link("salvora", kSalvora.Program) + "<br>" +
                     Link("sectnt", kSectNt.Program) + column + Link("sectlinux", kSectLinux.Program) + "<br>";
  if (type == dt_Virtual) html += Link("edit", kTextEditorLink);  // the description is text
  return html;
}

bool TOpenOptions::Update_Open_Options(const TDestination& dest, int labelWidth) {
  // An unchanged destination answers false so the caller can skip redrawing.
  if (dest == last_) return false;
  last_ = dest;
  label_ = Open_Options_Label(dest);
  // A missing image gets only the explaining label, with no links; a physical disk is never
  // missing here.
  const bool missing = !dest.Exists && (dest.Type == dt_Image || dest.Type == dt_Virtual);
  html_ = Trim(dest.Name, " ").empty() || missing ? "" : Open_Options_Html(dest.Type, labelWidth);
  return true;
}

std::string TOpenOptions::Click_Target() const {
  if (last_.Type != dt_Physical || last_.Name.empty()) return last_.Name;
  // Keeps the name up to its first colon and adds one: "HD1:2048" gives "HD1:". A name without a
  // colon gets the colon appended.
  return last_.Name.substr(0, last_.Name.find(':')) + ":";
}

bool TOpenOptions::HTMLabel_OpenOptionsAnchorClick(const std::string& Anchor) const {
  std::string target = Click_Target();
  if ((last_.Type == dt_Image || last_.Type == dt_Virtual) && !Fs().File_Exists(target)) {
    const std::string why = Fs().Dir_Exists(target) ? "'" + target + "' is a folder, not an image file."
                                                     : "The file '" + target + "' does not exist.";
    // Ignore goes on and launches anyway; only Cancel stops it.
    if (Message_Dlg(why, mtWarning, Btns(mbCancel, mbIgnore)) == mrCancel) return false;
  }
  // Anchors match case-insensitively; an unknown anchor launches nothing and answers false.
  const std::string a = Lower(Anchor);
  if (a == "sectnt") return Launch_SectNt(target);
  if (a == "sectlinux") return Launch_SectLinux(target);
  if (a == "mountwell") return Launch_Mountwell(target, last_.Type, last_.Offset);
  if (a == "salvora") return Launch_Salvora(target);
  if (a == "edit") return Launch_Notepad(target);
  return false;
}

}  // namespace rq
