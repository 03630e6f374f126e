#include "syntaxhighlighteditfield.h"

#include "styleddocument.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

// ------------------------------------------------------------ HighlighterThread

HighlighterThread::HighlighterThread(QObject *parent)
    : QThread(parent)
{
    qRegisterMetaType<ColourRuns>("ColourRuns");
    qRegisterMetaType<ColourScan>("ColourScan");
}

HighlighterThread::~HighlighterThread()
{
    stop();
}

void HighlighterThread::request(quint64 gen, const QString &text, std::shared_ptr<const HighlightDefinition> def,
                                std::optional<ColourEdit> edit, HighlightDefinition::Utf16 utf16)
{
    {
        QMutexLocker guard(&m_lock);
        m_gen = gen;
        m_text = text;
        m_def = std::move(def);
        m_edit = std::move(edit);
        m_utf16 = utf16;
        m_pending = true;
        m_current.store(gen);
    }
    if (!isRunning())
        start(QThread::LowPriority);
    m_wake.wakeAll();
}

void HighlighterThread::cancel()
{
    QMutexLocker guard(&m_lock);
    m_pending = false;
    m_edit.reset();
    m_current.fetch_add(1);
}

void HighlighterThread::stop()
{
    {
        QMutexLocker guard(&m_lock);
        m_quit = true;
        m_pending = false;
        m_current.fetch_add(1);
    }
    m_wake.wakeAll();
    wait();
}

void HighlighterThread::run()
{
    for (;;) {
        quint64 gen;
        QString text;
        std::shared_ptr<const HighlightDefinition> def;
        std::optional<ColourEdit> edit;
        HighlightDefinition::Utf16 utf16;
        {
            QMutexLocker guard(&m_lock);
            while (!m_quit && !m_pending)
                m_wake.wait(&m_lock);
            if (m_quit)
                return;
            m_pending = false;
            gen = m_gen;
            text = std::move(m_text);
            m_text.clear();
            def = std::move(m_def);
            edit = std::move(m_edit);
            m_edit.reset();
            utf16 = m_utf16;
        }
        if (!def)
            continue;
        const auto cancelled = [this, gen] { return m_current.load() != gen; };
        QElapsedTimer clock;
        clock.start();
        if (edit) {
            ColourScan part;
            int from = 0, to = 0;
            const bool done = def->rescan(text, edit->before, edit->from, edit->to, part, from, to, cancelled, utf16);
            edit.reset();
            if (!done || m_current.load() != gen)
                continue;
            emit passDone(gen, part, from, to, int(clock.elapsed()));
            // the field takes the result over and goes on editing it in place:
            // none of it stays shared here (that would copy it at the next key)
            part = ColourScan();
            // a scan that met the old one again gives what a whole pass does
            // with every expression that looks no further than a few lines;
            // one that does is put right by the whole pass (the field takes it
            // only where it differs)
            clock.start();
        }
        // the whole pass reads a text of its own: the field edits its text in
        // place at the next key, which would copy it while this one is shared
        if (!text.isDetached())
            text = QString(text.constData(), text.size());
        ColourScan whole;
        if (!def->scan(text, whole, cancelled, utf16) || m_current.load() != gen)
            continue;
        emit passDone(gen, whole, -1, -1, int(clock.elapsed()));
    }
}

// --------------------------------------------------------------- ColourOverlay

namespace {

// Which set of runs a block shows.
struct AppliedRuns final : QTextBlockUserData {
    quint64 gen = 0;
};

} // namespace

void ColourOverlay::setRuns(ColourRuns runs)
{
    m_runs = std::move(runs);
    ++m_runsGen;
}

void ColourOverlay::updateRuns(ColourRuns runs, int from, int to)
{
    m_runs = std::move(runs);
    if (from >= to || !document())
        return;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() < to; b = b.next())
        if (auto *mark = static_cast<AppliedRuns *>(b.userData()))
            mark->gen = 0;
}

