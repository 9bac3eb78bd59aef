#pragma once

namespace tornvale_desktop_lib {

// The desktop application: builds the window host and runs its event loop.
void run();

}  // namespace tornvale_desktop_lib

extern "C" __attribute__((visibility("default"))) void tornvale_desktop_run();
