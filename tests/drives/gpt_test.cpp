/*
 * Checks how GPT partition types are recognised. Names are looked up from GUID text by its first
 * 36 characters, upper case only. A GUID list is searched the same way. The 8-byte header
 * signature must match exactly. The 16 bytes a partition entry stores are turned back into GUID
 * text.
 */
#include "drives/gpt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace rq::test {
namespace {

TEST(GptTypes, NamesByGuidText) {
  struct Case { std::string guid; const char* name; };
  // Both ends of the name table are covered. Lower case, a changed last digit, a short or empty
  // text and an unknown GUID all give an empty name, while text after the 36th character is
  // ignored.
  const Case rows[] = {
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Windows or Linux data partition"},  // last entry
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System partition"},
      {"00000000-0000-0000-0000-000000000000", "Unused entry"},                     // first entry
      {"6A898CC3-1DD2-11B2-99A6-080020736631", "Mac OS X - ZFS or Solaris - /usr partition"},
      {"37AFFC90-EF7D-4E96-91C3-2D7AE055B174", "Windows - IBM General Parallel File System (GPFS) partition"},
      {"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", ""},  // lower case is not the table's form
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7,anything after 36 characters", "Windows or Linux data partition"},
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C8", ""},
      {"EBD0A0A2", ""},
      {"", ""},
      {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", ""},
  };
  for (const Case& c : rows) EXPECT_EQ(Partition_GUID_To_String(c.guid), c.name) << c.guid;
}

TEST(GptTypes, ListSearchesByTheFirst36Characters) {
  const char* const texts[] = {"11111111-0000-0000-0000-000000000000,one", "22222222-0000-0000-0000-000000000000,two",
                               "33333333-0000-0000-0000-000000000000,three"};
  // The second argument acts as the highest index taken: 2 gives three entries here, and 0 gives
  // one.
  TGUIDList list(texts, 2);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Find("11111111-0000-0000-0000-000000000000"), 0);
  EXPECT_EQ(list.Find("33333333-0000-0000-0000-000000000000 and more"), 2);
  // Only the first digit differs, and a miss returns -1.
  EXPECT_EQ(list.Find("22222223-0000-0000-0000-000000000000"), -1);
  EXPECT_EQ(TGUIDList(texts, 0).Count(), 1);
}

TEST(GptTypes, SignatureAndGuidBytes) {
  const std::array<uint8_t, 8> sig{'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
  // Only the case of the last byte differs, so the signature comparison is exact.
  const std::array<uint8_t, 8> other{'E', 'F', 'I', ' ', 'P', 'A', 'R', 't'};
  EXPECT_TRUE(Is_GPT_Signature(sig));
  EXPECT_FALSE(Is_GPT_Signature(other));
  // The basic-data type as a partition entry stores it: first three fields little-endian.
  const std::array<uint8_t, 16> bytes{0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                      0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
  // The first three fields come back byte-reversed: A2 A0 D0 EB reads as EBD0A0A2, E5 B9 as B9E5
  // and 33 44 as 4433. The last eight bytes are kept in stored order.
  EXPECT_EQ(GPT_Guid_To_Hex(bytes), "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
}

}  // namespace
}  // namespace rq::test