void ColourOverlay::shift(int position, int removed, int added)
{
    if (m_runs.isEmpty() || (removed == 0 && added == 0))
        return;
    const int end = position + removed;
    const int delta = added - removed;
    // The runs before the edit stay; those after it only move (a key typed in
    // a long text moves many runs: they are moved in place, never copied).
    const auto first = std::partition_point(m_runs.begin(), m_runs.end(), [position](const ColourRun &r) {
        return r.start < position && r.start + r.length <= position;
    });
    const auto after = std::partition_point(first, m_runs.end(), [end](const ColourRun &r) { return r.start < end; });
    auto out = first;
    for (auto in = first; in != after; ++in) {
        ColourRun r = *in;
        if (removed > 0 && r.start < end && r.start + r.length > position) {
            // a run that reaches into the replaced text keeps only its part before it
            if (r.start >= position)
                continue;
            r.length = position - r.start;
        } else if (r.start >= position) {
            r.start += delta;
        } else if (removed == 0 && r.start + r.length > position) {
            // text typed inside a run most likely takes its colour
            r.length += added;
        }
        *out++ = r;
    }
    if (delta != 0) {
        ColourRun *r = m_runs.data() + (after - m_runs.begin());
        for (ColourRun *const e = m_runs.data() + m_runs.size(); r != e; ++r)
            r->start += delta;
    }
    if (out != after)
        m_runs.erase(out, after);
}

bool ColourOverlay::isCurrent(const QTextBlock &block) const
{
    const auto *mark = static_cast<const AppliedRuns *>(block.userData());
    return mark && mark->gen == m_runsGen;
}

void ColourOverlay::attachQuietly(QTextDocument *doc)
{
    if (document() == doc)
        return;
    // Attaching asks for a pass over every block; it is taken at once, colouring
    // nothing, so the runs are applied only block by block.
    m_quiet = true;
    setDocument(doc);
    rehighlight();
    m_quiet = false;
}

void ColourOverlay::highlightBlock(const QString &text)
{
    if (m_quiet)
        return;
    auto *mark = static_cast<AppliedRuns *>(currentBlockUserData());
    if (!mark) {
        mark = new AppliedRuns;
        setCurrentBlockUserData(mark);
    }
    mark->gen = m_runsGen;
    if (m_runs.isEmpty())
        return;
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + int(text.size());
    auto it = std::upper_bound(m_runs.cbegin(), m_runs.cend(), blockStart,
                               [](int pos, const ColourRun &r) { return pos < r.start; });
    if (it != m_runs.cbegin())
        --it;
    for (; it != m_runs.cend() && it->start < blockEnd; ++it) {
        const int s = std::max(it->start, blockStart);
        const int e = std::min(it->start + it->length, blockEnd);
        if (e <= s)
            continue;
        setFormat(s - blockStart, e - s, QColor::fromRgb(it->colour));
    }
}

// ----------------------------------------------------- SyntaxHighlightEditField

SyntaxHighlightEditField::SyntaxHighlightEditField(QWidget *parent)
    : QTextEdit(parent)
{
    setUndoRedoEnabled(false);
    setAcceptDrops(true);
    m_thread = new HighlighterThread(this);
    connect(m_thread, &HighlighterThread::passDone, this, &SyntaxHighlightEditField::onPassDone, Qt::QueuedConnection);
    m_keyListener = new QTimer(this);
    m_keyListener->setSingleShot(true);
    m_keyListener->setInterval(200);
    connect(m_keyListener, &QTimer::timeout, this, &SyntaxHighlightEditField::startThreadedHighlight);
    m_applier = new QTimer(this);
    m_applier->setSingleShot(true);
    m_applier->setInterval(0);
    connect(m_applier, &QTimer::timeout, this, &SyntaxHighlightEditField::applyColours);
    // first hear of an edit here, so the runs have moved before the overlay
    // recolours the edited blocks
    connect(document(), &QTextDocument::contentsChange, this, &SyntaxHighlightEditField::onContentsChange);
    m_overlay = new ColourOverlay(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_colouring)
            applyColours();
    });
}

SyntaxHighlightEditField::~SyntaxHighlightEditField()
{
    m_keyListener->stop();
    m_thread->stop();
}

void SyntaxHighlightEditField::setSyntax(std::shared_ptr<const HighlightDefinition> def)
{
    if (!def)
        return;
    _Syntax = std::move(def);
    m_scanKnown = false;
    startThreadedHighlight();
}

