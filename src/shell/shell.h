#pragma once
#include <QObject>
#include <QString>
#include <memory>

class App;

// The program's wiring of windows, on top of every other library: the
// start-up's window steps (the start splash and its hand-over), the
// application menu commands that open windows, and the links between
// windows that lower libraries declare as signals or small interfaces.
class Shell : public QObject
{
    Q_OBJECT
public:
    // Sets app's start-up and close steps and binds the application's
    // window commands (they end with this object).
    explicit Shell(App &app, QObject *parent = nullptr);
    ~Shell() override;

    // The program's entry: starts Qt, creates the application object and the
    // shell, runs the start-up, the event loop and the close event.
    static int run(int argc, char *argv[]);

    // ---- application menu handlers that open windows (each returns false) ----
    bool _FileNoveokno_Action();
    bool _FileOtvorClanok_Action();
    bool _AppleAbout_Action();
    bool _EditujNastavenia_Action();
    bool _SuborZoznamClankov_Action();
    bool _updateversion_Action();

    // Start-up loaders of what the article field and article storage own:
    // the quick-preview template, the code view's syntax definition and the
    // custom paragraph formats. Problems are shown to the user.
    void nacitajsyntaxhighlight();
    void citajspeciformatovania();

    // Removes the final previews kept under resources/preview/data; hidden
    // and read-only items stay, and so does the folder itself.
    static void deleteFinalPreviews();

private:
    // Connects the windows that call windows of a higher layer.
    void wireWindows();
    class ListRows;
    std::unique_ptr<ListRows> m_rows;
    class Editors;
    std::unique_ptr<Editors> m_editors;

private:
    App &m_app;
};
