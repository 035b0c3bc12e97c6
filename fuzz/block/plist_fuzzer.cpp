#include "brackwen-block/plist/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)brackwen::parse_plist({data, size});
  return 0;
}
