#pragma once
// The parameter search of the parameter wizard: the members are opened once, then every ticked
// start sector, member order, block size and parity rotation is handed to the evaluator
// (u_chkorder_eval.h), which checks the candidate's partition table and scores how sharply the
// sector entropy jumps at its block borders (lower is better). The search observes the
// evaluator and shows its progress in the wizard's window, reached through TChkorderControls,
// so the search itself needs no widgets. Candidates are not written into the main window.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/chksub.h"
#include "analysis/recovery.h"
#include "analysis/u_chkorder_evidence.h"
#include "analysis/u_chkorder_eval.h"
#include "drives/lldrive.h"

namespace rq {

// What the search needs of the wizard's window, its controls found by name:
// edits "Edit_StartSectors", "Edit_SectorsToProbe"; labels "Label_Sector", "Label_Entropy" and
// the status line "Label7"; check boxes "CB_Forward", "CB_Backward", "CB_Backdd", "CB_Fliptest";
// the block-size list "CLB_Sectors"; the result table "oTable3"; the action "Action_Finish".
class TChkorderControls {
 public:
  virtual ~TChkorderControls() = default;
  // An edit's text or a label's caption; empty for an unknown control.
  virtual std::string Get_Text(const std::string& Control) const = 0;
  virtual void Set_Text(const std::string& Control, const std::string& Text) = 0;
  // Whether a check box is ticked; False for an unknown control.
  virtual bool Get_Checked(const std::string& Control) const = 0;
  virtual void Set_Enabled(const std::string& Control, bool Enabled) = 0;
  // The items of a check list box: their number, the value each stands for (a block size in
  // sectors for "CLB_Sectors") and tick.
  virtual int Item_Count(const std::string& List) const = 0;
  virtual int64_t Item_Value(const std::string& List, int Index) const = 0;
  virtual bool Item_Checked(const std::string& List, int Index) const = 0;
  // Ticks or unticks a check box, or an item of a check list box.
  virtual void Set_Checked(const std::string& Control, bool Checked) = 0;
  virtual void Set_Item_Checked(const std::string& List, int Index, bool Checked) = 0;
  // Appends an item for Value to a check list box ("CLB_Sectors" shows it as Block_Size_Item).
  virtual void Add_Item(const std::string& List, int64_t Value, bool Checked) = 0;
  // Shows or hides the progress rows (sector, entropy, gauge, status line).
  virtual void Show_Progress(bool Visible) = 0;
  virtual void Set_Gauge(int Percent) = 0;
  // The status line in red with a hand cursor and Hint, or back to normal with no hint.
  virtual void Set_Status_Alert(bool Alert, const std::string& Hint) = 0;
  // The result table: row count, a row's height, the top row, the active cell's row.
  virtual void Set_Row_Count(int Rows) = 0;
  virtual void Set_Row_Height(int Row, int Height) = 0;
  virtual void Set_Top_Row(int Row) = 0;
  virtual void Set_Active_Row(int Row) = 0;
  // Repaints a control now (the table's entropy cell of the last entry for "oTable3").
  virtual void Redraw(const std::string& Control) = 0;
  // Closes the wizard with a modal result.
  virtual void Close(int ModalResult) = 0;
};

// What a search tries, as typed values: the wizard owns one, its parameter page shows and edits
// it, and the search takes it as an argument.
struct TSearchPlan {
  std::vector<int64_t> Starts = {0};   // start sectors, in the order they are tried
  std::vector<int32_t> BlockSizes;     // the ticked block sizes in sectors, in list order
  std::array<bool, 3> Rotations = {true, true, true};  // by TRotation; ignored for RAID-0
  bool KnownOrder = false;             // only the given member order and its reverse
  int64_t ProbeSectors = 100000;       // array sectors scored per candidate
  bool operator==(const TSearchPlan&) const = default;
};

// The start sectors of Text: its comma-separated fields, blanks trimmed. A field that is no
// number is tried as 0 and, when Refused is given, also named there.
std::vector<int64_t> Read_Start_Sectors(const std::string& Text, std::vector<std::string>* Refused = nullptr);
// Start sectors as the page shows them: comma-separated, no blanks.
std::string Start_Sectors_Text(const std::vector<int64_t>& Starts);

// A read-only drive over a candidate array: the one a geometry describes, or, made without one,
// the one the model's current parameters describe at each read.
class TRaidDrive : public TLowLevelDrive {
 public:
  TRaidDrive();
  explicit TRaidDrive(const TRaidGeometry& g);
  ~TRaidDrive() override { Close_Quietly(); }
  const char* ClassName() const override { return "TRaidDrive"; }
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override { return nullptr; }
  int64_t Total_Sectors() const override;  // Raid_Data_Sectors_Of its geometry
  // A candidate without a partition table is no fault of the evidence: not logged. What the
  // members could not give is still logged by the array read.
  void Note_Part_Table_Error(const std::string& Text) const override;

