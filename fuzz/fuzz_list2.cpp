// Feeds arbitrary bytes to the binary stream form of TList2 (count, then the items) and uses
// what it loads.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/classes.h"
#include "foundation/lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rq::TMemoryStream in;
  in.Write(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  try {
    std::unique_ptr<rq::TList2> list = rq::TList2::CreateFromStream(in);
    if (list) {
      list->GetInfoItems(true, 8);
      rq::TMemoryStream out;
      list->SaveToStream(out);
      out.SetPosition(0);
      rq::TList2 again;
      again.LoadFromStream(out);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
