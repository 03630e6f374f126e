#pragma once

#include "dialogs.h"

#include <QList>
#include <QStringList>

namespace Dialogs {

// A test responder: answers questions and choosers from a queue of
// responses and records every request it saw. A question or chooser with
// no scripted answer left ends the test at once (qFatal) with its text.
class ScriptedResponder final : public Responder
{
public:
    ScriptedResponder() { setResponder(this); }
    ~ScriptedResponder() override { setResponder(nullptr); }
    ScriptedResponder(const ScriptedResponder &) = delete;
    ScriptedResponder &operator=(const ScriptedResponder &) = delete;

    void push(const Response &r) { script.append(r); }
    void pushButton(int button)
    {
        Response r;
        r.button = button;
        push(r);
    }
    void pushPath(const QString &path)
    {
        Response r;
        r.path = path;
        push(r);
    }

    Response respond(const Request &request) override;

    // Texts of the message boxes and questions shown, in order.
    QStringList texts() const;
    QList<Request> shown;
    QList<Response> script;
    int beeps = 0;
};

} // namespace Dialogs
