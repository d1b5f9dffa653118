#pragma once
// The parameter wizard's logic, apart from any widget: the pre-tests that look at each member
// alone (the FFT period analysis for RAID-5, the entropy-difference analysis otherwise), the
// consensus of their answers, the parameters they leave for the search, and the recommendation
// made from the search's ranked candidates.
//
// The wizard reaches its parameter page through TChkorderControls (block-size list, start
// sectors, the known-order box) and takes the member names from the model's parameters
// (Raid_Params); it writes nothing to the settings. Its log is a list of HTML lines.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/chksub.h"
#include "analysis/u_chkorder.h"

namespace rq {

// The FFT pre-test's window length for NoDrives members and Count sectors: NoDrives * 2048,
// multiplied (while the product stays below Count) by 3 when 3 does not divide it, else 5, else
// 7, else 2. Stays a multiple of every period a power-of-two block size gives on NoDrives members.
int64_t Pretest_Window_Length(int32_t NoDrives, int64_t Count);

// The block sizes the parameter page offers, every one ticked when the wizard opens: 8 KiB to
// 1 MiB, the chunks RAID software and controllers make (the most common software's default is
// 512 KiB).
const std::vector<int32_t>& Wizard_Block_Sizes();
// A block size as the list shows it: "%d sectors (%d KB)".
std::string Block_Size_Item(int64_t BlockSize);

// The log's colour names translated to colours a rich-text view knows ("clGreen" -> "#008000",
// "clRed" -> "#FF0000").
std::string Html_Colors(const std::string& Html);

// True when the 512 bytes at Sector open a file system or a partition table: a valid MBR, an
// NTFS, FAT or XFS boot sector. Ext's primary superblock lies two sectors on: see
// Is_Ext_Primary_Superblock.
bool Is_Boot_Sector(const uint8_t* Sector);
// True when the sector holds the start of ext's primary superblock (magic 0xEF53, group 0).
bool Is_Ext_Primary_Superblock(const uint8_t* Sector);

// One member's answer of a pre-test: the rhythm the FFT pre-test found (Period, BlockSize and
// where the entropy jumps and drops), or the block size and start sector the entropy-difference
// pre-test projected.
struct TPretestAnswer {
  bool Found = false;  // the member answered; every other field is 0 otherwise
  bool Fft = false;    // the FFT pre-test's answer (else the entropy-difference one's)
  int32_t Period = 0, BlockSize = 0, MinIdx = 0, MaxIdx = 0, Jump = 0, Drop = 0;
  int64_t Start = 0;   // the entropy-difference pre-test's start sector
  bool operator==(const TPretestAnswer&) const = default;
  // As the pre-test results show it: "Period,BlockSize,MinIdx,MaxIdx,Jump,Drop" for the FFT
  // pre-test, "BlockSize,Start" for the other, "" without an answer.
  std::string Text() const;
};

// What the recommendation made of the ranked candidates.
struct TRecommendation {
  bool Significant = false;  // Index stands out from every rival
  int Index = -1;            // the best candidate (list index), -1 for an empty list
  std::vector<int> Rivals;   // candidates the best is not told from (list indexes)
  bool ByPlacement = false;  // judged on the file systems' structures in place, not on the score
};

// Judges the candidates across every start sector and block size.
// When some candidate's array opens a file system, its structures decide
// (u_chkorder_evidence.h): the best is a candidate whose array holds its file system (the most
// consistent of them: partition table, CLevel, plus structures found in place, FsLevel, plus
// Extra), and it stands out when, against every other candidate that finds structures in place
// and none out of place and that it does not clearly beat on the score (0.8 times), more of its
// structures (by two) lie where that one reads another member or offset than the other way
// round; those that do not are its Rivals. When none holds, the best is the lowest score among
// the candidates whose structures agree with their layout (nothing out of place, most of them
// found), and its Rivals are the candidates that find structures, none out of place, that it does
// not clearly beat on the score; when none agrees, the best is the one closest to holding its
// file system and the Rivals the next ones: not significant.
// Otherwise the best is the lowest score, unless a candidate within the noise of it (not 0.8
// times better) is more consistent, which then wins; one more consistent than every other by
// two wins on that alone. Rivals are the other candidates within the noise of the best that are
// no less consistent. Significant when there are none.
// Sets Selected and Rank 1 on the best alone when significant, clears them everywhere otherwise.
// Extra, when given, adds to a candidate's consistency (the pre-test's evidence).
TRecommendation Recommend(TOrderResultList& List,
                          const std::function<int32_t(const TOrderResultItem&)>& Extra = nullptr);

// The 0-based member position that holds the parity of row Row of a RAID-5 of NoDrives members
// with BlockSize and Rotation (from the array mapping), or -1 when it cannot be mapped.
int32_t Parity_Position(int32_t NoDrives, int32_t BlockSize, TRotation Rotation, int64_t Row);

class TChkorderWizard {
 public:
  explicit TChkorderWizard(TChkorderControls& Controls) : ui_(Controls), search_(Controls) {}

