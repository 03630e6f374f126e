#pragma once
#include "highlightdefinition.h"

#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <optional>

class SyntaxHighlightEditField;

// An edit since the last pass: that pass moved along with the edits, and the
// characters [from, to) they put in.
struct ColourEdit {
    ColourScan before;
    int from = 0;
    int to = 0;
};

// The field's colouring thread: computes colour runs for a copy of the text
// with the shared definition. A newer request cancels the pass in progress;
// the thread is stopped cooperatively and joined when the field goes away.
// After an edit it scans only the stretch the edit reaches and delivers that
// at once; a whole pass follows, which the field takes only when it differs.
class HighlighterThread final : public QThread
{
    Q_OBJECT
public:
    explicit HighlighterThread(QObject *parent = nullptr);
    ~HighlighterThread() override;

    // Starts a pass for generation gen (cancelling any older one); with edit,
    // the pass that follows the edit.
    // With utf16 Valid the text is known to hold no lone surrogate.
    void request(quint64 gen, const QString &text, std::shared_ptr<const HighlightDefinition> def,
                 std::optional<ColourEdit> edit = std::nullopt,
                 HighlightDefinition::Utf16 utf16 = HighlightDefinition::Utf16::Unchecked);
    // Cancels the pass in progress (no result will be delivered for it).
    void cancel();
    // Stops and joins the thread.
    void stop();

signals:
    // changedFrom < 0: a new set of colours for the whole text; otherwise only
    // the characters [changedFrom, changedTo) changed colour.
    void passDone(quint64 gen, const ColourScan &scan, int changedFrom, int changedTo, int milliseconds);

protected:
    void run() override;

private:
    QMutex m_lock;
    QWaitCondition m_wake;
    bool m_quit = false;
    bool m_pending = false;
    quint64 m_gen = 0;
    QString m_text;
    std::shared_ptr<const HighlightDefinition> m_def;
    std::optional<ColourEdit> m_edit;
    HighlightDefinition::Utf16 m_utf16 = HighlightDefinition::Utf16::Unchecked;
    std::atomic<quint64> m_current{0};
};

// Shows the colour runs of the last pass over the text without touching the
// character formats, the document's history or the HTML. Each block remembers
// which set of runs it shows, so a new set can be applied block by block.
class ColourOverlay final : public QSyntaxHighlighter
{
public:
    explicit ColourOverlay(QObject *parent)
        : QSyntaxHighlighter(parent)
    { }
    void setRuns(ColourRuns runs);
    // Hands the runs over for an edit in place (they are given back by updateRuns).
    ColourRuns takeRuns() { return std::move(m_runs); }
    // Takes runs that differ from the shown ones in [from, to) only: the
    // blocks there show them anew, the others keep what they show.
    void updateRuns(ColourRuns runs, int from, int to);
    const ColourRuns &runs() const { return m_runs; }
    // Follows an edit: runs in the replaced text go, later runs move.
    void shift(int position, int removed, int added);
    // Whether the block shows the current runs.
    bool isCurrent(const QTextBlock &block) const;
    // Attaches to the document without colouring anything yet.
    void attachQuietly(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;

private:
    ColourRuns m_runs;
    quint64 m_runsGen = 1;
    bool m_quiet = false;
};

// A styled text field that colours its own text after a syntax definition.
// The field keeps no undo history of its own.
class SyntaxHighlightEditField : public QTextEdit
{
    Q_OBJECT
public:
    explicit SyntaxHighlightEditField(QWidget *parent = nullptr);
    ~SyntaxHighlightEditField() override;

    std::shared_ptr<const HighlightDefinition> Syntax() const { return _Syntax; }
    // A null definition is ignored; any other becomes the field's definition
    // and colours the text at once.
    void setSyntax(std::shared_ptr<const HighlightDefinition> def);

    // Starts a colouring pass on the field's thread (the pass in progress is cancelled).
    void startThreadedHighlight();
    // One pass on the calling thread, applied at once.
    void highlight();
    // Stops colouring: cancels the pass, stops the timer and removes the colours
    // (used when the field leaves the code view).
    void stopHighlighting();
    bool isColouring() const { return m_colouring; }
    // A shown field colours the blocks in view, at most this many characters
    // per turn of the event loop; the applier timer takes the next slice.
    static constexpr int ApplySliceChars = 1000;
    QTimer *colourApplier() const { return m_applier; }

    // Restarts the 200 ms wait after which a pass starts.
    void resetKeyListener();
    QTimer *keyListener() const { return m_keyListener; }
    HighlighterThread *highlighter() const { return m_thread; }

    // The colour runs currently shown.
    ColourRuns colourRuns() const { return m_overlay->runs(); }

    // The field's text with CR line ends, and setting it as plain text.
    QString Text() const;
    void setText(const QString &text);

    // The custom paragraph formats, key "*" + block + "*", value "vornapformat_" + name.
    QMap<QString, QString> vc_align_styleclass;

signals:
    void HighlightingDone(int milliseconds);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void onPassDone(quint64 gen, const ColourScan &scan, int changedFrom, int changedTo, int ms);
    void onContentsChange(int position, int removed, int added);
    void applyColours();
    // Colours the stretch an edit reaches at once, on this thread, when that
    // takes no more than a short scan; false when it is left to the thread.
    bool recolourEdit(int from, int to);
    // The scans of recolourEdit look in every 64 tokens, at most this often.
    static constexpr int EditScanLooks = 16;

    std::shared_ptr<const HighlightDefinition> _Syntax;
    HighlighterThread *m_thread = nullptr;
    QTimer *m_keyListener = nullptr;
    ColourOverlay *m_overlay = nullptr;
    QTimer *m_applier = nullptr;
    quint64 m_gen = 0;
    quint64 m_quickGen = 0; // the pass whose quick result after an edit is shown
    bool m_colouring = false;
    bool m_reportDone = false; // HighlightingDone is due once the view is coloured
    int m_passMs = 0;
    int m_viewHint = 0; // the block at the top of the view when last looked
    // The text as the passes see it, kept along with each edit (taking it from
    // the document anew costs more than a key).
    QString m_text;
    bool m_textKnown = false;
    bool m_noSurrogates = false; // m_text holds none (so the passes need not look)
    bool m_settingText = false;  // setText is replacing the text (and knows it)
    // The positions the last pass searched from, moved along with the edits
    // since; known when the shown runs are a pass's over the text then.
    QList<int> m_stops;
    bool m_scanKnown = false;
    // The characters put in by the edits since that pass.
    bool m_edited = false;
    int m_editFrom = 0;
    int m_editTo = 0;
    // The runs shown are those a pass gives for the text as it is now (the
    // edits since the last pass were each coloured as they were made).
    bool m_runsExact = false;
    int m_editMs = 0;      // how long colouring the edits took
    int m_changedFrom = 0; // the characters whose colour the last edit changed
    int m_changedTo = 0;
    quint64 m_shownGen = 0; // the pass whose result was shown before it came
};
