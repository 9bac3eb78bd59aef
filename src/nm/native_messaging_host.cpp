#include "nm/native_messaging_host.h"

namespace nm {

void native_messaging_host() {}

}  // namespace nm
