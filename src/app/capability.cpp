#include "app/capability.h"

namespace app::capability {

shell::Capability resolved() { return {}; }

}  // namespace app::capability
