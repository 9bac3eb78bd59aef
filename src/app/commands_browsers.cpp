#include "app/commands.h"

namespace commands {

Result get_connected_browsers() { return Json::array(); }
Result remove_browser(const std::string&) { return nullptr; }
Result get_native_host_diagnostics() {
  return std::unexpected(std::string("Native host diagnostics are not available"));
}

}  // namespace commands
