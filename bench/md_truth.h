#pragma once
// The truth.json of a case folder of the md-array maker: the parameters the array was made with.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct MdTruth {
  int level = 0, members = 0, chunk = 0;
  int64_t offset = 0, sectors = 0;
  std::string layout;              // md's name of the parity layout; "-" for RAID-0
  std::vector<std::string> order;  // member file of role 0, 1, ...
  std::string missing;             // the deleted member file, or ""
};

// False where the file cannot be read or names no members, no chunk or no array sectors.
inline bool Read_Md_Truth(const std::filesystem::path& dir, MdTruth& t) {
  QFile f(QString::fromStdString((dir / "truth.json").string()));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  t.level = o["level"].toInt();
  t.members = o["members"].toInt();
  t.chunk = o["chunk_sectors"].toInt();
  t.offset = static_cast<int64_t>(o["data_offset_sectors"].toDouble());
  t.sectors = static_cast<int64_t>(o["array_size_sectors"].toDouble());
  t.layout = o["layout"].isString() ? o["layout"].toString().toStdString() : "-";
  for (const auto& v : o["order"].toArray()) t.order.push_back(v.toString().toStdString());
  if (o["missing"].isObject()) t.missing = o["missing"].toObject()["file"].toString().toStdString();
  return t.members > 0 && t.chunk > 0 && t.sectors > 0;
}

}  // namespace bench
