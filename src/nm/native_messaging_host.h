#pragma once

namespace nm {

// The browser extension's host: reads framed requests on standard input until it ends.
void native_messaging_host();

}  // namespace nm
