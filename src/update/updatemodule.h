#pragma once

namespace updatemodule {

// Starts an update check; userinvoked means the user asked for it.
void update_1getsend(bool userinvoked);

} // namespace updatemodule