  // ---- The search plan and the parameter page that shows it ----
  // Takes what the user changed on the page into Plan: the block sizes ticked, the rotation and
  // known-order boxes, the sectors to probe, and the start sectors when their text is no longer
  // the one the wizard showed (a field that is no number is logged and tried as 0).
  void Take_Page_Edits();
  // Shows Plan's start sectors, block sizes (a size the list lacks is added) and known-order box
  // on the page.
  void Show_Plan();
  // Ticks block size Text (a number) in the plan and on the page, adding it to the list when the
  // list lacks it ("%d sectors (%d KB)").
  void Add_Block_Size(const std::string& Text);
  // The custom block size: False (and a beep) unless Text is a positive power of two.
  bool Add_Custom_Block_Size(const std::string& Text);
  void Tick_All_Block_Sizes(bool Checked);
  // True when a block size and (for RAID-5) a rotation are ticked: the search can start.
  bool Can_Search() const;

  // ---- The pre-tests ----
  // The FFT pre-test over sectors Start .. Start + Count - 1 of each present member (Count
  // clipped to the member's end), then Check_FFT_Results and Apply_FFT_Result. The known-order
  // box ends ticked only when it wrote the member order. False when
  // stopped (the log then ends with "***User canceled***"). Raises what the analysis raises
  // (EAbort for a confirmed Esc).
  bool Fft_Pretest(int64_t Start, int64_t Count);
  // The consensus of ProjectionResults: the most common (Period, BlockSize) and the most common
  // Jump mod BlockSize among the members that share it. False when no member answered.
  bool Check_FFT_Results(int32_t& Period, int32_t& BlockSize, int32_t& RelStart);
  // Turns ProjectionResults into the parameter page: the consensus (Check_FFT_Results), applied
  // (Apply_FFT_Result) only when it is the rhythm of the array's member count and strong
  // (Fft_Answer_Is_Strong); otherwise every block size stays ticked and the start sectors are the
  // data start found by its file system or partition table. The log says which and why.
  void Apply_FFT_Answers(int64_t Start, int64_t Count);
  // True when the pre-test's answer may narrow the search to its block size: a block of 8
  // sectors or more, shared by at least two members, by most of those that answered and by at
  // least half of the members present.
  bool Fft_Answer_Is_Strong(int32_t Period, int32_t BlockSize) const;
  // Ticks only BlockSize, sets the start sectors (the data start found by its boot sector, else
  // Start + RelStart) and, when every member's position follows from its jump, writes the order
  // into the main window, ticks the known-order box and reopens the members.
  void Apply_FFT_Result(int32_t Period, int32_t BlockSize, int32_t RelStart, int64_t Start, int64_t Count);
  // The entropy-difference pre-test over sectors 0 .. min(LastSector, end) of each member with
  // Threshold; it unticks the known-order box. False when stopped.
  bool Legacy_Pretest(int64_t LastSector, double Threshold);
  // Merges the legacy answers (block size and start per member) into the plan and its page.
  void Merge_Legacy_Results(int64_t LastSector);

