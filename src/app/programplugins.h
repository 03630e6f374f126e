#pragma once
#include <QObject>
#include <QString>

// The program's own plugins: shared libraries in the "plugins" folder beside
// the executable, each loaded the first time it is asked for and kept for
// the rest of the run (on any thread). They hold what start-up does without (the page
// engine, the connection-data database), so that those libraries load only
// when first used.
namespace ProgramPlugins {

// The plugin's root object as interface I, or nullptr with *error saying why
// (missing file, not loadable, wrong kind of plugin).
template <class I>
I *get(const char *name, QString *error = nullptr);

// The plugin's root object, or nullptr with *error.
QObject *instance(const char *name, QString *error = nullptr);

// Where the plugin called name is looked for.
QString filePath(const char *name);

// Settles where the plugin called name is looked for, without loading it,
// on the calling (main) thread: a worker thread that loads it later need not
// ask the application for its folder.
void locate(const char *name);

template <class I>
I *get(const char *name, QString *error)
{
    QObject *root = instance(name, error);
    if (!root)
        return nullptr;
    I *wanted = qobject_cast<I *>(root);
    if (!wanted && error)
        *error = filePath(name) + QStringLiteral(": not the expected plugin");
    return wanted;
}

} // namespace ProgramPlugins
