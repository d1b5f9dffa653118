#pragma once
// The contract every drive kind keeps, as a typed test suite. A kind joins by specialising
// DriveContractTraits<Kind> and instantiating the suite:
//
//   template <> struct rq::test::DriveContractTraits<MyDrive> {
//     // A drive of `sectors` sectors whose sector i holds Pattern_Byte(i, k) at offset k.
//     static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(MyDrive, DriveContract, ::testing::Types<MyDrive>);
//
// A read-only kind adds `static constexpr bool Writable = false;` to its traits: the write
// cases are then skipped (it needs no Duplicate_Instance either). A kind whose open instances
// keep part of the device's layout from when they were opened (an index) adds
// `static constexpr bool Twins_See_Later_Writes = false;`: its twins are opened after the writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "drives/lldrive.h"
#include "foundation/errdef.h"
#include "support/mem_drive.h"

namespace rq::test {

template <class Kind>
struct DriveContractTraits;

// True unless the kind's traits say Writable = false.
template <class Kind>
constexpr bool Writable_Kind() {
  if constexpr (requires { DriveContractTraits<Kind>::Writable; })
    return DriveContractTraits<Kind>::Writable;
  else
    return true;
}

// True unless the kind's traits say Twins_See_Later_Writes = false.
template <class Kind>
constexpr bool Twins_See_Later_Writes() {
  if constexpr (requires { DriveContractTraits<Kind>::Twins_See_Later_Writes; })
    return DriveContractTraits<Kind>::Twins_See_Later_Writes;
  else
    return true;
}

#define RQ_SKIP_UNLESS_WRITABLE()                                                 \
  do {                                                                            \
    if (!Writable_Kind<TypeParam>()) GTEST_SKIP() << "a read-only drive kind";    \
  } while (0)

template <class Kind>
class DriveContract : public ::testing::Test {
 protected:
  static constexpr int64_t kSectors = 200;  // more than three cache runs
  void SetUp() override { drive_ = DriveContractTraits<Kind>::Make(kSectors); }
  void TearDown() override {
    if (drive_) drive_->Close();
    Reset_Drive_Globals();
  }
  static bool Holds_Pattern(const uint8_t* p, int64_t sector) {
    for (int k = 0; k < 512; ++k)
      if (p[k] != Pattern_Byte(sector, k)) return false;
    return true;
  }
  // Sector s as the device holds it, read by a second instance of the same device.
  std::vector<uint8_t> Device_Sector(int64_t s) {
    std::vector<uint8_t> buf(512);
    uint16_t err = 0;
    auto twin = drive_->Duplicate_Instance();
    EXPECT_TRUE(twin->Read(s, 1, buf.data(), err)) << err;
    twin->Close();
    return buf;
  }
  std::unique_ptr<TLowLevelDrive> drive_;
};

TYPED_TEST_SUITE_P(DriveContract);

TYPED_TEST_P(DriveContract, SizeAndRangeChecks) {
  auto& d = *this->drive_;
  const int64_t n = this->kSectors;
  ASSERT_EQ(d.Total_Sectors(), n);
  std::vector<uint8_t> buf(1024, 0x5A);
  uint16_t err = 1;
  EXPECT_TRUE(d.Read(n - 1, 1, buf.data(), err));
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(this->Holds_Pattern(buf.data(), n - 1));
  std::fill(buf.begin(), buf.end(), 0x5A);
  struct Case { int64_t lba; int32_t count; };
  for (Case c : {Case{n - 1, 2}, Case{n, 1}, Case{-1, 1}, Case{INT64_MAX - 1, 2}}) {
    EXPECT_FALSE(d.Read(c.lba, c.count, buf.data(), err)) << c.lba;
    EXPECT_EQ(err, errOutOfRange);
    EXPECT_EQ(buf[0], 0x5A) << "Read leaves the buffer untouched";
    EXPECT_FALSE(d.Read_Buffered(c.lba, c.count, buf.data(), err));
    EXPECT_EQ(err, errOutOfRange);
    EXPECT_EQ(buf[0], 0) << "Read_Buffered zero-fills";
    std::fill(buf.begin(), buf.end(), 0x5A);
  }
  EXPECT_THROW(d.Read(0, -1, buf.data(), err), ENotifyException);
  EXPECT_EQ(err, errBadCount);
}

// One rule on the read and the write paths: a negative count raises, with errBadCount, before
// anything is read or written (also while writes are refused).
TYPED_TEST_P(DriveContract, NegativeCountsRaiseOnEveryPath) {
  auto& d = *this->drive_;
  std::vector<uint8_t> buf(512, 0x5A);
  for (TDriveWriteMode mode : {dwm_Refused, dwm_Direct}) {
    Set_Drive_Write_Mode(mode);
    uint16_t err = 0;
    EXPECT_THROW(d.Read(0, -1, buf.data(), err), ENotifyException);
    EXPECT_EQ(err, errBadCount);
    err = 0;
    EXPECT_THROW(d.Read_Buffered(0, -2, buf.data(), err), ENotifyException);
    EXPECT_EQ(err, errBadCount);
    err = 0;
    EXPECT_THROW(d.Write(0, -1, buf.data(), err), ENotifyException);
    EXPECT_EQ(err, errBadCount);
    err = 0;
    EXPECT_THROW(d.Write_Buffered(0, -3, buf.data(), err), ENotifyException);
    EXPECT_EQ(err, errBadCount);
  }
  Set_Drive_Write_Mode(dwm_Refused);
  uint16_t err = 0;
  ASSERT_TRUE(d.Read(0, 1, buf.data(), err));
  EXPECT_TRUE(this->Holds_Pattern(buf.data(), 0)) << "nothing was written";
}

TYPED_TEST_P(DriveContract, CachedPathsServeTheDeviceBytes) {
  auto& d = *this->drive_;
  std::vector<uint8_t> buf(3 * 512);
  uint16_t err = 0;
  ASSERT_TRUE(d.Read_Buffered(62, 3, buf.data(), err));  // crosses a run border
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(this->Holds_Pattern(buf.data() + i * 512, 62 + i));
  const uint8_t* p = d.Get_Read_Ptr(150, err);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(this->Holds_Pattern(p, 150));
  EXPECT_EQ(d.Get_Read_Ptr(this->kSectors, err), nullptr);
  EXPECT_EQ(err, errOutOfRange);
}

TYPED_TEST_P(DriveContract, RefusedModeWritesNothing) {
  RQ_SKIP_UNLESS_WRITABLE();
  auto& d = *this->drive_;
  Set_Drive_Write_Mode(dwm_Refused);
  std::vector<uint8_t> buf(512, 0xAB);
  uint16_t err = 0;
  EXPECT_TRUE(d.Write(3, 0, buf.data(), err));
  EXPECT_FALSE(d.Write(3, 1, buf.data(), err));
  EXPECT_EQ(err, errReadOnly);
  EXPECT_TRUE(this->Holds_Pattern(this->Device_Sector(3).data(), 3));
}

TYPED_TEST_P(DriveContract, CacheStaysCoherentWithWrites) {
  RQ_SKIP_UNLESS_WRITABLE();
  auto& d = *this->drive_;
  Set_Drive_Write_Mode(dwm_Direct);
  std::vector<uint8_t> a(512, 0xA1), b(512, 0xB2), got(512);
  uint16_t err = 0;
  ASSERT_TRUE(d.Read_Buffered(10, 1, got.data(), err));  // run [10, 73] is now cached
  ASSERT_TRUE(d.Write(11, 1, a.data(), err)) << err;      // past the cache, straight to the device
  ASSERT_TRUE(d.Read_Buffered(11, 1, got.data(), err));
  EXPECT_EQ(got, a) << "a direct write must not leave a stale cached copy";
  ASSERT_TRUE(d.Write_Buffered(12, 1, b.data(), err));
  ASSERT_TRUE(d.Read_Buffered(12, 1, got.data(), err));
  EXPECT_EQ(got, b);
  ASSERT_TRUE(d.Flush());
  EXPECT_EQ(this->Device_Sector(12), b);
  EXPECT_EQ(this->Device_Sector(11), a);
}

TYPED_TEST_P(DriveContract, CloseWritesBackTheCache) {
  RQ_SKIP_UNLESS_WRITABLE();
  Set_Drive_Write_Mode(dwm_Direct);
  std::vector<uint8_t> c(512, 0xC3), d(512, 0xD4), got(512);
  uint16_t err = 0;
  ASSERT_TRUE(this->drive_->Write_Buffered(199, 1, c.data(), err));
  EXPECT_TRUE(this->drive_->Close());
  EXPECT_TRUE(this->drive_->Close()) << "a second close is harmless";
  EXPECT_EQ(this->Device_Sector(199), c);
  // A write after closing is not lost: the destructor writes it back.
  ASSERT_TRUE(this->drive_->Write_Buffered(0, 1, d.data(), err));
  auto twin = this->drive_->Duplicate_Instance();
  this->drive_.reset();
  if (!Twins_See_Later_Writes<TypeParam>()) twin = twin->Duplicate_Instance();
  ASSERT_TRUE(twin->Read(0, 1, got.data(), err));
  EXPECT_EQ(got, d);
  twin->Close();
}

REGISTER_TYPED_TEST_SUITE_P(DriveContract, SizeAndRangeChecks, NegativeCountsRaiseOnEveryPath,
                            CachedPathsServeTheDeviceBytes, RefusedModeWritesNothing, CacheStaysCoherentWithWrites,
                            CloseWritesBackTheCache);

}  // namespace rq::test