 protected:
  // Zero-fills the buffer, then reads each sector through Read_Raid_Sector_Of; a sector without
  // data stays zero, sets ErrCode 0xFFFF and makes the answer False.
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override;
  bool _Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) override;  // refused

 private:
  TRaidGeometry Geometry() const { return geometry_ ? *geometry_ : Current_Geometry(); }
  std::optional<TRaidGeometry> geometry_;  // none: the model's current parameters
};

// Sets names (member positions 1..CurNoDrives), block size, rotation and start sector of the
// model's parameters in one change, which the windows show; with Save each value is also stored
// in the settings. The members are not reopened. Raises nothing of its own.
void ApplyRaidParams(const std::vector<std::string>& Names, int32_t BlockSize, TRotation Rotation, int64_t StartSector,
                     bool Save);

// The search's part of the wizard. It observes the evaluator of each run.
class Tf_chkorder : public TEvalObserver {
 public:
  explicit Tf_chkorder(TChkorderControls& Controls) : ui_(Controls) {}

  // Runs the search over Plan with Names (entry i is drive index i of the orders), the array's
  // type and member count being the model's. Answers True when it went to its end, False when
  // stopped. Raises what the error handler's Cancel re-raises from the consistency check.
  bool Run_Order(const std::vector<std::string>& Names, const TSearchPlan& Plan);
  // Run_Order over the plan the page shows now (Page_Plan).
  bool Run_Order(const std::vector<std::string>& Names) { return Run_Order(Names, Page_Plan()); }
  // The plan as the page shows it: the ticked block sizes, the start sectors typed (a field that
  // is no number counts 0), the rotation and known-order boxes, the sectors to probe (0 when no
  // number). Refused, when given, gets the start-sector fields that are no number.
  TSearchPlan Page_Plan(std::vector<std::string>* Refused = nullptr) const;
  // Scores the candidate's block size, rotation and start sector over the open members in their
  // open order and fills its CLevel and score; the model's values are not touched. Answers True.
  bool Check_This_Order(TOrderResultItem& Item);
  // The structures of the file system on array A (its geometry, the last run's member names in
  // their positions) over the members that run left open, as a candidate's are counted; any
  // mappable layout, also one the model does not rebuild, which is only weighed, never applied.
  // Nothing expected when A names a member the run did not open. Never raises.
  TFsPlacement Placement_Of(const TLaidOutArray& A);
  // Sets Item.CLevel from the current array's partition table. Answers True unless the error
  // handler's Cancel re-raised (then the exception passes on).
  bool Check_Consistency(TOrderResultItem& Item);
  // The number of candidates Plan gives, in 64 bits; without one, the page's plan.
  int64_t Count_Combinations(const TSearchPlan& Plan) const;
  int64_t Count_Combinations() const { return Count_Combinations(Page_Plan()); }
  // Finish: applies the first selected candidate in list order with saving and reopens the
  // members. Answers False, applying nothing, when no candidate is selected, so that the wizard
  // does not report success while the main window holds only the last candidate tested.
  bool Finish_Selected();

  // The ranked candidates, recreated by each run; the recovery state's search results.
  std::unique_ptr<TOrderResultList>& OrderResultList = Recovery_State.SearchResults;
  bool Running = false;        // a run is in progress; clearing it stops the run
  bool StopRequested = false;  // set by the pre-test progress callbacks
  TEvalObserver* Watcher = nullptr;  // told of every candidate as well (not owned; may be null)

  // The evaluator's observer: the window shows the sector reached (letting events run, Esc
  // stops the run or, without one, closes the wizard) and the score so far.
  void Candidate(const TOrderResultItem& Item) override;
  void Reached(int64_t Sector, bool Tick) override;
  void Scored(const TOrderResultItem& Item) override;
  bool Keep_Going() override { return Running; }

 private:
  static bool Rotation_Taken(const TSearchPlan& Plan, int k);
  void Run_Start_Sector(const std::vector<std::string>& Names, const TSearchPlan& Plan, int64_t Start, int64_t Total,
                        int64_t& c);
  void Try_Candidate(const std::vector<std::string>& Names, const TPermutations& Perm, int32_t b, int k, int64_t Start,
                     int64_t Total, int64_t c);
  void Show_Combination(int64_t c, int64_t Total);
  void Show_Kept();
  void Show_Significance(bool LastField);
  // Opens the members of the run in the order of Names. False, said to the user and the members
  // closed, when a member that was open before the run did not open (the user chose not to read
  // its disk, say) or the user cancelled the open: the orders would be compared without it.
  bool Open_Run_Members(const std::vector<std::string>& Names);

  TChkorderControls& ui_;
  int64_t probe_limit_ = 0;            // the sectors to probe of the run in progress
  int64_t start_ms_ = 0;
  TOrderEvaluator* eval_ = nullptr;    // the evaluator of the run in progress
  std::vector<int32_t> drive_of_name_;  // entry i: the drive index opened for the run's name i
  std::vector<std::string> run_names_;  // the names the last run opened, in drive_of_name_'s order
};

}  // namespace rq
