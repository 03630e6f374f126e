#include "updatemodule.h"

#include <QtGlobal>

namespace updatemodule {

void update_1getsend(bool userinvoked)
{
    Q_UNUSED(userinvoked);
    // The update service exchange is not part of this build yet.
}

} // namespace updatemodule
