/*
 * Pins down when a command line counts as a start by the browser as native messaging host. The
 * table pairs argument lists with the expected answer, and a single test runs them through the
 * check. Either the program's file name or an extension origin among the arguments is enough.
 */
#include "common/nm_host_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  // The whole argument vector, program path first; it may be empty.
  std::vector<std::string> args;
  bool host;
};

// 19 bytes of scheme, 32 of identifier and the closing slash make 52.
const std::string kOrigin52 = "chrome-extension://" + std::string(32, 'a') + "/";

// File names are compared without regard to ASCII case and with an optional .exe; trailing slashes
// and dots are skipped, while ".." yields no name. An origin needs the exact lower-case scheme, a
// final slash and more than 40 bytes: 19 + 21 + 1 = 41 passes, 19 + 20 + 1 = 40 does not. It also
// counts in first position.
std::vector<Case> cases() {
  return {
      {"empty list", {}, false},
      {"plain desktop start", {"/usr/bin/tornvale"}, false},
      {"host name", {"/opt/x/com.tornvale.desktop"}, true},
      {"host name mixed case", {"/opt/x/Com.Tornvale.DESKTOP"}, true},
      {"host name with .exe", {"C:/x/com.tornvale.desktop.exe"}, true},
      {"host name with .EXE", {"com.tornvale.desktop.EXE"}, true},
      {"host name with digit", {"/x/com.tornvale.desktop2"}, false},
      {"host name with other extension", {"/x/com.tornvale.desktop.bin"}, false},
      {"prefix name exactly", {"/x/tornvale-native-messaging-host"}, true},
      {"prefix name with more", {"/x/Tornvale-Native-Messaging-Host-v2"}, true},
      {"prefix name cut short", {"/x/tornvale-native-messaging-hos"}, false},
      {"trailing separators and dots", {"/x/com.tornvale.desktop/./"}, true},
      {"path ending in ..", {"/x/com.tornvale.desktop/.."}, false},
      {"path ending in .. with origin", {"/x/..", kOrigin52}, true},
      {"root path", {"/"}, false},
      {"invalid UTF-8 name", {"/x/com.tornvale.desktop\xff"}, false},
      {"non-ASCII capital stays", {"/x/com.tornvale.desktÖp"}, false},
      {"extension origin argument", {"tornvale", kOrigin52}, true},
      {"41-byte launch argument", {"tornvale", "chrome-extension://" + std::string(21, 'z') + "/"}, true},
      {"40-byte launch argument", {"tornvale", "chrome-extension://" + std::string(20, 'z') + "/"}, false},
      {"no trailing slash", {"tornvale", "chrome-extension://" + std::string(32, 'a')}, false},
      {"prefix in other case", {"tornvale", "Chrome-Extension://" + std::string(32, 'a') + "/"}, false},
      {"launch argument as program path", {kOrigin52}, true},
      {"switch is not inferred", {"tornvale", "--native-messaging-host"}, false},
  };
}

TEST(NmHostArgs, RunModeRules) {
  for (const auto& c : cases()) {
    EXPECT_EQ(nm_host_args::should_infer_native_messaging_host(c.args), c.host) << c.name;
  }
}

}  // namespace
