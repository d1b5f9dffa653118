#pragma once
// What sysfs tells about a disk: its identity texts, its bus and whether its media are
// removable. Everything is read under Sysfs_Root() (injectable), so no rights are needed.
#include <cstdint>
#include <optional>
#include <string>

namespace rq {

// Storage bus numbers as the program knows them.
enum : uint32_t { BusTypeUnknown = 0, BusTypeUsb = 7 };

struct TDeviceIdentity {
  std::string VendorId, ProductId, ProductRevision, SerialNumber;  // as the device reports them
};

// The identity of the disk <root>/block/<sysName>: vendor, model and rev from its device/
// folder; the serial from device/serial, else from device/vpd_pg80 (after its 4-byte header).
// Only the line end the kernel adds is removed; padding blanks stay. Nothing when the disk has
// no device/ folder.
std::optional<TDeviceIdentity> Device_Identity(const std::string& sysName);

struct TBusInfo {
  uint32_t BusType = BusTypeUnknown;  // BusTypeUsb when the device hangs below a USB port
  bool RemovableMedia = false;        // its "removable" file reads 1
};
// The bus of the disk <root>/block/<sysName>, asked once when a physical disk drive is made;
// nothing when sysfs has no such disk.
std::optional<TBusInfo> Query_Bus_Type(const std::string& sysName);

}  // namespace rq
