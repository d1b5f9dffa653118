#pragma once
// TList2, the general list of 64-bit items (plain numbers; owners of objects use typed owning
// containers, so no list ever frees its items), and TList64, its named, sortable descendant.
// Both have a stream form (Int32 count + 8-byte items) and an XML form:
//   <capacity>C</capacity>CRLF<count>N</count>[CRLF<name>..</name>CRLF<sorted>True</sorted>]
//   <items encoding="E" delim="D">...</items>
// with E one of "STRING", "HEX", "BASE64", "CBASE64"; a missing list is "NIL".
#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"

namespace rq {

// Below this many items "AUTO" writes STRING, from it on CBASE64.
inline constexpr int XML_Auto_Limit = 10;
// The most items a list read from XML may claim (the count decides an allocation, and list
// files come from outside).
inline constexpr int64_t XML_Max_Count = int64_t{1} << 24;

class TList2 {
 public:
  // CompFunc(Item, list item): negative, zero or positive as Item is below, equal or above.
  using TCompFunc = std::function<int(int64_t Item, int64_t ListItem)>;

  TList2() = default;
  virtual ~TList2() = default;
  TList2(const TList2&) = default;
  TList2& operator=(const TList2&) = default;

  // --- the list itself ---
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError "List count out of bounds (%d)" for a negative count; new items are 0.
  void SetCount(int NewCount);
  int Capacity() const { return capacity_; }
  // Raises EListError "List capacity out of bounds (%d)" below the count.
  void SetCapacity(int NewCapacity);
  // Each raises EListError "List index out of bounds (%d)" for a bad index.
  int64_t Get(int Index) const;
  void Put(int Index, int64_t Item);
  void Insert(int Index, int64_t Item);
  void Delete(int Index);
  void Clear();
  int IndexOf(int64_t Item) const;
  const std::vector<int64_t>& Items() const { return items_; }

  // Appends one item and returns its index: 32-bit signed values are sign-extended, 32-bit
  // unsigned ones zero-extended, 64-bit values and pointers stored as they are.
  int Add(int32_t Item);
  int Add(uint32_t Item);
  int Add(int64_t Item);
  int Add(uint64_t Item);
  int Add(const void* Item);
  // Appends all items of FromList (nothing for none).
  void AppendFrom(const TList2* FromList);
  int CCount() const { return Count(); }
  // The count, 0 for a missing list.
  static int GetCount(const TList2* List) { return List ? List->Count() : 0; }

  int64_t GetNativeInt(int Index) const { return Get(Index); }
  void PutNativeInt(int Index, int64_t Item) { Put(Index, Item); }
  uint64_t GetNativeUInt(int Index) const { return static_cast<uint64_t>(Get(Index)); }
  void PutNativeUInt(int Index, uint64_t Item) { Put(Index, static_cast<int64_t>(Item)); }
  std::string GetNativeIntString(int Index) const { return std::to_string(Get(Index)); }
  // Stores the decimal value of Text, 0 when it does not read as an integer.
  void PutNativeIntString(int Index, const std::string& Text);

  // Binary searches in an ascending list: True with Idx at the first equal item, or False with
  // Idx where Item would be inserted.
  bool FindFirstNativeInt(int64_t Item, int& Idx) const;
  bool FindFirstNativeUInt(uint64_t Item, int& Idx) const;
  bool FindFirst(int64_t Item, int& Idx, const TCompFunc& CompFunc) const;

  std::unique_ptr<TList2> GetClone() const;
  // A new list without the items equal to their predecessor.
  std::unique_ptr<TList2> GetCloneWithoutDuplicates() const;
  void InitializeAll(int64_t Value);

  // Extremes: of equal ones the lowest index wins; an empty list gives Idx -1 and the start value
  // (INT64_MIN, 0, INT64_MAX, UINT64_MAX respectively).
  int64_t LargestNativeInt(int& Idx) const;
  uint64_t LargestNativeUInt(int& Idx) const;
  int64_t SmallestNativeInt(int& Idx) const;
  uint64_t SmallestNativeUInt(int& Idx) const;

  std::string AllNativeIntAsString(const std::string& Delim) const;
  // Items as upper-case hex digits without prefix or padding (negative ones as 64-bit patterns).
  std::string AllNativeIntAsHex(const std::string& Delim) const;

  // --- bit-array view: item 0 is the bit count B, items 1.. hold the bits ---
  void PutBitCount(int64_t BC);
  int64_t GetBitCount() const { return items_.empty() ? 0 : items_[0]; }
  // Both raise EListError "TList2.GetBit: Index out of range" outside 0..B-1.
  bool GetBit(int64_t Index) const;
  void PutBit(int64_t Index, bool Item);
  void ClearAllBits();

