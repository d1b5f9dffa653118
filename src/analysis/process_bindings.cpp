#include "analysis/process_bindings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "analysis/member_open.h"
#include "analysis/member_source.h"
#include "analysis/recovery.h"
#include "analysis/samecontent.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/finishrec.h"
#include "foundation/format.h"
#include "foundation/helpers.h"
#include "foundation/strutils.h"
#include "foundation/typednumber.h"
#include "platform/settings.h"

namespace rq {

namespace {
TRaidControls* Controls = nullptr;

// The answers of the last open live in the recovery state, so that Reset_Recovery forgets them.
std::vector<std::string>& IgnoredSources = Recovery_State.IgnoredSources;
TOpenAnswers& OpenAnswers = Recovery_State.OpenAnswers;


std::string Row(const char* Control, int i) { return Control + std::to_string(i); }

// Restores the screen cursor when an operation ends, also by an exception.
class TCursorGuard {
 public:
  TCursorGuard() : saved_(Ui().Get_Cursor()) { Ui().Set_Cursor(TCursor::crHourGlass); }
  ~TCursorGuard() { Ui().Set_Cursor(saved_); }
  TCursorGuard(const TCursorGuard&) = delete;
  TCursorGuard& operator=(const TCursorGuard&) = delete;

 private:
  TCursor saved_;
};

// Paints row i's edit and button: editable (window colours) or read-only (grey text, on
// `back`), button enabled with the edit.
void Paint_Row_Edit(TRaidControls& c, int i, bool editable, TControlColor back) {
  c.Set_Read_Only(Row("Edit_Drive", i), !editable);
  c.Set_Back_Color(Row("Edit_Drive", i), back);
  c.Set_Font_Color(Row("Edit_Drive", i), editable ? TControlColor::clWindowText : TControlColor::clGrayText);
  c.Set_Enabled(Row("SpeedButton_Drive", i), editable);
}
}  // namespace

TRaidControls* Raid_Controls() { return Controls; }
TRaidControls* Set_Raid_Controls(TRaidControls* c) {
  TRaidControls* old = Controls;
  Controls = c;
  return old;
}

int32_t Edit_Value(const std::string& Text) {
  int64_t v = 0;
  if (Read_Typed_Number(Text, v) != TTypedNumber::Ok || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

void Set_No_Drives(int32_t n) {
  CurNoDrives = n;
  Update_Drive_Rows();
}
void Set_Raid_Start(int64_t s) { CurRaidStart = s; }
void Set_Target_Offset(int64_t s) { CurTargetOffset = s; }
void Set_Target_Skip(int64_t s) { CurTargetSkip = s; }
void Set_Block_Size(int32_t b) { CurBlockSize = b; }
void Set_Parity_Rotation(int32_t r) { CurRotation = static_cast<TRotation>(r); }

void Set_Raid_Type(int32_t t) {
  if (t == CurRaidType) return;
  CurRaidType = static_cast<uint8_t>(t);
  const int32_t minimum = t == kRaidType0 ? 2 : 3;
  if (Controls && Edit_Value(Controls->Get_Text("Edit_NoDrives")) < minimum)
    Set_Edit_Saved("Edit_NoDrives", std::to_string(minimum));
  Update_Rotation_Visibility();
}

namespace {
void Edit_Saved_On(TRaidControls& c, const std::string& Control, const std::string& Text) {
  c.Set_Text(Control, Text);
  Reg_Write_Str(HKEY_LOCAL_MACHINE, kRaidSettingsKey, Control, c.Get_Text(Control));
  c.Set_Modified(Control, false);
}
}  // namespace

void Set_Edit_Saved(const std::string& Control, const std::string& Text) {
  if (Controls) Edit_Saved_On(*Controls, Control, Text);
}

// ---- The parameters as one value ----

namespace {
// The watchers by ticket, in the order they came. Who shows the values is the program's binding,
// not the recovery: a reset keeps them.
std::vector<std::pair<int, TRaidParamsWatcher>>& Watchers() {
  static std::vector<std::pair<int, TRaidParamsWatcher>> w;
  return w;
}
}  // namespace

const TRaidParams& Raid_Params() { return Recovery_State; }

void Change_Raid_Params(const TRaidParams& P, const TRaidParamsChange& Change) {
  static_cast<TRaidParams&>(Recovery_State) = P;
  // A watcher may add or remove watchers while it is told: tell the ones there now.
  const auto watchers = Watchers();
  for (const auto& [ticket, w] : watchers) w(Raid_Params(), Change);
}

void Set_Member_Names(const std::vector<std::string>& Names, bool Save) {
  TRaidParams p = Raid_Params();
  TRaidParamsChange c;
  c.Rows = p.Set_Names(Names);
  c.Save = Save;
  Change_Raid_Params(p, c);
}

void Set_Member_Rows(const std::vector<TMemberRow>& Rows, bool Save) {
  TRaidParams p = Raid_Params();
  TRaidParamsChange c;
  c.Rows = p.Set_Rows(Rows);
  c.Save = Save;
  Change_Raid_Params(p, c);
}

int Watch_Raid_Params(TRaidParamsWatcher Watcher) {
  static int next = 0;
  Watchers().emplace_back(++next, std::move(Watcher));
  return next;
}

void Unwatch_Raid_Params(int Ticket) {
  auto& w = Watchers();
  w.erase(std::remove_if(w.begin(), w.end(), [Ticket](const auto& e) { return e.first == Ticket; }), w.end());
}

void Show_Raid_Params(TRaidControls& C, const TRaidParams& P, const TRaidParamsChange& Change) {
  auto put = [&](const std::string& Control, const std::string& Text) {
    if (Change.Save)
      Edit_Saved_On(C, Control, Text);
    else
      C.Set_Text(Control, Text);
  };
  for (int i = 1; i <= kMaxRaidDrives; ++i) {
    if (!(Change.Rows >> (i - 1) & 1u)) continue;
    put(Row("Edit_Drive", i), P.Name(i));
    // The disk a row stands for is stored with its name, never left to a row it moved from.
    if (Change.Save) Remember_Member_Disk(i, P.Row(i).Disk.empty() ? "" : P.Name(i), P.Row(i).Disk);
  }
  if (Change.BlockSize) put("Edit_BlockSize", std::to_string(P.BlockSize));
  // The rotation list's text in the controls is its item index.
  if (Change.Rotation) put("CB_ParityRotation", std::to_string(static_cast<int>(P.Rotation)));
  if (Change.Start) put("Edit_RaidStart", std::to_string(P.RaidStart));
}

void Update_Drive_Rows() {
  if (!Controls) return;
  TRaidControls& c = *Controls;
  c.Set_Height("Gridpanel_Drives", std::max<int64_t>(c.Get_Height("Scrollbox_Drives"), 25 * int64_t{CurNoDrives}));
  for (int i = 1; i <= kMaxRaidDrives; ++i) {
    const bool active = i <= CurNoDrives;
    Paint_Row_Edit(c, i, active, active ? TControlColor::clWindow : TControlColor::clBtnFace);
    c.Set_Font_Color(Row("Label_Drive", i), active ? TControlColor::clWindowText : TControlColor::clGrayText);
    c.Set_Visible(Row("Label_Size", i), active);
  }
}

void Update_Rotation_Visibility() {
  Update_Drive_Rows();
  if (!Controls) return;
  const bool raid5 = CurRaidType != kRaidType0;
  Controls->Set_Visible("Label_ParityRotation", raid5);
  Controls->Set_Visible("CB_ParityRotation", raid5);
}

void CloseRaidMembers() {
  std::exception_ptr failed;
  try {
    CurDrives.Clear();
  } catch (...) {
    failed = std::current_exception();
  }
  if (Controls) {
    for (int i = 1; i <= kMaxRaidDrives; ++i) Controls->Set_Text(Row("Label_Size", i), "(closed)");
    for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i)
      Paint_Row_Edit(*Controls, i, true, TControlColor::clWindow);
    Controls->Set_Enabled("CB_RaidType", true);
    Controls->Set_Enabled("Edit_NoDrives", true);
  }
  CurOpenCount = 0;
  CurShortMembers = 0;
  if (failed) std::rethrow_exception(failed);
}

namespace {
int32_t Row_Count() { return std::clamp(CurNoDrives, 0, kMaxRaidDrives); }

// The names of rows 1..Row_Count() now.
std::vector<std::string> Row_Names_Now() {
  std::vector<std::string> names = Raid_Params().Names();
  names.resize(static_cast<size_t>(Row_Count()));
  return names;
}

// Makes rows 1..Row_Count() the parameters' rows with names without blanks at both ends, has a
// row whose name lost blanks shown (and stored when Save), and answers the names of those rows.
std::vector<std::string> Take_Trimmed_Rows(const std::vector<TMemberRow>& Given, bool Save) {
  std::vector<TMemberRow> rows;
  TRaidParamsChange c;
  c.Save = Save;
  for (int i = 1; i <= Row_Count(); ++i) {
    const TMemberRow given = static_cast<size_t>(i - 1) < Given.size() ? Given[static_cast<size_t>(i - 1)] : TMemberRow{};
    rows.push_back({Trim_Blanks(given.Name), given.Disk});
    if (rows.back().Name != given.Name) c.Rows |= 1u << (i - 1);
  }
  TRaidParams p = Raid_Params();
  p.Set_Rows(rows);
  Change_Raid_Params(p, c);
  return Row_Names_Now();
}

constexpr const char* kIdenticalText =
    "Each field should contain a different member (drive) of your RAID.\r\r"
    "Please cancel and enter the correct members of your RAID.";

// Asks about one pair of rows that name one member (Text says how), or may (not Sure): answers
// mrIgnore, mrAll or mrCancel.
int Ask_Identical(int i, int j, const std::string& Text = kIdenticalText, bool Sure = true) {
  TaskDlgRequest r;
  r.Caption = "Error";
  r.Title = Format(Sure ? "Drives %d and %d are identical!" : "Drives %d and %d may be identical!", i, j);
  r.Text = Text;
  r.Captions = {"&Ignore", "Ignore &all"};
  r.Results = {mrIgnore, mrAll};
  r.CommonButtons = tcbCancel;
  const int answer = Task_Dlg(r);
  return answer == mrIgnore || answer == mrAll ? answer : mrCancel;
}

// What is known of each row (by number) that the last open opened nothing for: why, where the
// user's answer or a virtual image's disk is the reason (Open_Member_Drive's Why); "" otherwise.
std::vector<std::string>& Not_Opened_Why() {
  static std::vector<std::string> why(kMaxRaidDrives + 1);
  return why;
}

// Opens row i. Where the open found out more of the disk the row stands for (the disk a row
// without one reads, or the number a disk picked has now), the row becomes what it found: shown,
// and stored with Save.
void Open_Row(int i, const TMemberRow& row, bool Save) {
  // Member images may be cut into segment files, whatever an earlier open chose.
  Set_Image_Multi_Default(true);
  // The member keeps the drive model's I/O error question, which names the sector; whatever the
  // answer, the array read rebuilds or counts the sector (its bytes are not taken).
  TMemberRow found = row;
  std::string& why = Not_Opened_Why()[static_cast<size_t>(i)];
  std::unique_ptr<TLowLevelDrive> d = Open_Member_Drive(row, i, &found, &why);
  const bool opened = d != nullptr;
  if (opened && found != row) {
    TRaidParams p = Raid_Params();
    p.Rows[static_cast<size_t>(i - 1)] = found;  // rows 1..Row_Count() are held since they were taken
    TRaidParamsChange c;
    c.Rows = 1u << (i - 1);
    c.Save = Save;
    Change_Raid_Params(p, c);
  }
  const std::string size = opened ? Format("%.0n", static_cast<double>(d->Total_Sectors())) : "n/a";
  CurDrives.Set(i, std::move(d));
  if (opened) ++CurOpenCount;
  if (Controls) Controls->Set_Text(Row("Label_Size", i), size);
}

// ---- Members that are missing or short ----

bool Is_Raid5() { return CurRaidType != kRaidType0; }

std::string Sectors_Str(int64_t n) { return Format("%.0n", static_cast<double>(n)); }

// True when the member name (as Classify_Member_Name reads it: one ':' at the end dropped) names
// a folder.
bool Is_Folder(std::string path) {
  if (!path.empty() && path.back() == ':') path = Trim_Blanks(path.substr(0, path.size() - 1));
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// What the message says of the named member i that did not open.
std::string Absent_Member_Line(int i, const std::string& n) {
  if (Is_Folder(n)) return Format("Member %d: '%s' is a folder, not a member.", i, n);
  const TMemberKind kind = Classify_Member_Name(n).Kind;
  if (kind == TMemberKind::OtherDevice)
    return Format("Member %d: '%s' is a block device that is not one of this machine's disks (a partition, say). "
                  "Give its disk, or a read-only loop device over it (losetup -r -f --show '%s'), which is listed "
                  "with the disks.",
                  i, n, n);
  if (const std::string& why = Not_Opened_Why()[static_cast<size_t>(i)]; !why.empty())
    return Format("Member %d: %s", i, why);
  const bool exists = kind != TMemberKind::Missing;
  std::string line =
      Format(exists ? "Member %d: '%s' could not be opened." : "Member %d: the file '%s' does not exist.", i, n);
  // A name of a finish stopped part-way: where the images stand, and what the next run does.
  if (const std::string finish = Stopped_Finish_Of(Trim_Blanks(n)); !finish.empty())
    if (const std::string words = Interrupted_Finish_Words(finish); !words.empty()) line += " " + words;
  return line;
}

}  // namespace

std::string Member_Not_Opened_Line(int Row) {
  if (Row < 1 || Row > kMaxRaidDrives) return "";
  return Absent_Member_Line(Row, Trim_Blanks(Raid_Params().Name(Row)));
}

namespace {
// Says which named members are absent. A RAID-5 lacking exactly one named member asks whether to
// go on without it (rebuilt from parity); answers False when the user declined. A folder in a
// row is a slip of the picker, not a lost disk: it is said, nothing is offered, and False.
bool Accept_Absent_Members(const std::vector<std::string>& names) {
  std::vector<int> named, blank;
  for (int i = 1; i <= Row_Count(); ++i) {
    if (CurDrives[i]) continue;
    (Trim_Blanks(names[i - 1]).empty() ? blank : named).push_back(i);
  }
  for (int i : blank)
    if (Is_Raid5() && named.empty() && blank.size() == 1)
      Log_Raid_Message(Format("Member %d is missing: its sectors are rebuilt from parity", i));
  if (named.empty()) return true;
  std::string text;
  bool folder = false;
  for (int i : named) {
    const std::string n = Trim_Blanks(names[i - 1]);
    folder = folder || Is_Folder(n);
    text += Absent_Member_Line(i, n) + "\r";
  }
  Log_Raid_Message(text);
  if (folder) {
    Message_Dlg(text + "\rEnter the member's image file or disk in its row, then open the drives again.", mtError,
                Btn(mbOK));
    return false;
  }
  if (Is_Raid5() && named.size() == 1 && blank.empty()) {
    text += Format("\rOpen the RAID without member %d? Its sectors will be rebuilt from parity.", named[0]);
    return Message_Dlg(text, mtWarning, Btns(mbYes, mbNo)) == mrYes;
  }
  Message_Dlg(text + "\rThe RAID cannot be copied without it.", mtError, Btn(mbOK));
  return true;
}

// ---- Rows that read one member ----

// What the rows 1..Row_Count() read, found once per open: [i] for row i, ([0] and rows that did
// not open: nothing known).
std::vector<TMemberSource> Row_Sources() {
  TStorageMap map;
  std::vector<TMemberSource> sources(static_cast<size_t>(Row_Count()) + 1);
  for (int i = 1; i <= Row_Count(); ++i)
    if (const TLowLevelDrive* d = CurDrives[i]) sources[size_t(i)] = Member_Source(*d, map);
  return sources;
}

// [i][j] is true when rows i and j (i < j) are one member: they read one source
// (Read_One_Source), whatever their names. Where what a row reads is not known (it did not open,
// or its drive names no storage), its name is all there is to compare (Same_Member), but only with
// a row that opened as little: a row that read nothing is no twin of one that read something (its
// name may be the number another row's disk moved to, declined for it); a blank row is nobody's
// twin.
using TRowPairs = std::vector<std::vector<bool>>;
TRowPairs One_Member_Pairs(const std::vector<std::string>& names, const std::vector<TMemberSource>& sources) {
  const size_t n = static_cast<size_t>(Row_Count()) + 1;
  TRowPairs one(n, std::vector<bool>(n, false));
  const auto known = [&](size_t i) { return CurDrives[int(i)] && !sources[i].Places.empty(); };
  for (size_t i = 1; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      if (Trim_Blanks(names[i - 1]).empty() || Trim_Blanks(names[j - 1]).empty()) continue;
      if (known(i) && known(j))
        one[i][j] = Read_One_Source(sources[i], sources[j]);
      else if (!CurDrives[int(i)] == !CurDrives[int(j)])
        one[i][j] = Same_Member(names[i - 1], names[j - 1]);
    }
  return one;
}

// What row i read, as the answers of an open remember it: its source (Source_Key), else what its
// name names (a row that did not open, a drive of no known storage).
std::string Row_Key(int i, const std::vector<std::string>& names, const std::vector<TMemberSource>& sources) {
  const std::string name = Lower(Trim_Blanks(names[size_t(i - 1)]));
  if (!CurDrives[i]) return "not open: " + name;
  const std::string key = Source_Key(sources[size_t(i)]);
  return key.empty() ? "drive: " + name : key;
}

// The rows' keys (Row_Key) in sorted order: the same set of rows in any order gives the same.
std::vector<std::string> Set_Key(const std::vector<std::string>& names, const std::vector<TMemberSource>& sources) {
  std::vector<std::string> key;
  for (int i = 1; i <= Row_Count(); ++i) key.push_back(Row_Key(i, names, sources));
  std::sort(key.begin(), key.end());
  return key;
}

// Asks about every pair of rows that are one member (One). Answers False when the user
// cancelled. A set answered is not asked about again while its rows read the same, in any order
// (a search reopens the set for every candidate order): Key is the set (Set_Key).
bool Accept_Identical_Rows(const std::vector<std::string>& names, const TRowPairs& One,
                           const std::vector<std::string>& Key) {
  if (!IgnoredSources.empty() && IgnoredSources == Key) return true;
  IgnoredSources.clear();  // the rows read something else: an earlier answer no longer holds
  bool asked = false;
  for (int i = 1; i <= Row_Count(); ++i)
    for (int j = i + 1; j <= Row_Count(); ++j) {
      if (!One[size_t(i)][size_t(j)]) continue;
      asked = true;
      Log_Raid_Message(Format("Drive %d ('%s') and drive %d ('%s') are one member: they read one disk or file.", i,
                              names[size_t(i - 1)], j, names[size_t(j - 1)]));
      const int answer = Ask_Identical(i, j);
      if (answer == mrCancel) return false;
      if (answer == mrAll) {
        IgnoredSources = Key;
        return true;
      }
    }
  if (asked) IgnoredSources = Key;
  return true;
}

// ---- Members with the same content ----

// What the comparison V of rows i and j of one length found, as said in the log.
struct TPairFinding {
  std::string Said;
  bool Ask = false;   // asked about
  bool Sure = false;  // one member beyond doubt
};

// Rows i and j hold the same sectors when Compare_Content says so. Where the places compared
// cannot tell them apart (Samples_Cannot_Tell: a mostly empty member through a second mount of
// its folder, a copy with zeros where an imager could not read) they may be one member given
// twice: that doubt is asked about as well, since one member used twice makes every later answer
// wrong; the overwrite question doubts a destination by the same rule (and, unlike two members,
// also where too little data was met to tell: Too_Little_Data_To_Tell). One place alike is what
// the members of one set often share (a partition table or label written to each), and two
// members of a sparse RAID-5 agree wherever a row holds one block of data; that, and anything
// else that is not Different (blank members, data on one side only), is only logged, where a
// technician looking for a member given twice finds it.
TPairFinding Same_Content_Finding(int i, int j, const std::vector<std::string>& names, const TContentVerdict& V) {
  const std::string pair = Format("Drive %d ('%s') and drive %d ('%s')", i, names[i - 1], j, names[j - 1]);
  if (V.Answer == TSameness::Same)
    return {pair + " hold the same sectors: they are copies of one member, not two members of your RAID.", true, true};
  if (Samples_Cannot_Tell(V))
    return {pair + Format(" may be one member given twice: they are of one size, and the places compared could not "
                          "tell (%s). If they are one file reached through two paths (a second mount of its folder), "
                          "every answer about the RAID is wrong.",
                          V.Reason),
            true, false};
  return {pair + Format(" are of one size, and whether they are one member could not be told: %s.", V.Reason)};
}

// Asks about every pair of open members that hold, or may hold, the same sectors
// (Same_Content_Finding) and are not one member (One: those were asked about already). Answers
// False when the user cancelled.
bool Accept_Same_Content(const std::vector<std::string>& names, const TRowPairs& One) {
  std::vector<std::unique_ptr<TContentSource>> source(static_cast<size_t>(Row_Count()) + 1);
  auto of = [&](int i) -> TContentSource& {
    if (!source[size_t(i)])
      source[size_t(i)] = std::make_unique<TContentSource>(CurDrives[i]->Total_Sectors() * 512,
                                                           Drive_Byte_Reader(*CurDrives[i]));
    return *source[size_t(i)];
  };
  for (int i = 1; i <= Row_Count(); ++i) {
    for (int j = i + 1; j <= Row_Count(); ++j) {
      TLowLevelDrive *a = CurDrives[i], *b = CurDrives[j];
      if (!a || !b || a->Total_Sectors() != b->Total_Sectors() || a->Total_Sectors() <= 0 || One[size_t(i)][size_t(j)])
        continue;
      const TContentVerdict v = Compare_Content(of(i), of(j));
      if (v.Answer == TSameness::Different) continue;
      const TPairFinding f = Same_Content_Finding(i, j, names, v);
      Log_Raid_Message(f.Said);
      if (!f.Ask) continue;
      const std::string then = f.Sure ? "Please cancel and enter the correct members of your RAID."
                                      : "If one member was given twice, please cancel and enter the correct members "
                                        "of your RAID.";
      const int answer = Ask_Identical(i, j, f.Said + "\r\r" + then, f.Sure);
      if (answer == mrCancel) return false;
      if (answer == mrAll) return true;
    }
  }
  return true;
}

// Asks the drive model's size check of every member; False when the user cancelled at one.
bool Members_Pass_Size_Check() {
  for (int i = 1; i <= Row_Count(); ++i)
    if (TLowLevelDrive* d = CurDrives[i]; d && d->Total_Sectors() > 0 && !d->Size_Check()) return false;
  return true;
}

// The length of the array with the members of `shortMask` counted as missing past their end.
int64_t Array_Sectors_With(uint32_t shortMask) {
  const uint32_t saved = CurShortMembers;
  CurShortMembers = shortMask;
  const int64_t n = Raid_Data_Sectors();
  CurShortMembers = saved;
  return n;
}

// Says which members are shorter than the longest (or empty) and what the array's length
// becomes. A RAID-5 with one short member and none missing may treat it as missing past its end.
// Answers False when the user cancelled.
bool Accept_Short_Members(const std::vector<std::string>& names, const std::vector<std::string>& keys, bool reuse) {
  CurShortMembers = 0;
  int64_t longest = 0;
  int present = 0;
  for (int i = 1; i <= Row_Count(); ++i)
    if (const TLowLevelDrive* d = CurDrives[i]) longest = std::max(longest, d->Total_Sectors()), ++present;
  std::vector<int> shorts;
  for (int i = 1; i <= Row_Count(); ++i)
    if (const TLowLevelDrive* d = CurDrives[i]; d && d->Total_Sectors() < longest) shorts.push_back(i);
  if (shorts.empty()) return true;
  if (reuse) {
    for (int i : shorts)
      if (std::count(OpenAnswers.ShortSources.begin(), OpenAnswers.ShortSources.end(), keys[size_t(i - 1)]))
        CurShortMembers |= 1u << (i - 1);
    return true;
  }
  std::string text;
  for (int i : shorts) {
    // The member is named as its row names it, so that the disk said is the one the row shows.
    const TLowLevelDrive* d = CurDrives[i];
    const std::string row = names[static_cast<size_t>(i - 1)];
    text += d->Total_Sectors() == 0
                ? Format("Member %d (%s) is empty.\r", i, row)
                : Format("Member %d (%s) is shorter than the others: %s sectors instead of %s.\r", i, row,
                         Sectors_Str(d->Total_Sectors()), Sectors_Str(longest));
  }
  const int64_t now = Array_Sectors_With(0);
  text += Format("The array becomes %s sectors long.", Sectors_Str(now));
  Log_Raid_Message(text);
  const bool offer = Is_Raid5() && shorts.size() == 1 && present == Row_Count();
  if (!offer) return Message_Dlg(text, mtWarning, Btns(mbOK, mbCancel)) == mrOk;
  const uint32_t bit = 1u << (shorts[0] - 1);
  text += Format("\r\rTreat member %d as missing past its end? The array then keeps %s sectors and the sectors "
                 "past the end of member %d are rebuilt from parity.",
                 shorts[0], Sectors_Str(Array_Sectors_With(bit)), shorts[0]);
  const int answer = Message_Dlg(text, mtWarning, Btns(mbYes, mbNo, mbCancel));
  if (answer == mrYes) {
    CurShortMembers = bit;
    OpenAnswers.ShortSources.push_back(keys[size_t(shorts[0] - 1)]);
    Log_Raid_Message(Format("Member %d counts as missing past its end: rebuilt from parity", shorts[0]));
  }
  return answer == mrYes || answer == mrNo;
}

// The checks after the members were opened, rows that are one member first, before anything is
// read of them; False when the user chose not to go on. The answers of an earlier open hold for
// the same set of rows reading the same (in any order), not for the same names.
bool Check_Opened_Members(const std::vector<std::string>& names) {
  const std::vector<TMemberSource> sources = Row_Sources();
  const TRowPairs one = One_Member_Pairs(names, sources);
  const std::vector<std::string> key = Set_Key(names, sources);
  if (!Accept_Identical_Rows(names, one, key)) return false;
  if (CurOpenCount == 0) return true;
  const bool reuse = OpenAnswers.Accepted && OpenAnswers.Sources == key;
  if (!reuse) OpenAnswers = {key, {}, false};
  if (!reuse && (!Accept_Absent_Members(names) || !Accept_Same_Content(names, one) || !Members_Pass_Size_Check()))
    return false;
  std::vector<std::string> keys;
  for (int i = 1; i <= Row_Count(); ++i) keys.push_back(Row_Key(i, names, sources));
  if (!Accept_Short_Members(names, keys, reuse)) return false;
  OpenAnswers.Accepted = true;
  return true;
}

void Lock_Rows() {
  Controls->Set_Enabled("CB_RaidType", false);
  for (int i = 1; i <= Row_Count(); ++i) Paint_Row_Edit(*Controls, i, false, TControlColor::clWindow);
}
}  // namespace

bool OpenRaidMembers(std::vector<TMemberRow> Rows, bool Save) {
  TCursorGuard cursor;
  CloseRaidMembers();
  if (Controls) Controls->Set_Enabled("Edit_NoDrives", false);
  Take_Trimmed_Rows(Rows, Save);
  CurShortMembers = 0;
  for (int i = 1; i <= Row_Count(); ++i) Open_Row(i, Raid_Params().Row(i), Save);
  // What is said of a row from here on names its disk as the row shows it now; whether two rows
  // are one member is told by what they opened, whatever names they were given.
  const std::vector<std::string> names = Row_Names_Now();
  if (!Check_Opened_Members(names)) {
    CloseRaidMembers();
    return false;
  }
  if (CurOpenCount > 0 && Controls) Lock_Rows();
  return CurOpenCount > 0;
}

bool OpenRaidMembers(const std::vector<std::string>& Names, bool Save) {
  std::vector<TMemberRow> rows;
  for (const std::string& n : Names) rows.push_back({n, ""});
  return OpenRaidMembers(std::move(rows), Save);
}

}  // namespace rq
