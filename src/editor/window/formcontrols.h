#pragma once
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

// The plain control kinds of the editor form that Qt has no exact widget for.

// A filled rectangle with an optional one-pixel border: the frames and header
// bars of the form's blocks, and the placards behind button pairs.
class FormRect : public QWidget
{
    Q_OBJECT
public:
    FormRect(const QColor &fill, const QColor &border, QWidget *parent);
    QColor fill, border;

protected:
    void paintEvent(QPaintEvent *) override;
};

// A label that reports presses (the date labels, the page switch icon) and
// optionally offers a contextual menu built by its owner.
class FormLabel : public QLabel
{
    Q_OBJECT
public:
    explicit FormLabel(QWidget *parent);

signals:
    void pressed(QPoint pos);
    void contextMenuWanted(QPoint globalPos);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
};

// A bevel button; with rows it is a pop-up menu button whose MenuValue is
// the index of the row chosen last (-1 when the menu was dismissed).
class BevelButton : public QToolButton
{
    Q_OBJECT
public:
    explicit BevelButton(QWidget *parent);

    void DeleteAllRows();
    void AddRow(const QString &text);
    int rowCount() const;
    QString List(int row) const;
    int MenuValue = -1;
    // Chooses row (as a click on it would): sets MenuValue and runs Action.
    void chooseRow(int row);
    QMenu *rowMenu() const { return m_menu; }

signals:
    // A click, or a row chosen from the menu.
    void Action();

private:
    QMenu *m_menu = nullptr;
};

#include <QTreeWidget>

// The pictures list: rows move by dragging within the list, and a row
// dragged out carries its picture tag as text and its file.
class PictureList : public QTreeWidget
{
    Q_OBJECT
public:
    explicit PictureList(QWidget *parent);
    // Moves row from to the place before row to (to may be the row count).
    void moveRow(int from, int to);

signals:
    void rowMoved(int from, int to);
    void deleteKey();
    void filesDropped(const QStringList &paths);

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
};
