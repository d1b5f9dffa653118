#include "shell/imgfactory.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "analysis/process.h"
#include "analysis/recovery.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/segchain.h"
#include "foundation/stc64.h"
#include "foundation/errdef.h"
#include "foundation/finishrec.h"
#include "foundation/logmsg.h"
#include "shell/copyjob.h"

namespace rq {

std::unique_ptr<TStream64>& CurTargetStream = Recovery_State.TargetStream;
TLowLevelDrive*& CurTargetDrive = Recovery_State.TargetDrive;

namespace {

// The array's size in bytes; an array too large for 64-bit byte counts is clamped.
int64_t Expected_Image_Bytes() {
  const int64_t sectors = std::max<int64_t>(0, Raid_Data_Sectors());
  const int64_t limit = std::numeric_limits<int64_t>::max() / kRaidSectorSize;
  return std::min(sectors, limit) * kRaidSectorSize;
}

// Builds the planned stream. Raises what the stream's creation raises.
std::unique_ptr<TStream64> Make_Stream(const std::string& FileName, const TImageStreamPlan& p) {
  switch (p.Kind) {
    case TImageKind::Squeezed:
      return std::make_unique<TSqueezedStream>(FileName, fmCreate, p.SegmentSize, p.ExpectedSize, p.Engine);
    case TImageKind::LZ4:
      return std::make_unique<TLZ4Stream>(FileName, fmCreate, p.SegmentSize, p.ExpectedSize);
    case TImageKind::Raw:
      break;
  }
  return std::make_unique<TBigFileStream>(FileName, fmCreate, p.SegmentSize, p.ExpectedSize);
}

}  // namespace

uint8_t Compression_Engine(bool Compressed, bool Good, bool Best) {
  if (Compressed && Good) return 2;
  if (Compressed && Best) return 3;
  return 1;
}

TImageStreamPlan Plan_Image_Stream(const std::string& FileName, bool MultiFile, bool Compressed, uint8_t Engine) {
  TImageStreamPlan p;
  p.Engine = Engine;
  p.ExpectedSize = Expected_Image_Bytes();
  p.SegmentSize = MultiFile ? Image_Fragment_Size() : kSingleFileSegmentSize;
  if (Compressed) {
    p.Kind = TImageKind::Squeezed;
  } else if (Image_File_Ext(FileName) == ".IMZ") {  // the image drive's own reading of the name
    p.Kind = TImageKind::LZ4;
    p.SegmentSize = kLZ4SegmentSize;
  } else {
    p.Kind = TImageKind::Raw;
  }
  return p;
}

namespace {

// Runs Step: true when it ends; false when it raises, its failure logged and shown (a user's
// cancel silently).
bool Done_Or_Shown(const std::function<void()>& Step) {
  try {
    Step();
    return true;
  } catch (const Exception& e) {
    if (e.Message() == kUserCancelNoShow) return false;
    LogMessage(e.Message());
    Message_Dlg(e.Message(), mtError, Btn(mbOK));
    return false;
  }
}

}  // namespace

bool Settle_Stopped_Finish(const std::string& FileName) {
  return Done_Or_Shown([&] { Complete_Interrupted_Finish(FileName); });
}

std::string Image_Names_Refusal(const std::string& FileName, const TImageStreamPlan& Plan) {
  if (Plan.Kind == TImageKind::Squeezed) return "";
  const TSegmentChain::NameTest raw = [](const std::string& n) { return !Is_LZ4_Image_File(n); };
  try {
    Refuse_Image_Names(Working_Name(FileName), Planned_Segment_Count(Plan.ExpectedSize, Plan.SegmentSize),
                       Plan.Kind == TImageKind::LZ4 ? TSegmentChain::NameTest(Is_LZ4_Image_File) : raw);
  } catch (const EFCreateError& e) {
    return e.Message();
  }
  return "";
}

bool CreateImageStream(const std::string& FileName, bool MultiFile, bool Compressed, uint8_t Engine) {
  CurTargetStream.reset();
  const TImageStreamPlan plan = Plan_Image_Stream(FileName, MultiFile, Compressed, Engine);
  const std::string conflict = Image_Destination_Conflict(FileName, plan.SegmentSize, plan.ExpectedSize);
  if (!conflict.empty()) {
    Message_Dlg(conflict, mtError, Btn(mbOK));
    return false;
  }
  // Written under its working name; the copy gives it its final name once it is complete.
  return Done_Or_Shown([&] { CurTargetStream = Make_Stream(Working_Name(FileName), plan); });
}

}  // namespace rq
