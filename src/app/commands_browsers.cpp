#include "app/commands.h"

#include "services/native_host_registration.h"
#include "services/paired_browsers.h"

namespace commands {

// Each record reaches the page with its keys in the order built here.
Result get_connected_browsers() {
  Json list = Json::array();
  for (const auto& p : paired_browsers::read_pairings()) {
    list.push_back(Json{{"origin", p.origin}, {"connectedAt", p.connectedAt}});
  }
  return list;
}

Result remove_browser(const std::string& origin) {
  paired_browsers::remove_pairing(origin);
  return nullptr;
}

Result get_native_host_diagnostics() {
  auto diagnostics = native_host_registration::collect_diagnostics();
  if (!diagnostics) return std::unexpected(diagnostics.error());
  return Json(diagnostics->to_json());
}

}  // namespace commands
