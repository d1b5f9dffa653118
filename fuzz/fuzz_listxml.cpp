// Feeds arbitrary text to both list readers (raw text and parsed document): each must build a
// list or raise one of the program's exceptions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/errdef.h"
#include "foundation/lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    rq::TList64::CreateFromXmlText(text);
  } catch (const rq::Exception&) {
  }
  try {
    rq::TList2::CreateFromXmlText(text);
  } catch (const rq::Exception&) {
  }
  pugi::xml_document doc;
  if (doc.load_buffer(data, size)) {
    try {
      rq::TList64::CreateFromXml(doc.first_child());
    } catch (const rq::Exception&) {
    }
  }
  return 0;
}
