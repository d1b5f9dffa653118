/*
 * Turns a Names_Device match into an EFCreateError saying nothing was written; any other name
 * passes without effect.
 */
#include "foundation/devrefuse.h"

#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/storage.h"

namespace rq {

void Refuse_Device_Name(const std::string& name) {
  if (Names_Device(name))
    throw EFCreateError(Format("Cannot create file %s: it names a device, not a file; a disk is written from the disk "
                               "page only. Nothing was written.",
                               name));
}

}  // namespace rq
