// Feeds arbitrary bytes as a sector buffer to the ext and XFS recognisers and the file-start
// test: each must answer without reading beyond the buffer or raising.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/NewSig.h"
#include "analysis/ext.h"
#include "analysis/xfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that the sanitizer sees any read past the caller's buffer.
  std::vector<uint8_t> buf(data, data + size);
  rq::TExtSuperBlock sb(buf.data(), buf.size());
  sb.Is_Valid();
  sb.Info(786432);
  rq::Is_XFS_Superblock(buf.data(), buf.size());
  rq::XFS_Superblock_Info(buf.data(), buf.size());
  if (rq::Is_XFS_Inode(buf.data(), buf.size())) rq::XFS_Inode_Info(buf.data(), buf.size());
  rq::Is_File_Start(buf.data(), buf.size());
  if (size >= 2) rq::Unix_Mode_Str(static_cast<uint16_t>(data[0] | data[1] << 8));
  return 0;
}