void SyntaxHighlightEditField::startThreadedHighlight()
{
    if (!_Syntax)
        return;
    m_keyListener->stop();
    m_colouring = true;
    if (!m_textKnown) {
        m_text = Text();
        m_textKnown = true;
        m_noSurrogates = !HighlightDefinition::hasSurrogates(m_text);
        m_scanKnown = false;
    }
    std::optional<ColourEdit> edit;
    if (m_scanKnown && m_edited)
        edit = ColourEdit{ColourScan{m_overlay->runs(), m_stops}, m_editFrom, m_editTo};
    const bool shown = edit && m_runsExact;
    m_thread->request(++m_gen, m_text, _Syntax, std::move(edit),
                      m_noSurrogates ? HighlightDefinition::Utf16::Valid : HighlightDefinition::Utf16::Unchecked);
    if (shown) {
        // the edits were coloured as they were made and show already: the
        // quick pass confirms them, the whole pass after it puts right what
        // their scans could not see
        m_shownGen = m_gen;
        m_passMs = m_editMs;
        m_reportDone = true;
        m_applier->start();
    }
}

void SyntaxHighlightEditField::highlight()
{
    if (!_Syntax)
        return;
    m_colouring = true;
    ++m_gen;
    m_thread->cancel();
    QElapsedTimer clock;
    clock.start();
    m_text = Text();
    m_textKnown = true;
    m_noSurrogates = !HighlightDefinition::hasSurrogates(m_text);
    ColourScan scan;
    _Syntax->scan(m_text, scan, {},
                  m_noSurrogates ? HighlightDefinition::Utf16::Valid : HighlightDefinition::Utf16::Unchecked);
    m_stops = scan.stops;
    m_scanKnown = true;
    m_runsExact = true;
    m_edited = false;
    m_editMs = 0;
    m_applier->stop();
    m_reportDone = false;
    m_overlay->setRuns(scan.runs);
    m_overlay->attachQuietly(document());
    {
        const QSignalBlocker quiet(document());
        m_overlay->rehighlight();
    }
    emit HighlightingDone(int(clock.elapsed()));
}

void SyntaxHighlightEditField::stopHighlighting()
{
    m_keyListener->stop();
    m_applier->stop();
    m_reportDone = false;
    m_thread->cancel();
    ++m_gen;
    m_colouring = false;
    m_textKnown = false;
    m_scanKnown = false;
    m_runsExact = false;
    m_stops.clear();
    m_overlay->setRuns({});
    if (!m_overlay->document())
        return;
    // Only the blocks that show colours lose them, each run of neighbours in one
    // edit block: detaching the overlay would make every block of a long text lay
    // out again. The overlay stays, colouring nothing.
    const QSignalBlocker quiet(document());
    QTextCursor batch(document());
    bool open = false;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (!b.layout()->formats().isEmpty()) {
            if (!open)
                batch.beginEditBlock();
            open = true;
            m_overlay->rehighlightBlock(b);
        } else if (open) {
            batch.endEditBlock();
            open = false;
        }
    }
    if (open)
        batch.endEditBlock();
}

void SyntaxHighlightEditField::resetKeyListener()
{
    if (_Syntax && m_colouring)
        m_keyListener->start();
}

void SyntaxHighlightEditField::onPassDone(quint64 gen, const ColourScan &scan, int changedFrom, int changedTo, int ms)
{
    if (gen != m_gen || !m_colouring)
        return;
    // the whole pass that follows an edit's quick one, where it found the same
    if (changedFrom < 0 && m_quickGen == gen && m_scanKnown && scan.runs == m_overlay->runs() && scan.stops == m_stops)
        return;
    if (changedFrom >= 0)
        m_quickGen = gen;
    m_stops = scan.stops;
    m_scanKnown = true;
    m_runsExact = true;
    m_edited = false;
    m_editMs = 0;
    // the quick pass after edits that show their colours already
    if (changedFrom >= 0 && gen == m_shownGen && changedFrom == changedTo)
        return;
    if (changedFrom < 0 || m_overlay->document() != document())
        m_overlay->setRuns(scan.runs);
    else
        m_overlay->updateRuns(scan.runs, changedFrom, changedTo);
    m_overlay->attachQuietly(document());
    m_passMs = ms;
    m_reportDone = true;
    applyColours();
}

