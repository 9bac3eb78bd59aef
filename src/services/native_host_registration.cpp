#include "services/native_host_registration.h"

namespace native_host_registration {

std::expected<void, std::string> ensure_registered() { return {}; }

}  // namespace native_host_registration
