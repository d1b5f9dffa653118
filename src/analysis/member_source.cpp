#include "analysis/member_source.h"

#include "drives/lldrive.h"

namespace rq {

namespace {
// Loops over loops deeper than this are not followed (a bound against a broken sysfs tree).
constexpr int kMaxLoopDepth = 16;

// Sees through the loop devices from S.Base on: each reads its file (or device) from its offset.
// A loop whose offset sysfs does not give as a number stays the base.
void Through_Loops(TMemberSource& S) {
  for (int depth = 0; depth < kMaxLoopDepth && S.Base; ++depth) {
    const auto loop = Loop_Backing(*S.Base);
    const auto behind = loop && loop->Offset ? File_Identity(loop->File) : std::nullopt;
    if (!behind || *loop->Offset > INT64_MAX - S.Offset) return;
    S.Base = behind;
    S.Offset += *loop->Offset;
  }
}
}  // namespace

TMemberSource Member_Source(const TLowLevelDrive& Drive, TStorageMap& Map) {
  TMemberSource s;
  const std::vector<std::string> paths = Drive.Storage_Paths();
  if (paths.empty()) return s;
  s.Places = Map.Places(paths);
  if (s.Places.empty()) return s;
  s.Base = Storage_Identity(paths.front());
  Through_Loops(s);
  return s;
}

bool Read_One_Source(const TMemberSource& A, const TMemberSource& B) {
  if (A.Places.empty() || B.Places.empty()) return false;
  if (A.Base && B.Base && *A.Base == *B.Base) return A.Offset == B.Offset;
  // Each would change what the other reads: they share storage one of them covers whole, and
  // not only as files on one file system.
  return Write_Reaches(A.Places, B.Places) && Write_Reaches(B.Places, A.Places);
}

std::string Source_Key(const TMemberSource& S) {
  if (S.Places.empty() || !S.Base) return "";
  return (S.Base->Device ? "dev " : "file ") + std::to_string(S.Base->Dev) + ":" + std::to_string(S.Base->Ino) +
         " from " + std::to_string(S.Offset);
}

}  // namespace rq
