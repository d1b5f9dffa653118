// The calculator's mapping report: which global sector every local sector of every member holds.
#include <cerrno>
#include <fstream>
#include <ostream>
#include <sstream>

#include <QDateTime>
#include <QLocale>

#include "analysis/destcheck.h"
#include "analysis/u_raidcalc.h"
#include "foundation/privatetext.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/winerror.h"

namespace rq {

namespace {

const char* Rotation_Name(int32_t rot) {
  static const char* const kNames[] = {"None", "Backward", "Backward-dyn", "Forward", "Forward-dyn"};
  return (rot >= 0 && rot <= 4) ? kNames[rot] : kNames[rcBackward];
}

// Answers s padded with blanks to width w.
std::string Pad(std::string s, size_t w) {
  if (s.size() < w) s.append(w - s.size(), ' ');
  return s;
}

void Add_Line(std::ostream& out, const std::string& line) { out << line << '\n'; }

void Add_Header(std::ostream& out, const TRaidCalcParams& P, int64_t F, int64_t T, const std::string& date) {
  const int64_t n = P.NoDrives, b = P.BlockSize;
  const int64_t D = n - Calc_Parity_Count(P.RaidType);
  const int64_t C = Calc_Stripes_Per_Cycle(P.RaidType, P.NoDrives);
  Add_Line(out, Format("RAID Mapping Report - Sectors %d to %d - %s", F, T, date));
  Add_Line(out, "");
  Add_Line(out, Format("RAID-%d%s, %d drives, Rotation: %s, Block size: %d, Start sector: %d", P.RaidType,
                       P.HP ? " HP/Compaq SmartArray" : "", n, Rotation_Name(P.Rotation), b, P.StartSector));
  Add_Line(out, "");
  Add_Line(out, Format("1 stripe has %d blocks (%d sectors) with data in %d blocks (%d sectors) and parity in %d "
                       "blocks (%d sectors)",
                       n, n * b, D, D * b, n - D, (n - D) * b));
  Add_Line(out, Format("1 cycle has %d stripes, %d blocks (%d sectors) with data in %d blocks (%d sectors) and "
                       "parity in %d blocks (%d sectors)",
                       C, C * n, C * n * b, C * D, C * D * b, C * (n - D), C * (n - D) * b));
  Add_Line(out, "");
  std::string drives = "LOCAL    \\  ", dashes = "SECTOR #  \\ ";
  for (int64_t i = 1; i <= n; ++i) {
    drives += Pad("DRIVE-" + std::to_string(i), 12);
    dashes += Pad("-----------", 12);
  }
  Add_Line(out, drives);
  Add_Line(out, dashes);
  Add_Line(out, "           \\Global sector #");
}

// The row of local sector j: its sector on the drives, then the global sector on each member.
std::string Row(const TRaidCalcParams& P, int64_t j) {
  std::string line = Format("%-11d|", P.StartSector + j);
  for (int32_t c = 0; c < P.NoDrives; ++c) {
    int64_t g = 0;
    std::string status;
    if (Local_To_Global(P.RaidType, P.HP, P.NoDrives, c, j, P.BlockSize, P.Rotation, g, status)) {
      line += Format("%-12d", g);
    } else {
      line += Format("%-12s", status.substr(0, status.find(' ')));
    }
  }
  return line;
}

// Sets lF and lT to the local sectors of global sectors F and T. Raises ERangeError when either
// cannot be mapped.
void Local_Range(const TRaidCalcParams& P, int64_t F, int64_t T, int64_t& lF, int64_t& lT) {
  int32_t mF = 0, mT = 0;
  if (!Global_To_Local(P.RaidType, P.HP, P.NoDrives, F, P.BlockSize, P.Rotation, mF, lF) ||
      !Global_To_Local(P.RaidType, P.HP, P.NoDrives, T, P.BlockSize, P.Rotation, mT, lT)) {
    throw ERangeError(Format("Cannot map global sectors %d to %d with these RAID parameters", F, T));
  }
}

// Writes the report to out (see Mapping_Report_Text).
void Put_Mapping_Report(std::ostream& out, const TRaidCalcParams& P, int64_t First, int64_t Last,
                        const std::string& DateText) {
  int64_t lF = 0, lT = 0;
  Local_Range(P, First, Last, lF, lT);
  Add_Header(out, P, First, Last, DateText);
  const int64_t b = P.BlockSize;
  const int64_t cycle = Calc_Stripes_Per_Cycle(P.RaidType, P.NoDrives) * b;
  // The rows cover every cycle from the one holding First's local sector through the one
  // holding Last's, so Last's own row is always present (also when it starts a cycle).
  const int64_t first = lF / cycle * cycle;
  const int64_t last = (lT / cycle + 1) * cycle;
  const int64_t unit = P.HP && b > 15 ? b / 16 : b;
  for (int64_t j = first; j < last; ++j) {
    if (j % cycle == 0) Add_Line(out, Format("Start of cycle %d", j / cycle));
    if (j % unit == 0) {
      std::string sep = "-----------+";
      for (int32_t c = 0; c < P.NoDrives; ++c) sep += Pad("-----------", 12);
      Add_Line(out, sep);
    }
    Add_Line(out, Row(P, j));
  }
}

}  // namespace

std::string Mapping_Report_Text(const TRaidCalcParams& P, int64_t First, int64_t Last, const std::string& DateText) {
  std::ostringstream out;
  Put_Mapping_Report(out, P, First, Last, DateText);
  return out.str();
}

void Write_Mapping_Report(const TRaidCalcParams& P, const std::string& FileName, int64_t First, int64_t Last) {
  const std::string date =
      QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString();
  int64_t lF = 0, lT = 0;
  Local_Range(P, First, Last, lF, lT);  // refuse bad parameters before the file is touched
  const std::string conflict = Destination_File_Conflict(FileName);
  if (!conflict.empty()) throw EFCreateError(conflict);
  // Created for this run alone: never through a link planted at the name.
  TPrivateTextFile f(FileName);
  Put_Mapping_Report(f.Out(), P, First, Last, date);
  f.Close();
}

}  // namespace rq
