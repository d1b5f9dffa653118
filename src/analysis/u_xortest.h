#pragma once
// The parity (XOR) test of the members, without any RAID parameter: on a RAID-5 the bytes of one
// member sector number XOR to zero across all members. This unit holds the widget-free part: the
// one XOR check every parity test shares, the test of one sector number with the boot records it
// meets, the state cache of a test run and the geometry of the sector map.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rq {

// The outcome of an XOR over a set of sectors; 0 is never a result, only "not tested yet".
enum TXorState : uint8_t {
  xs_Untested = 0,
  xs_Fail = 1,       // some byte position XORs to a non-zero value
  xs_Pass = 2,       // every position XORs to zero and some byte is non-zero
  xs_Ambiguous = 3,  // a sector is missing or unreadable, or all of them hold only zeros
};

// The XOR check over Sectors (each 512 bytes; nullptr stands for a missing or unreadable one):
// xs_Ambiguous for a nullptr entry or an empty set, else by the bytes as above.
TXorState Xor_Check(const std::vector<const uint8_t*>& Sectors);

// "UNTESTED", "FAIL", "PASS", "AMBIGUOUS", or "ERROR" for any other value.
std::string Xor_State_Text(uint8_t State);
// The state's colour as 0xRRGGBB: gray, red, green (0, 128, 0), white; black for other values.
uint32_t Xor_State_Rgb(uint8_t State);

// The lines describing a sector that ends in 0xAA55: an NTFS, FAT12/16 or FAT32 boot sector, a
// partition table, or "Boot record=Unknown". Never reads outside the 512 bytes.
std::vector<std::string> Boot_Record_Lines(const uint8_t* Sector);

// Tests member sector s (absolute) over members 1..CurNoDrives: a missing member or one whose
// sector cannot be read gives xs_Ambiguous, else the XOR check of the sectors. For every member
// whose sector ends in 0xAA55, BootText gets "Sector <s> on <drive>\r\n", the record's lines and
// a line of 42 dashes. Never raises.
TXorState Xor_Test_Sector(int64_t s, std::string& BootText);

// Test states by map position. Reading a position never stored (or a negative one) gives 0;
// storing at or beyond Length() grows Length() to ((pos + Increment) div Increment) * Increment.
// The bytes live in pages made on first store, so a far position costs no memory before it.
class TQuartCache {
 public:
  TQuartCache(int64_t InitialLength, int32_t Increment);
  uint8_t Get(int64_t Pos) const;
  // Ignores a negative position.
  void Put(int64_t Pos, uint8_t State);
  int64_t Length() const { return length_; }
  int32_t Increment() const { return increment_; }
  // Bytes held by the pages (for memory checks).
  int64_t Bytes() const;

 private:
  static constexpr int64_t kPage = 65536;
  int64_t length_;
  int32_t increment_;
  std::unordered_map<int64_t, std::unique_ptr<uint8_t[]>> pages_;
};

// The state source of one test run: map position p is member sector PointOffset + p.
class TSectorInfo {
 public:
  // AddMemo receives the boot-record text of each sector when it is first tested.
  TSectorInfo(int64_t PointOffset, std::function<void(const std::string&)> AddMemo);
  // The cached state of position p, testing the sector the first time; 0 for p < 0.
  uint8_t Get_Item(int64_t p);
  // Xor_State_Text of Get_Item(p).
  std::string Get_Info(int64_t p) { return Xor_State_Text(Get_Item(p)); }
  int64_t PointOffset() const { return offset_; }
  const TQuartCache& Cache() const { return cache_; }
  std::string BootInfo;  // the boot-record text of the last test

 private:
  TQuartCache cache_{1000000, 100000};
  int64_t offset_;
  std::function<void(const std::string&)> add_memo_;
};

// The sector map's layout: squares of Scale pixels in a paint box, PointsCount positions from
// PointOffset, scrolled by whole rows. Everything 64-bit; the scroll bar's int range is reached
// through ScrollUnit rows per scroll-bar step when there are more rows than an int holds.
struct TMapGeometry {
  int32_t Width = 0, Height = 0;  // paint box pixels
  int32_t Scale = 1;              // pixels per square side, >= 1
  int64_t PointsCount = 0;        // sectors in the map
  int64_t PointOffset = 0;        // member sector of position 0
  int64_t TopRow = 0;             // first visible row while the map does not fit

  int64_t Cols() const { return Scale > 0 ? Width / Scale : 0; }
  int64_t Rows() const { return Scale > 0 ? Height / Scale : 0; }
  int64_t Visible() const { return Cols() * Rows(); }
  bool Scrolls() const { return Visible() < PointsCount; }
  // The last row that may be at the top: ceil(PointsCount / cols) - rows, at least 0.
  int64_t Max_Top_Row() const;
  int64_t First() const;
  // min(PointsCount - 1, First + Visible - 1); below First when nothing is visible.
  int64_t Last() const;
  // The member sector under pixel (x, y), or -1 outside the map.
  int64_t Point_To_Sector(int32_t x, int32_t y) const;
  // "Sectors %d to %d (%.0n-%.0n%%)" of the visible part.
  std::string Clipping_Text() const;
};

// The scroll bar for a geometry: enabled, maximum, position, page step and how many rows one
// step stands for.
struct TScrollState {
  bool Enabled = false;
  int32_t Maximum = 0, Position = 0, PageStep = 1;
  int64_t Unit = 1;
};

// Update_Scroll_Bar: keeps the fraction OldPosition / OldMaximum of the old bar, sets the new
// maximum and puts g.TopRow at that fraction (truncated); disabled at 0 when the map fits. The
// page step is rows - 1, or 1 with fewer than 2 rows.
TScrollState Update_Scroll_Bar(TMapGeometry& g, int32_t OldPosition, int32_t OldMaximum);
// The top row a scroll-bar value stands for.
int64_t Scroll_To_Row(const TScrollState& s, const TMapGeometry& g, int32_t Value);

}  // namespace rq
