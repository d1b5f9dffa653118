#pragma once
// One value that describes how an array lies on its members: the level, the member count, the
// block size, the parity layout, the member sector where the data begins and the sub-block
// interleave. Every mapping of the program goes through it: the array read (array sector ->
// member), the member view of a drive and the calculator (both directions). Their own encodings
// of level and rotation stay at their edges and convert to this value.
//
// Members are counted from 0 here; member sectors are counted from Start (add Start for the
// sector on the member). A row holds one block of BlockSize sectors on every member.
#include <cstdint>

namespace rq {

enum class TGeometryLevel : uint8_t {
  Stripe = 0,        // every member holds data
  Mirror = 1,        // every member holds the whole array
  Parity = 5,        // one parity member per row
  DoubleParity = 6,  // two parity members per row: P and the member after it (wrapping)
};

// Where a row's parity lies and where its data begins (n members, row r). With two parity
// members the second is the member after the first (wrapping).
enum class TParityLayout : uint8_t {
  Backward,         // parity on n-1-(r mod n); data from member 0 up, skipping parity
  BackwardDynamic,  // parity as Backward; data begins after the parity member(s), wrapping
  Forward,          // parity on r mod n; data from member 0 up, skipping parity
  ForwardDynamic,   // parity as Forward; data begins after the parity member(s), wrapping
  // Parity kept in place in every row (the two layouts have no rotation code):
  ParityFirst,      // parity on member 0 (and 1); data on the members after it, in order
  ParityLast,       // parity on the last member(s); data on the members before it, in order
};

// Where an array sector lies: its member, its member sector (from Start), and the row's parity
// members (-1 where the level has fewer).
struct TRaidPlace {
  int32_t Member = -1;
  int64_t MemberSector = -1;
  int32_t Parity = -1;
  int32_t Parity2 = -1;
  bool operator==(const TRaidPlace&) const = default;
};

// What a member sector holds.
enum class TMemberSectorRole : uint8_t {
  Data,          // data of the answered array sector
  Beyond,        // data of an array sector past the 64-bit range (answered saturated)
  Parity,        // parity of its row; no array sector
  NoSuchMember,  // member outside 0..Members-1
  Unmappable,    // block size below 1 (the geometry describes no layout)
};

struct TRaidGeometry {
  TGeometryLevel Level = TGeometryLevel::Parity;
  int32_t Members = 3;    // n, parity members included, also when one is missing
  int32_t BlockSize = 16;  // sectors per block; nothing maps below 1
  TParityLayout Layout = TParityLayout::Forward;  // ignored without parity
  int64_t Start = 0;       // member sector where the array data begins on every member
  // With BlockSize >= 16, a row's data is interleaved over its data members in units of
  // BlockSize div 16 sectors (parity still rotates per block).
  bool SubBlocks = false;

  bool operator==(const TRaidGeometry&) const = default;

  // Parity members per row: 1 for Parity, 2 for DoubleParity, else 0.
  int32_t Parity_Members() const;
  // Members whose blocks carry array data in a row: 1 for a mirror, else Members minus parity.
  int32_t Data_Members() const;
  // True when the sub-block interleave applies (SubBlocks and BlockSize >= 16).
  bool Uses_Sub_Blocks() const { return SubBlocks && BlockSize >= 16; }
  // True when array sectors can be placed: BlockSize >= 1, at least one data member, and the
  // sub-blocks tile a block (BlockSize a multiple of 16 where they apply). Never raises.
  bool Mappable() const;

  // The fewest members a level is built of: 2 striped or mirrored, 3 with parity, 4 with two.
  int32_t Min_Members() const;
  // Members that must be present to read every sector: all for a stripe, all but the parity
  // count otherwise, one for a mirror.
  int32_t Required_Members() const;
  // True when an array of this level and member count (Min_Members..16) can be read with Open
  // members present. The block size is not judged here. Never raises.
  bool Readable_With(int32_t Open) const;

  // Places array sector s (counted from the array's first sector). Answers False, with Place
  // left at its defaults, when the geometry is not Mappable or s < 0. Never raises.
  bool Locate(int64_t ArraySector, TRaidPlace& Place) const;
  // The parity members of row r (each -1 where the level has fewer).
  void Row_Parity(int64_t Row, int32_t& P, int32_t& Q) const;
  // The array sector whose data member sector s (from Start, any sign) of member m (from 0)
  // holds. Checks, in order: m in range (NoSuchMember), mirror (s itself), BlockSize >= 1
  // (Unmappable), parity (Parity). Data answers the sector; Beyond answers the saturated value
  // when it lies past the 64-bit range. ArraySector is -1 for the other roles. Never raises.
  TMemberSectorRole Array_Sector_Of(int32_t Member, int64_t MemberSector, int64_t& ArraySector) const;

  // The array's length in sectors when every present member holds MemberSpan sectors from
  // Start on: the data-member count times the span, 0 when the span is not positive or the
  // geometry is not Mappable, saturated at the largest 64-bit value. Never raises.
  int64_t Array_Sectors(int64_t MemberSpan) const;
};

// The layout of the rotation codes shared by the calculator and the member view: 2 backward
// dynamic, 3 forward, 4 forward dynamic, every other code backward. Never raises.
TParityLayout Parity_Layout_Of_Code(int32_t Code);
// The rotation code of a layout (1 backward, 2 backward dynamic, 3 forward, 4 forward dynamic);
// 0 for parity kept in place, which no code stands for.
int32_t Code_Of_Parity_Layout(TParityLayout Layout);

}  // namespace rq
