/*
 * Returns the text shown when the updates log cannot be written.
 */
#include "updatetexts.h"

#include "texts.h"

namespace UpdateTexts {

QString msg_lognotwritten()
{
    return Texts::get("updatemodule.msg_lognotwritten", "The updates log could not be written.");
}

} // namespace UpdateTexts
