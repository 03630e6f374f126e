#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class PictureListHost;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPainter;
class QSlider;
class QToolButton;

// The picture editor window: one picture of an article's picture list and
// its big version, each in a slot of its own (the inline slot and the big
// slot). The picture is turned by quarter turns, reduced, panned and cropped
// on the canvas, and written back into the article's "PIC" folder when the
// window closes with Save.
//
// Pending turns and size changes are kept as numbers and shown on the canvas
// (kresba); they go into the slot's picture when the slot is left or saved.
class immanwin : public QWidget
{
    Q_OBJECT

public:
    // Opens a new picture editor on row `row` of the host's picture list, as
    // a click in the list's zoom column does. `picFolder` is the article's
    // "PIC" folder (empty when the article has no folder yet); `rowFile` is
    // the absolute path of the row's picture file (empty when the row names
    // none). The host must be a QObject as well (see PictureListHost). The
    // window is shown and deletes itself when closed.
    static immanwin *openFromPictureList(PictureListHost *host, const QString &picFolder, const QString &rowFile,
                                         int row);

    // The message for a picture of an article that has no folder yet: the
    // window saves into the article's "PIC" folder.
    static QString msg_nopicfolder();

    // Builds the form; never shows the window.
    explicit immanwin(QWidget *parent = nullptr);
    ~immanwin() override;

    // ---- controls ----
    QWidget *zobrazovac = nullptr;        // the canvas
    QToolButton *bb_picpreview = nullptr; // inline slot (sticky)
    QToolButton *bb_zoom2preview = nullptr;
    QToolButton *bb_preview2zoom = nullptr;
    QToolButton *bb_piczoom = nullptr; // big slot (sticky), context menu "no image"
    QToolButton *bb_zoomdelete = nullptr;
    QToolButton *bb_move = nullptr;   // toggle
    QToolButton *bb_select = nullptr; // sticky
    QToolButton *bb_crop = nullptr;
    QToolButton *bb_rot1 = nullptr; // quarter turn counter-clockwise
    QToolButton *bb_rot2 = nullptr; // quarter turn clockwise
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLabel *StaticText3 = nullptr;
    QSlider *Slider1 = nullptr;
    QLineEdit *EditField1 = nullptr; // width
    QLineEdit *EditField2 = nullptr; // height
    QFrame *Placard1 = nullptr;
    QFrame *Separator[11] = {}; // Separator1 .. Separator10 (index 0 unused)

    // ---- state ----
    QImage mojobrazok; // the shown slot's picture without the pending change; null: none
    QImage kresba;     // mojobrazok with the pending change, as displayed (shares when none)
    int odstup_x = 0;  // pan offset of the picture's centre from the canvas centre
    int odstup_y = 0;
    QString tool_action;                // "move", "select" or empty
    int s_sirkapx = 0;                  // typed width (0 none)
    int s_vyskapx = 0;                  // typed height (0 none)
    int s_percento = 0;                 // reduction in percent (0 and 100: none)
    double s_rotacia = 0;               // pending turn in degrees, −270..270
    bool nemenithodnotuslideru = false; // a slider change does not refresh the canvas
    bool maskpic = false;               // the selection overlay is shown
    int maskbegin_x = 0;                // press state of the current drag
    int maskbegin_y = 0;
    int maskcrop_x = 0; // the selection in pixels of kresba
    int maskcrop_y = 0;
    int maskcrop_w = 0;
    int maskcrop_h = 0;
    QString obrazokpreview;     // file of the inline picture; empty: none
    QString obrazokzoom;        // file of the big picture (may not exist); empty: none
    QImage obrazokpicpreview;   // the edited inline picture; null until loaded
    QImage obrazokpiczoom;      // the edited big picture; null: none or not loaded
    bool x_zmenene = false;     // a turn or size change is pending
    bool x_ulozene = true;      // nothing needs saving
    QString obrazkymatersky;    // the article's PIC folder; empty: none
    bool x_zmazanezoom = false; // the big picture was removed with bb_zoomdelete

    // ---- operations ----
    void Event_Open();
    void nacitajobrazok(const QString &file, bool dropped);
    void zmenene();
    // Runs the effects of a repaint (enabling, size fields, slider, the
    // displayed picture) and asks the canvas to draw.
    void refreshCanvas();
    void zobrazovac_Paint(QPainter &p);

    void Slider1_ValueChanged();
    void EditField1_KeyDown(); // Return or keypad Enter in the width field
    void EditField2_KeyDown();
    void bb_rot1_Action();
    void bb_rot2_Action();

    void bb_move_Action();
    void bb_select_Action();
    void bb_crop_Action();
    void zobrazovac_MouseEnter();
    void zobrazovac_MouseExit();
    bool zobrazovac_MouseDown(int x, int y);
    void zobrazovac_MouseDrag(int x, int y);
    void zobrazovac_MouseUp(int x, int y);
    void orezat_obrazok();

    void bb_picpreview_Action();
    void bb_piczoom_Action();
    void bb_zoom2preview_Action();
    void bb_preview2zoom_Action();
    void bb_zoomdelete_Action();
    QMenu *bb_piczoom_ConstructContextualMenu(const QPoint &pos);
    void bb_piczoom_ContextualMenuAction(QAction *hitItem);

    void aplikuj_zmeny(QImage &slot, bool commitWithoutAsking);
    void typedSize(int width, int height);
    void showSlot(QAbstractButton *own, const QImage &picture, const QString &file, QAbstractButton *other,
                  QImage &otherPicture);
    // Writes the slots into the PIC folder; false (after a message) when
    // nothing or not everything could be written.
    bool uloz_vysledky();
    // The close request; true keeps the window open.
    bool Event_CancelClose();

    // The canvas point where kresba's top-left corner is drawn.
    QPoint pictureOrigin() const;
    // The picture number the next save writes under.
    int pictureNumber() const;
    // The first local file of a drop whose ending is a picture type, or "".
    static QString droppedPictureFile(const QMimeData *mime);

    // The host whose picture list opened the window (null once it is gone).
    PictureListHost *host() const;
    int openedRow() const { return m_openRow; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class ImmanCanvas;
    void buildForm();
    void layoutControls();
    void setSlotIcons();
    void setToolIcons();
    std::optional<int> numberInPicFolder(const QString &file) const;
    int rowHoldingOpenedFile() const;
    void stickyClicked(QToolButton *button, void (immanwin::*action)());

    PictureListHost *m_host = nullptr;
    QPointer<QObject> m_hostObject;
    int m_openRow = -1;
    QString m_openRowFile;
    bool m_asking = false; // a question of this window is open
    bool m_inRefresh = false;
    bool m_dragging = false; // a press on the canvas was taken
    struct CacheKey {
        qint64 picture = 0;
        double rotation = 0;
        int percent = 0, width = 0, height = 0;
        bool operator==(const CacheKey &) const = default;
    };
    std::optional<CacheKey> m_kresbaKey;
};