// Every change of a block's colours makes the document lay out again, and on a
// shown field that costs more the more text and colours change at once: all
// blocks of a long text at once hold the window up for seconds. So a shown
// field colours only the blocks in view, a slice of them per turn of the event
// loop; the others take the current colours when they come into view
// (scrolling, resizing), and an edited block is coloured as it changes. A
// hidden field is not laid out, so there all blocks are coloured at once.
void SyntaxHighlightEditField::applyColours()
{
    m_applier->stop();
    if (!m_overlay->document())
        return;
    // showing colours is no edit of the text: nobody hears of it
    const QSignalBlocker quiet(document());
    if (!isVisible()) {
        m_overlay->rehighlight();
    } else {
        // the blocks from the one at the top of the view to the first below it
        const QAbstractTextDocumentLayout *layout = document()->documentLayout();
        const qreal top = verticalScrollBar()->value();
        const qreal bottom = top + viewport()->height();
        // Found by walking from the one found last time (a hit test is not to be
        // trusted while the document is still being laid out in the background).
        layout->hitTest(QPointF(0, bottom), Qt::FuzzyHit); // lays the text out as far as the view
        QTextBlock block = document()->findBlockByNumber(m_viewHint);
        if (!block.isValid())
            block = document()->begin();
        while (block.previous().isValid() && layout->blockBoundingRect(block).top() > top)
            block = block.previous();
        while (block.next().isValid() && layout->blockBoundingRect(block).bottom() < top)
            block = block.next();
        m_viewHint = block.blockNumber();
        const auto inView = [&](const QTextBlock &b) {
            return b.isValid() && layout->blockBoundingRect(b).top() <= bottom;
        };
        // the layout hears of the slice's blocks at once, at the end of the edit block
        QTextCursor batch(document());
        batch.beginEditBlock();
        int chars = 0;
        for (; inView(block); block = block.next()) {
            if (m_overlay->isCurrent(block))
                continue;
            if (chars >= ApplySliceChars)
                break;
            m_overlay->rehighlightBlock(block);
            chars += block.length();
        }
        batch.endEditBlock();
        if (inView(block)) {
            m_applier->start(); // the rest of the view on the next turn
            return;
        }
    }
    if (m_reportDone) {
        m_reportDone = false;
        emit HighlightingDone(m_passMs);
    }
}

void SyntaxHighlightEditField::resizeEvent(QResizeEvent *e)
{
    QTextEdit::resizeEvent(e);
    if (m_colouring)
        applyColours();
}

void SyntaxHighlightEditField::showEvent(QShowEvent *e)
{
    QTextEdit::showEvent(e);
    if (m_colouring)
        applyColours();
}

