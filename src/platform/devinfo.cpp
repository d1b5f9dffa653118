/*
 * Reads what sysfs holds about a disk from the files under Sysfs_Root()/block/<sysName>. Read_File
 * takes a whole file as bytes, Attribute trims the kernel's line end, and Vpd_Serial cuts the text
 * out of a serial number page. Both public queries answer nothing for an empty name or a missing
 * folder, and otherwise leave "" for each attribute they cannot read.
 */
#include "platform/devinfo.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/devcatalog.h"

namespace rq {

namespace {

namespace fs = std::filesystem;

fs::path Disk_Dir(const std::string& sysName) { return fs::path(Sysfs_Root()) / "block" / sysName; }

std::optional<std::string> Read_File(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sysfs attribute without the line end the kernel appends; "" when it is missing.
std::string Attribute(const fs::path& p) {
  std::string s = Read_File(p).value_or("");
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The unit serial number page: 4 header bytes, the length in byte 3, then the text.
std::string Vpd_Serial(const fs::path& p) {
  const std::string page = Read_File(p).value_or("");
  if (page.size() < 4) return "";
  // substr stops at what was read, so a 10-byte page whose length byte says 20 gives its 6 text
  // bytes. The text then ends at its first NUL, if it has one.
  const size_t len = static_cast<unsigned char>(page[3]);
  std::string s = page.substr(4, len);
  return s.substr(0, s.find('\0'));
}

}  // namespace

std::optional<TDeviceIdentity> Device_Identity(const std::string& sysName) {
  const fs::path dev = Disk_Dir(sysName) / "device";
  std::error_code ec;
  if (sysName.empty() || !fs::is_directory(dev, ec)) return std::nullopt;
  TDeviceIdentity id;
  id.VendorId = Attribute(dev / "vendor");
  id.ProductId = Attribute(dev / "model");
  id.ProductRevision = Attribute(dev / "rev");
  // The serial file's presence decides, so an empty serial file wins over the page.
  id.SerialNumber = fs::exists(dev / "serial", ec) ? Attribute(dev / "serial") : Vpd_Serial(dev / "vpd_pg80");
  return id;
}

std::optional<TBusInfo> Query_Bus_Type(const std::string& sysName) {
  const fs::path dir = Disk_Dir(sysName);
  std::error_code ec;
  if (sysName.empty() || !fs::exists(dir, ec)) return std::nullopt;
  TBusInfo info;
  const std::string real = fs::canonical(dir, ec).string();
  // When canonical fails, the bus stays BusTypeUnknown.
  if (!ec && (real.find("/usb") != std::string::npos)) info.BusType = BusTypeUsb;
  info.RemovableMedia = Attribute(dir / "removable") == "1";
  return info;
}

}  // namespace rq