  // "<name> (<count>): <item> <item>...(<n> more)..." in decimal or hex; "nil" for no list.
  std::string GetInfoItems(bool Hex, int MaxItems) const;
  static std::string GetInfoItems(const TList2* List, bool Hex, int MaxItems);

  // --- stream form ---
  // Raises EStreamError "Stream read error" for a short stream (checked before allocating).
  virtual void LoadFromStream(TStream& AStream);
  virtual void SaveToStream(TStream& AStream) const;
  static std::unique_ptr<TList2> CreateFromStream(TStream& AStream);

  // --- XML form ---
  // Encoding "STRING", "HEX", "BASE64", "CBASE64", "AUTO" or "AUTO <enc> <limit>"; raises
  // Exception "Invalid encoding in TList2.ToXml: <enc>" for any other.
  std::string ToXml(const std::string& Encoding, const std::string& Delim) const;
  static std::string ToXml(const TList2* List, const std::string& Encoding, const std::string& Delim);
  // Read the XML form from the node that holds its elements, or from raw text; no list for
  // "NIL". Raise EConvertError for items that do not convert, EListError for a count outside
  // 0..XML_Max_Count, ERunLengthError/EStreamError for a damaged blob, Exception for an
  // unknown encoding.
  static std::unique_ptr<TList2> CreateFromXml(pugi::xml_node Node);
  static std::unique_ptr<TList2> CreateFromXmlText(const std::string& XmlText);

 protected:
  virtual std::string ListClassName() const { return "TList2"; }
  // The label GetInfoItems starts with, and the text of the remaining-items count.
  virtual std::string InfoName() const { return ListClassName(); }
  virtual std::string MoreText(int64_t Remaining, bool Hex) const;
  // The elements before the items element.
  virtual std::string XmlHead() const;
  // Adds the items of the XML form (Where names the reader in error texts).
  void ReadXmlItems(const std::string& E, char Delim, const std::string& Text, bool HaveItems, int64_t Count,
                    const std::string& Where);
  // Reads capacity, encoding, delimiter and items from a parsed node.
  void LoadXmlNode(pugi::xml_node Node, const std::string& DefaultEncoding, const std::string& Where);
  void CheckIndex(int Index) const;

  std::vector<int64_t> items_;
  int capacity_ = 0;  // >= Count(); grows like the platform list (by 4, 16, then a quarter); no
                      // storage is reserved for it, so a capacity read from a file costs nothing
};

class TList64 : public TList2 {
 public:
  explicit TList64(std::string AName = "") : Name(std::move(AName)) {}

  std::string Name;
  bool fSorted = false;  // the items are known to be ascending; only PutInt64 clears it

  using TList2::Add;
  // Appends every item of Arr; returns the index of the last one, 0 for an empty array.
  int Add(const std::vector<int64_t>& Arr);
  int64_t GetInt64(int Index) const { return Get(Index); }
  void PutInt64(int Index, int64_t Item);

  void Sort_By_Int64();
  void Remove_Duplicates();
  void Sort_By_Int64_and_Remove_Duplicates();
  // Same name, items and fSorted.
  std::unique_ptr<TList64> GetClone() const;
  // Same name, fSorted False.
  std::unique_ptr<TList64> GetCloneWithoutDuplicates() const;

  int64_t LargestInt64(int& Idx) const { return LargestNativeInt(Idx); }
  int64_t SmallestInt64(int& Idx) const { return SmallestNativeInt(Idx); }
  // The item at Perc * Count div 100, raised to MinIndex and lowered to Count - 1; list order is
  // used as it stands. 0 for an empty list.
  int64_t Median(int Perc, int MinIndex) const;
  bool FindFirstInt64(int64_t Item, int& Idx) const { return FindFirstNativeInt(Item, Idx); }
  // Raise EListError for an empty list.
  int64_t FirstItem() const { return Get(0); }
  int64_t LastItem() const { return Get(Count() - 1); }
  // The first MaxItems items (all of them when MaxItems <= 0) joined by Delim.
  std::string AllInt64AsString(const std::string& Delim, int MaxItems) const;
  std::string AllInt64AsHex(const std::string& Delim) const { return AllNativeIntAsHex(Delim); }
  // "Name: ..\rCount: ..\rSorted: TRUE|FALSE\r[hex-hex-...]"
  std::string DebugInfo() const;

  static std::unique_ptr<TList64> CreateFromXml(pugi::xml_node Node);
  static std::unique_ptr<TList64> CreateFromXmlText(const std::string& XmlText);

 protected:
  std::string ListClassName() const override { return "TList64"; }
  std::string InfoName() const override { return Name; }
  std::string MoreText(int64_t Remaining, bool Hex) const override;
  std::string XmlHead() const override;
};

}  // namespace rq