void SyntaxHighlightEditField::onContentsChange(int position, int removed, int added)
{
    if (!m_colouring || m_settingText) {
        m_textKnown = false;
        m_scanKnown = false;
        m_runsExact = false;
        if (!m_colouring)
            return;
    }
    // an edit makes the pass in progress stale; the next one starts after a pause
    m_thread->cancel();
    ++m_gen;
    m_overlay->shift(position, removed, added);
    // the text along with it
    if (m_textKnown) {
        if (position < 0 || removed < 0 || added < 0 || position + removed > m_text.size()) {
            m_textKnown = false;
        } else {
            QTextCursor put(document());
            put.setPosition(position);
            put.setPosition(std::min(position + added, document()->characterCount() - 1), QTextCursor::KeepAnchor);
            QString t = put.selectedText();
            for (QChar &c : t)
                if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
                    c = u'\r';
            m_text.replace(position, removed, t);
            m_noSurrogates = m_noSurrogates && !HighlightDefinition::hasSurrogates(t);
            m_textKnown = m_text.size() == document()->characterCount() - 1;
        }
        if (!m_textKnown)
            m_text.clear();
    }
    if (!m_textKnown)
        m_scanKnown = false;
    if (m_scanKnown) {
        // the positions of the last pass: those in the replaced text go, later ones move
        const int end = position + removed;
        const int delta = added - removed;
        const auto gone = std::lower_bound(m_stops.begin(), m_stops.end(), position);
        const auto kept = std::lower_bound(gone, m_stops.end(), end);
        if (delta != 0) {
            int *p = m_stops.data() + (kept - m_stops.begin());
            for (int *const e = m_stops.data() + m_stops.size(); p != e; ++p)
                *p += delta;
        }
        if (gone != kept)
            m_stops.erase(gone, kept);
        // and the characters the edits have put in
        const auto moved = [&](int p, bool isEnd) {
            if (p < position || (p == position && !isEnd))
                return p;
            if (p >= end)
                return p + delta;
            return position + added;
        };
        if (m_edited) {
            m_editFrom = std::min(moved(m_editFrom, false), position);
            m_editTo = std::max(moved(m_editTo, true), position + added);
        } else {
            m_editFrom = position;
            m_editTo = position + added;
            m_edited = true;
        }
        // The edit takes its colours at once, so that it is laid out and
        // painted once: the overlay colours the edited blocks right after this.
        const int from = m_runsExact ? position : m_editFrom;
        const int to = m_runsExact ? position + added : m_editTo;
        m_runsExact = recolourEdit(from, to);
        if (m_runsExact) {
            const QTextBlock first = document()->findBlock(position);
            const QTextBlock last = document()->findBlock(position + added);
            if (m_changedFrom < first.position() || m_changedTo > last.position() + last.length())
                m_applier->start(); // other blocks changed colour too
        }
    } else {
        m_runsExact = false;
    }
    m_keyListener->start();
}

bool SyntaxHighlightEditField::recolourEdit(int from, int to)
{
    QElapsedTimer clock;
    clock.start();
    ColourScan scan{m_overlay->takeRuns(), std::move(m_stops)};
    // The scan looks in every 64 tokens; one that runs on (a comment opened
    // far from its end) is left to the thread.
    int looks = 0;
    const auto tooLong = [&looks] { return ++looks > EditScanLooks; };
    int changedFrom = 0, changedTo = 0;
    const bool done = _Syntax->rescanInPlace(m_text, scan, from, to, changedFrom, changedTo, tooLong,
                                             m_noSurrogates ? HighlightDefinition::Utf16::Valid
                                                            : HighlightDefinition::Utf16::Unchecked);
    m_stops = std::move(scan.stops);
    m_overlay->updateRuns(std::move(scan.runs), done ? changedFrom : 0, done ? changedTo : 0);
    m_changedFrom = changedFrom;
    m_changedTo = changedTo;
    m_editMs += int(clock.elapsed());
    return done;
}

QString SyntaxHighlightEditField::Text() const
{
    return StyledDocument::plainText(document());
}

void SyntaxHighlightEditField::setText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(u'\r', u'\n');
    // the document would start a line at each of these (its frame bounds)
    t.remove(QChar(0xFDD0));
    t.remove(QChar(0xFDD1));
    m_settingText = true;
    setPlainText(t);
    m_settingText = false;
    // The text as the passes see it is the one given, with the line ends the
    // document makes of it: it need not be read back from the document.
    for (QChar &c : t)
        if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\r';
    m_text = std::move(t);
    m_textKnown = m_text.size() == document()->characterCount() - 1;
    m_noSurrogates = !HighlightDefinition::hasSurrogates(m_text);
    if (!m_textKnown)
        m_text.clear();
}

void SyntaxHighlightEditField::insertFromMimeData(const QMimeData *source)
{
    // pasted and dropped text comes in as plain text in the current style
    if (source && source->hasText()) {
        QString t = source->text();
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        for (QChar &c : t)
            if (c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = u'\n';
        t.remove(QChar(0xFDD0));
        t.remove(QChar(0xFDD1));
        textCursor().insertText(t);
    }
}

void SyntaxHighlightEditField::keyPressEvent(QKeyEvent *e)
{
    // a line break inside a paragraph has no place in the article text
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text());
        QTextEdit::keyPressEvent(&plain);
        return;
    }
    QTextEdit::keyPressEvent(e);
}
