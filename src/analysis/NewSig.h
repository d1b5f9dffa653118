#pragma once
// File-start signatures: a byte trie of the leading bytes of known file types, and the test
// whether a sector begins such a file (with plausibility checks for DOS executables and bitmaps).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/lists.h"

namespace rq {

// What a signature may carry; the program's own signatures carry nothing.
struct TSigData {
  virtual ~TSigData() = default;
};

// One node of the trie.
class TSigNode {
 public:
  TSigNode(int ASigFrag, std::unique_ptr<TSigData> AData);
  ~TSigNode();
  TSigNode(const TSigNode&) = delete;
  TSigNode& operator=(const TSigNode&) = delete;

  // Adds the Len bytes at Buf below this node, creating the missing nodes, and gives the last
  // node AData. Raises Exception "***ERROR: Attempted adding duplicate signature in
  // NewSig.TSigNode.Add_Sig" when that node already has data.
  void Add_Sig(const uint8_t* Buf, int Len, std::unique_ptr<TSigData> AData);
  // True when the bytes lead to a node without continuation, whose data AData then points to;
  // a node with continuation never matches on its own, so a signature that is a prefix of a
  // longer one matches only through the longer one.
  bool Find_Sig(const uint8_t* Buf, int Len, const TSigData*& AData) const;
  // Writes the trie to the program log: each node's byte as two hex digits after Indent blanks,
  // its children two blanks further in, and "|<" after a node without continuation.
  void Logit(int Indent) const;

  int SigFrag;  // the byte this node stands for; -1 for the root
  // Children (TSigNode pointers owned by this node) ascending by SigFrag; null without any.
  std::unique_ptr<TList2> Cont;
  std::unique_ptr<TSigData> Data;  // owned; null for every signature of the program

 private:
  TSigNode* Child(int Idx) const;
  // The child for Frag, or null; Idx is its index or the place to insert it.
  TSigNode* Find_Child(int Frag, int& Idx) const;
};

// The packed signature table: 115 entries of a length byte (2..8) and that many bytes.
inline constexpr size_t kSigTableSize = 763;
extern const uint8_t kSigTable[kSigTableSize];
inline constexpr int kSigCount = 115;

// The trie over kSigTable, built at the first call and kept until the program ends.
const TSigNode& Sig_Trie();

// True when the first 8 bytes of the Len bytes at Sector begin a known file type: "MZ" must
// also pass Is_MZ_Header and "BM" needs zero in the reserved 32 bits at 6. Never reads beyond Len.
bool Is_File_Start(const uint8_t* Sector, size_t Len = 512);
// A plausible DOS executable header; False for fewer than 28 bytes.
bool Is_MZ_Header(const uint8_t* Bytes, size_t Len = 512);

}  // namespace rq
