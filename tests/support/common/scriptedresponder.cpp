#include "scriptedresponder.h"

namespace Dialogs {

Response ScriptedResponder::respond(const Request &request)
{
    shown.append(request);
    if (request.kind == Kind::Beep) {
        ++beeps;
        return Response();
    }
    if (request.kind == Kind::Message || request.kind == Kind::OpenInSystem)
        return Response();
    if (script.isEmpty()) {
        // A question the test did not expect: stop it here rather than let a
        // default answer carry it on to a pass.
        qFatal("ScriptedResponder: no scripted answer for the unexpected question or chooser \"%s\"",
               qPrintable(request.text));
    }
    return script.takeFirst();
}

QStringList ScriptedResponder::texts() const
{
    QStringList out;
    for (const Request &r : shown)
        if (r.kind == Kind::Message || r.kind == Kind::Question)
            out << r.text;
    return out;
}

} // namespace Dialogs
