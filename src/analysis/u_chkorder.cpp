// The parameter search run and the scoring of one candidate.
#include "analysis/u_chkorder.h"

#include <algorithm>
#include <cmath>

#include "analysis/member_open.h"
#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/strutils.h"
#include "foundation/typednumber.h"
#include "platform/clock.h"
#include "platform/uiservice.h"

namespace rq {

namespace {

// These are indexed by the rotation number k, which Try_Candidate casts to TRotation.
constexpr const char* kRotationBoxes[3] = {"CB_Forward", "CB_Backward", "CB_Backdd"};

// Empty fields are kept, so "" gives one empty field.
std::vector<std::string> Split_Fields(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = s.find(',', from);
    out.push_back(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

int64_t Field_Value(const std::string& f) { return Str_To_Int64_Def0(Trim_Blanks(f)); }

// n! in 64 bits (16! fits), saturated should n ever exceed 20.
int64_t Order_Count(int32_t n) {
  int64_t f = 1;
  // The product saturates instead of overflowing: 20! fits in int64_t, 21! does not.
  for (int32_t i = 2; i <= n; ++i) f = f > INT64_MAX / i ? INT64_MAX : f * i;
  return f;
}

}  // namespace

std::vector<int64_t> Read_Start_Sectors(const std::string& Text, std::vector<std::string>* Refused) {
  std::vector<int64_t> starts;
  for (const std::string& f : Split_Fields(Text)) {
    const std::string field = Trim_Blanks(f);
    int64_t v = 0;
    // A field Read_Typed_Number refuses is reported when Refused is given, but it is still stored
    // with the value Str_To_Int64_Def0 gives it. Positions therefore stay aligned with the text
    // fields.
    if (Read_Typed_Number(field, v) != TTypedNumber::Ok && Refused) Refused->push_back(field);
    starts.push_back(Str_To_Int64_Def0(field));
  }
  return starts;
}

std::string Start_Sectors_Text(const std::vector<int64_t>& Starts) {
  std::string out;
  for (int64_t s : Starts) out += (out.empty() ? "" : ",") + std::to_string(s);
  return out;
}

TSearchPlan Tf_chkorder::Page_Plan(std::vector<std::string>* Refused) const {
  TSearchPlan plan;
  plan.Starts = Read_Start_Sectors(ui_.Get_Text("Edit_StartSectors"), Refused);
  for (int i = 0; i < ui_.Item_Count("CLB_Sectors"); ++i) {
    const int64_t b = ui_.Item_Value("CLB_Sectors", i);
    // Only ticked entries whose size lies in 1..INT32_MAX become block sizes.
    if (ui_.Item_Checked("CLB_Sectors", i) && b > 0 && b <= INT32_MAX) plan.BlockSizes.push_back(static_cast<int32_t>(b));
  }
  for (int k = 0; k < 3; ++k) plan.Rotations[static_cast<size_t>(k)] = ui_.Get_Checked(kRotationBoxes[k]);
  plan.KnownOrder = ui_.Get_Checked("CB_Fliptest");
  plan.ProbeSectors = Field_Value(ui_.Get_Text("Edit_SectorsToProbe"));
  return plan;
}

bool Tf_chkorder::Rotation_Taken(const TSearchPlan& Plan, int k) {
  // Only RAID 5 honours the three rotation boxes. Every other type runs rotation 0 alone.
  return CurRaidType == kRaidType5 ? Plan.Rotations[static_cast<size_t>(k)] : k == 0;
}

int64_t Tf_chkorder::Count_Combinations(const TSearchPlan& Plan) const {
  int64_t rotations = 0;
  for (int k = 0; k < 3; ++k) rotations += Rotation_Taken(Plan, k) ? 1 : 0;
  const int64_t fields = static_cast<int64_t>(Plan.Starts.size());
  const int64_t per_order = fields * static_cast<int64_t>(Plan.BlockSizes.size()) * rotations;
  const int64_t orders = Plan.KnownOrder ? 2 : Order_Count(CurNoDrives);
  // Example: 2 starts, 3 block sizes, 2 rotations and 4 drives give 12 per order x 24 orders =
  // 288. With the known-order box, 12 x 2 = 24. An empty plan gives 0.
  return per_order != 0 && orders > INT64_MAX / per_order ? INT64_MAX : per_order * orders;
}

bool Tf_chkorder::Run_Order(const std::vector<std::string>& Names, const TSearchPlan& Plan) {
  ui_.Set_Enabled("Action_Finish", false);
  Running = true;
  ui_.Set_Gauge(0);
  ui_.Show_Progress(true);
  ui_.Set_Text("Label7", "");
  ui_.Set_Status_Alert(false, "");
  start_ms_ = Monotonic_Ms();
  ui_.Set_Row_Count(2);
  // Each run starts a new result list, so the previous run's results are dropped.
  OrderResultList = std::make_unique<TOrderResultList>();
  const int64_t total = Count_Combinations(Plan);
  probe_limit_ = Plan.ProbeSectors;
  int64_t c = 0;
  // The interface is restored before Raise_Abort leaves, because the code below assumes the
  // members are open.
  if (!Open_Run_Members(Names)) {
    ui_.Show_Progress(false);
    ui_.Set_Enabled("Action_Finish", true);
    ui_.Set_Text("Label7", "The search did not run: a member was not opened.");
    Running = false;
    Raise_Abort();  // said: nothing is scored, nothing recommended
  }
  TOrderEvaluator eval;  // puts the members back in their open order when the run ends
  // eval_ points at this stack-local evaluator. Every exit path below resets it to nullptr.
  eval_ = &eval;
  try {
    // With the known-order box ticked every start sector tries the given order and its reverse,
    // no other: the box says so.
    for (size_t i = 0; i < Plan.Starts.size() && Running; ++i) {
      try {
        Run_Start_Sector(Names, Plan, Plan.Starts[i], total, c);
      } catch (...) {
        // Results so far still get their recommendation. False suppresses the not-significant
        // warning on an aborted run.
        Show_Significance(false);
        throw;
      }
      // Only the last start sector passes true, so the not-significant warning appears once, at
      // the end.
      Show_Significance(i + 1 == Plan.Starts.size());
    }
  } catch (...) {
    eval_ = nullptr;
    ui_.Show_Progress(false);
    ui_.Set_Enabled("Action_Finish", true);
    Running = false;
    Free_Entropy_Files(CurEnts);
    throw;
  }
  eval_ = nullptr;
  ui_.Show_Progress(false);
  ui_.Set_Enabled("Action_Finish", true);
  // Reached clears Running when Esc is pressed, so false here means the user stopped the run.
  const bool completed = Running;
  Running = false;
  Free_Entropy_Files(CurEnts);
  return completed;
}

void Tf_chkorder::Run_Start_Sector(const std::vector<std::string>& Names, const TSearchPlan& Plan, int64_t Start,
                                   int64_t Total, int64_t& c) {
  Reset_Entropy_Caches();
  TPermutations perm(CurNoDrives);
  while (Running && !perm.EOP()) {
    for (int32_t b : Plan.BlockSizes)
      for (int k = 0; k < 3 && Running; ++k)
        if (Rotation_Taken(Plan, k)) Try_Candidate(Names, perm, b, k, Start, Total, c++);
    perm.Next();
    if (!perm.EOP() && Plan.KnownOrder) perm.Flip();
  }
}

void Tf_chkorder::Try_Candidate(const std::vector<std::string>& Names, const TPermutations& Perm, int32_t b, int k,
                                int64_t Start, int64_t Total, int64_t c) {
  auto item = std::make_unique<TOrderResultItem>();
  item->BlockSize = b;
  item->ParityRotation = static_cast<TRotation>(k);
  item->StartSector = Start;
  item->RaidType = CurRaidType;
  TCandidate cand;
  cand.Geometry = Raid_Geometry(CurRaidType, CurNoDrives, b, static_cast<TRotation>(k), Start);
  for (int32_t m = 0; m < Perm.NumElems && m < kMaxRaidDrives; ++m) {
    const int32_t d = Perm.Get_Elem(m);
    item->Add(static_cast<size_t>(d) < Names.size() ? Names[static_cast<size_t>(d)] : "");
    // drive_of_name_ is the identity mapping after Open_Run_Members. Any index beyond it gives -1.
    cand.Order.push_back(static_cast<size_t>(d) < drive_of_name_.size() ? drive_of_name_[static_cast<size_t>(d)] : -1);
  }
  Show_Combination(c, Total);
  // The watcher sees each candidate before it is scored.
  Candidate(*item);
  eval_->Evaluate(cand, probe_limit_, *item, *this);
  // The score shows even when the candidate took less than a throttle tick.
  ui_.Set_Text("Label_Entropy", Format("%5.2f", item->Get_Entropy()));
  // The grid grows only when AddSpecial keeps the item, as a non-negative answer shows.
  if (OrderResultList->AddSpecial(std::move(item)) >= 0) Show_Kept();
}

void Tf_chkorder::Show_Combination(int64_t c, int64_t Total) {
  // Dividing by Total - 1 lets the last candidate reach 100. With c 143 and Total 287, the gauge
  // shows 50.
  ui_.Set_Gauge(Total > 1 ? static_cast<int>(std::llround(100.0 * static_cast<double>(c) / static_cast<double>(Total - 1))) : 100);
  if (c == 0) {
    // The first candidate has no elapsed time to estimate from, so it shows the count instead.
    ui_.Set_Text("Label7", Format("Combination %d of %d", c + 1, Total));
  } else {
    // 86,400,000 ms make a day; the elapsed time is passed in days.
    const double elapsed_days = static_cast<double>(Monotonic_Ms() - start_ms_) / 86400000.0;
    ui_.Set_Text("Label7", "Remaining time: " + Remaining_Time_Str(elapsed_days, 0, Total, c));
  }
}

void Tf_chkorder::Show_Kept() {
  const int n = std::max(CurNoDrives, 0);
  // Each kept item takes n + 1 rows, n member rows plus a 5-pixel spacer, and one more row leads
  // the grid. With n 4 and 3 items there are 16 rows: rows 11..14 get height 20 and row 15 gets
  // height 5.
  const int rows = (n + 1) * OrderResultList->Count() + 1;
  ui_.Set_Row_Count(rows);
  for (int r = rows - (n + 1); r < rows - 1; ++r) ui_.Set_Row_Height(r, 20);
  ui_.Set_Row_Height(rows - 1, 5);
  ui_.Set_Top_Row(std::max(1, rows - 10));
  ui_.Redraw("oTable3");
}

void Tf_chkorder::Show_Significance(bool LastField) {
  int index = -1;
  if (OrderResultList->Is_Significant(index)) {
    // This is the same n + 1 rows per item that Show_Kept lays out.
    const int row = (std::max(CurNoDrives, 0) + 1) * index;
    ui_.Set_Active_Row(row);
    ui_.Set_Top_Row(row);
    ui_.Set_Text("Label7", "RECOMMENDATION: Choose entry #" + std::to_string(index + 1));
    ui_.Redraw("Label7");
  } else if (LastField) {
    ui_.Set_Status_Alert(true, "Click for more information");
    ui_.Set_Text("Label7", "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
    ui_.Redraw("Label7");
  }
}

bool Tf_chkorder::Finish_Selected() {
  for (int i = 0; OrderResultList && i < OrderResultList->Count(); ++i) {
    const TOrderResultItem& it = *OrderResultList->GetItem(i);
    if (!it.Selected) continue;
    // Only the first selected item is applied.
    ApplyRaidParams(it.SL, it.BlockSize, it.ParityRotation, it.StartSector, true);
    OpenRaidMembers(Raid_Params().Rows);  // each disk with its name
    return true;
  }
  return false;
}

bool Tf_chkorder::Check_This_Order(TOrderResultItem& Item) {
  TCandidate cand;
  cand.Geometry = Raid_Geometry(CurRaidType, CurNoDrives, Item.BlockSize, Item.ParityRotation, Item.StartSector);
  Item.RaidType = CurRaidType;
  TOrderEvaluator eval;
  // The probe count is read afresh from the page, without collecting refused fields.
  eval.Evaluate(cand, Page_Plan().ProbeSectors, Item, *this);
  return true;
}

TFsPlacement Tf_chkorder::Placement_Of(const TLaidOutArray& A) {
  TCandidate cand;
  cand.Geometry = A.Geometry;
  std::vector<bool> taken(run_names_.size(), false);
  for (const std::string& name : A.Order) {
    size_t i = 0;
    while (i < run_names_.size() && (taken[i] || run_names_[i] != name)) ++i;
    if (i == run_names_.size()) return {};
    taken[i] = true;
    cand.Order.push_back(drive_of_name_[i]);
  }
  TOrderEvaluator eval;  // puts the members back in their open order
  return eval.Placement(cand);
}

bool Tf_chkorder::Open_Run_Members(const std::vector<std::string>& Names) {
  std::vector<std::string> open_before;  // the names of the members open before the run
  // The lowered, trimmed names of the members open before the run are recorded for the loss check
  // below.
  for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i)
    if (CurDrives[i]) open_before.push_back(Lower(Trim_Blanks(Raid_Params().Name(i))));
  // The members are opened once in the order of Names; each candidate then only rearranges
  // them (drive index i is the member opened from Names[i]).
  Set_Member_Names(Names, false);
  const bool opened = OpenRaidMembers(Raid_Params().Rows, false);  // each disk with its name
  std::string lost;
  for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i)
    if (!CurDrives[i] && std::count(open_before.begin(), open_before.end(), Lower(Trim_Blanks(Raid_Params().Name(i)))))
      lost += Member_Not_Opened_Line(i) + "\r";
  if (!opened || !lost.empty()) {
    // On failure every member is closed, as the message tells the user.
    CloseRaidMembers();
    const std::string text = (lost.empty() ? std::string("The members were not opened.\r") : lost) +
                             "\rThe search did not run: it would have compared the member orders without them. The "
                             "drives are closed; open them again in the main window.";
    LogMessage(text);
    Message_Dlg(text, mtError, Btn(mbOK));
    return false;
  }
  drive_of_name_.clear();
  // Drive index i is the member opened from Names[i].
  for (int32_t i = 0; i < static_cast<int32_t>(Names.size()); ++i) drive_of_name_.push_back(i);
  run_names_ = Names;
  return true;
}

void Tf_chkorder::Candidate(const TOrderResultItem& Item) {
  if (Watcher) Watcher->Candidate(Item);
}

void Tf_chkorder::Reached(int64_t Sector, bool Tick) {
  ui_.Set_Text("Label_Sector", Format("%.0n", static_cast<double>(Sector)));
  // Pumping messages keeps the labels current and lets the Esc check see the key during long
  // scoring.
  Ui().Process_Messages();
  // Esc stops a run in progress. Pressed when nothing is running, it closes the window with
  // mrCancel.
  if (Tick && Esc_Pressed("", true)) {
    if (Running)
      Running = false;
    else
      ui_.Close(mrCancel);
  }
}

void Tf_chkorder::Scored(const TOrderResultItem& Item) {
  ui_.Set_Text("Label_Entropy", Format("%5.2f", Item.Get_Entropy()));
  ui_.Redraw("oTable3");
}

}  // namespace rq