  // True when absolute sector Sector of a present member is a valid MBR.
  static bool Any_Boot_Signature_At(int64_t Sector);
  // The first sector From, From + Step, ... below Limit at which a present member (or, for
  // RAID-5 with one member missing, the missing one rebuilt from the others) opens a file system
  // or partition table; -1 when there is none.
  static int64_t Find_Data_Start(int64_t From, int64_t Step, int64_t Limit);

  // ---- The search and its result ----
  // Runs the search over the main window's member names, then the recommendation across all
  // candidates, shown in the status line. Answers Run_Order's answer.
  bool Run_Search();
  // Finish: applies the recommended candidate, or the one the user selected instead. False,
  // applying nothing, when there is none.
  bool Finish();
  // The user's pick of list index Index (the others are cleared).
  void Select(int Index);

  // ---- The log ----
  void Log_Html_Line(const std::string& Text);
  std::string Log_Html() const;  // the whole log with its colours translated
  // The lines that say why the last search recommends nothing (the reason, then the candidates
  // within the noise of the best), with their colours translated; they stand in the log too.
  std::string Verdict_Html() const;

  TSearchPlan Plan;  // what the next search tries; the page shows it
  std::vector<TPretestAnswer> ProjectionResults;  // per member position: the pre-test's answer
  // The FFT pre-test's evidence: member name -> the row (mod the member count, counted from the
  // data start) whose block is that member's parity, for the block size ParityBlockSize.
  std::vector<std::pair<std::string, int32_t>> ParityRows;
  int32_t ParityBlockSize = 0;
  std::vector<std::string> Log;                // HTML lines, without the "<br>"
  std::vector<std::string> Verdict;            // the last search's reason lines (also in Log)
  int Indent = 0;                              // leading blanks of new log lines
  int Warnings = 0;
  bool StopRequested = false;
  TRecommendation Last;  // the recommendation of the last search
  bool UserPicked = false;
  // Progress of a pre-test: the text to show; True asks the pre-test to stop.
  std::function<bool(const std::string&)> OnProgress;
  // Shows the member a pre-test works on.
  std::function<void(const std::string&)> OnDrive;
  // Called for every log line (a window scrolls and lets events run).
  std::function<void()> OnLog;

  Tf_chkorder& Search() { return search_; }

 private:
  bool Progress(const std::string& Text);
  // Unticks the known-order box: each pre-test decides it anew, ticking it only when it writes
  // the member order itself, so that no tick of an earlier run narrows the next search.
  void Forget_Known_Order();
  std::string Short_Name(int Pos) const;
  std::vector<std::string> Main_Names() const;
  void Show_Recommendation();
  // Logs Text and keeps it among the reasons of the last search's verdict.
  void Verdict_Line(const std::string& Text);
  // A significant recommendation is taken back when its file system's structures are not all
  // where the file system says (the layout is not the array's), or when its array opens no file
  // system or partition table at its first sector while other candidates' arrays do (its start
  // is not confirmed), or, where no candidate kept opens one, while a member opens one at its
  // start sector (the array begins with what that member holds there). The log says which.
  void Check_Start_Evidence();
  // Whether It's array opens a file system or partition table at its first sector: its sectors
  // 0 and 2 read from the members where It's layout puts them (the one missing member of a
  // RAID-5 rebuilt from the others). Empty when they cannot be read.
  std::optional<bool> Opens_At_Array_Start(const TOrderResultItem& It) const;
  // The first present member (1-based) that opens a file system or partition table at Sector,
  // 0 when none does.
  static int Member_Opening_At(int64_t Sector);
  // A recommendation made on its file system's structures is taken back when a layout the
  // program does not rebuild reads them as well (Unbuilt_Rival over the plan's block sizes); the
  // verdict names that layout. True when it was taken back so.
  bool Check_Unbuilt_Layouts();
  // Says why the file systems' structures recommend nothing: no candidate's array holds its file
  // system, or the best's structures do not tell it from its rivals.
  void Explain_Placement();
  void Take_Back_Recommendation();
  int32_t Evidence(const TOrderResultItem& Item) const;

  TChkorderControls& ui_;
  Tf_chkorder search_;
  std::string shown_starts_;  // the start-sector text Show_Plan put on the page last
};

}  // namespace rq
