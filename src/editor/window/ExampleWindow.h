#pragma once
#include "articlerowssource.h"
#include "articlesource.h"
#include "picturelisthost.h"
#include "progressmonitor.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class BevelButton;
class FormLabel;
class FormRect;
class HtmlViewer;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QRadioButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class ZipItem;
class PictureList;
class sah_editfield;

// What editor windows tell the windows around them (the shell connects it).
class EditorEvents : public QObject
{
    Q_OBJECT
signals:
    // A save gave the article folder `from` its cleaned name: it is now `to`.
    void articleFolderMoved(const QString &from, const QString &to);
};

// The article editor window: one per open article. It holds the article
// record (all web languages) and shows one language at a time in its form.
class ExampleWindow : public QMainWindow,
                      public ArticleRecord,
                      public ArticleSource,
                      public ProgressMonitor,
                      public PictureListHost
{
    Q_OBJECT
public:
    ExampleWindow();
    ~ExampleWindow() override;

    // --- localized texts of the window ---
    static QString nastavenia_clanku();
    static QString nazov_clanku();
    static QString rubrika();
    static QString podrubrika();
    static QString klucoveslova();
    static QString rychly_nahlad_clanku();
    static QString datum_aktivacie();
    static QString datum_deaktivacie();
    static QString aktualnydatumcas();
    static QString text_clanku();
    static QString jazyk_clanku();
    static QString kod_text_radio_c1();
    static QString kod_text_radio_c2();
    static QString u_text_c();
    static QString popup_zarovnania();
    static QString cxm_pridaj_obrazok();
    static QString zarovnanieobrazkov();
    static QString cxm_pridajodkaznaclanok();
    static QString import_RTF();
    static QString ulozako_RTF();
    static QString obrazky_k_clanku();
    static QString prilohy_k_clanku();
    static QString uvodny_obrazok();
    static QString pic_nahlad();
    static QString predprilohouulozit();

    // --- window state beside the article ---
    bool startujem = false;
    bool poprvomnahrati = false;
    bool datumDeaktivacieshow = false;
    int cislomojhookna = 0;
    int spltt_pamataj = 0, spltt_pridavok_ef = 0, spltt_pridavok_hv = 0, spltt_spodok_hv = 0, spltt_separator = 0;
    bool spltt_stopper = false;

    // How far a new window steps from an editor window standing where it would open.
    static constexpr int cascadeStep = 22;

    // Caps of the undo history.
    static constexpr int undoMaxEntries = 100;
    static constexpr qint64 undoMaxBytes = 64ll * 1024 * 1024;

    // --- controls (also reached by objectName) ---
    FormRect *Rectangle3 = nullptr, *Rectangle5 = nullptr, *Rectangle1 = nullptr, *Rectangle2 = nullptr,
             *Rectangle10 = nullptr, *Rectangle11 = nullptr, *Rectangle12 = nullptr, *Rectangle13 = nullptr,
             *Placard1 = nullptr, *Placard2 = nullptr;
    QWidget *PagePanel1 = nullptr, *pp_picfiles = nullptr;
    QLabel *Canvas1 = nullptr, *Canvas2 = nullptr, *Canvas4 = nullptr, *Canvas6 = nullptr;
    FormLabel *files_icon_canvas = nullptr;
    QLabel *st_tc_text_clanku = nullptr, *st_tc_jazyk_clanku = nullptr, *xystf = nullptr,
           *st_oc_obrazky_k_clanku = nullptr, *st_oc_uvodny_obr = nullptr, *attachtotalsize = nullptr,
           *st_rnc_rychly_nahlad_clanku = nullptr, *st_nc_nastavenia_clanku = nullptr, *st_nc_nazov_clanku = nullptr,
           *st_nc_rubrika = nullptr, *st_nc_podrubrika = nullptr, *StaticText12 = nullptr, *StaticText16 = nullptr,
           *StaticText17 = nullptr, *StaticText18 = nullptr, *StaticText19 = nullptr, *st_nc_keywords = nullptr;
    FormLabel *st_nc_datum_aktivacie = nullptr, *st_nc_datum_deaktivacie = nullptr;
    QComboBox *st_tc_jazyk_clanku_popup = nullptr;
    BevelButton *BevelButton1 = nullptr, *BevelButton2 = nullptr, *BevelButton3 = nullptr, *BevelButton4 = nullptr,
                *BevelButton12 = nullptr, *BevelButton10 = nullptr, *BevelButton5 = nullptr, *BevelButton6 = nullptr,
                *BevelButton8 = nullptr, *BevelButton9 = nullptr, *BevelButton11 = nullptr, *BevelButton7 = nullptr;
    QRadioButton *RadioButtonKodText[2] = {nullptr, nullptr};
    sah_editfield *EditField2 = nullptr;
    QTimer *Timer1 = nullptr;
    PictureList *ListBox1 = nullptr;
    QTreeWidget *lstArchive = nullptr;
    QLabel *ImageWell1 = nullptr;
    QProgressBar *prgProgress = nullptr;
    QLineEdit *set_nazov = nullptr, *set_rubrika = nullptr, *set_podrubrika = nullptr, *set_t_den = nullptr,
              *set_t_mesiac = nullptr, *set_t_rok = nullptr, *set_t_hod = nullptr, *set_t_min = nullptr,
              *set_t_sec = nullptr, *ef_keywords = nullptr;
    QToolButton *PopupArrow1 = nullptr;
    QMenu *ContextualMenu1 = nullptr;
    QWidget *Separator1 = nullptr;
    // The quick-preview pane; its web view comes with the first preview.
    QWidget *HTMLViewer1 = nullptr;
    // The pane's web view, made when first asked for.
    HtmlViewer *previewView();

    // The size of the form (the window's content below its menu bar).
    QSize formSize() const;
    // Sets the form's size / the window's top left corner on the screen.
    void setFormSize(const QSize &s);

    // Text mode: member 0 of RadioButtonKodText on; code mode: member 1 on.
    bool textMode() const;
    bool codeMode() const;

    // Whether the shown language index addresses the per-language arrays.
    bool languageShown() const;

    // Encloses the selection of EditField2 between open and close, in one edit.
    void vlozTagy(const QString &open, const QString &close);
    // "#RRGGBB" with two upper-case hexadecimal digits per component.
    static QString colourText(const QColor &c);
    // Reads a stored "year-month-day hour:minute:second" into the six fields.
    void showDate(const QString &stored);
    // The six fields joined in the stored form, as they stand.
    QString rowDate() const;
    // Adds pair to App::rubriky when it is new (see ulozartinfo).
    static void learnColumn(const QString &pair);

    // --- window events ---
    void Event_Open();
    void Event_EnableMenuItems();
    void Event_Resized();
    void Event_Moved();
    // true keeps the window open
    bool Event_CancelClose(bool appQuitting);
    bool Event_MouseDown(int x, int y);
    void Event_MouseDrag(int x, int y);
    void Event_MouseMove(int x, int y);
    void Event_MouseEnter();
    void Event_MouseExit();
    // Dropped picture files (absolute paths); returns how many rows were added.
    int Event_DropObject(const QStringList &files);
    void HTMLViewer1_Error(int errorNumber, const QString &errorMessage);
    void HTMLViewer1_Close();
    // Whether a point lies in the band between the text and the preview blocks.
    bool inSplitterBand(int x, int y) const;

    // --- control handlers ---
    void st_tc_jazyk_clanku_popup_Change();
    void RadioButtonKodText_Action(int index);
    void EditField2_TextChange();
    void EditField2_SelChange();
    void EditField2_MouseMove(int x, int y);
    // The hover label for the field text t with the pointer on offset p.
    static QString picLabelAt(const QString &t, int p);
    bool EditField2_KeyDown();
    void Timer1_Action();
    void BevelButton1_Action();
    void BevelButton2_Action();
    void BevelButton3_Action();
    void BevelButton4_Action();
    void BevelButton12_Open();
    void BevelButton12_Action();
    void BevelButton10_Action();
    void settingsField_KeyDown();
    void settingsField_LostFocus();
    void datumField_LostFocus(QLineEdit *field);
    void datumField_TextChange();
    void PopupArrow1_MouseDown();
    void ContextualMenu1_Action(const QString &item);
    void ef_keywords_LostFocus();
    void st_nc_datum_aktivacie_MouseDown();
    void st_nc_datum_deaktivacie_MouseDown();
    void datum_ContextualMenuAction(const QString &itemName);

    // --- menu handlers ---
    bool _FontBold_Action();
    bool _FontItalic_Action();
    bool _fontFarba_Action();
    bool _fontLinka_Action();
    bool _FormatujBezformatovania_Action();
    bool _EditUndo_Action();
    bool _SuborUlozClanok_Action();
    bool _SuborUlozClanokako_Action();
    bool _ViewRychlyNahlad_Action();
    bool _NahladVyslednyNahlad_Action();

    void urobLinku();

    // --- what the storage functions read of the window ---
    ArticleRecord &record() override { return *this; }
    QString articleHtml() const override;
    QStringList pictureSources() const override;
    int windowNumber() const override { return cislomojhookna; }
    void storageProgress(int done, int total) override;
    void setPictureSources(const QStringList &sources) override;

    // --- pictures list and intro picture ---
    int rowCount() const override;
    QString rowFile(int r) const override;
    void setRowFile(int r, const QString &path) override;
    void addPictureRow(const QString &path, bool bold);
    void removePictureRow(int r);
    void relabelPictures();
    // newNumber[n - 1]: the new number of picture n, 0 when it was removed
    void renumberPictures(const QList<int> &newNumber);
    static QString renumberTags(const QString &text, const QList<int> &newNumber);
    static QString bigPictureName(const QString &fileName);
    static QStringList pictureExtensions();
    static bool isPictureFile(const QString &path);
    static QString pictureDialogFilter();
    void ListBox1_Open();
    void BevelButton5_Action();
    void BevelButton6_Action();
    bool ListBox1_KeyDown();
    void ListBox1_DropObject(int from, int to);
    void ListBox1_Change();
    bool ListBox1_CellClick(int row, int column);
    void BevelButton8_Action();
    void ImageWell1_DropObject(const QStringList &files);
    void BevelButton9_Action();

    // --- the text field's contextual menu ---
    // The menu for a right-click (submenus filled as they open); not shown.
    QMenu *EditField2_ConstructContextualMenu();
    bool EditField2_ContextualMenuAction(QAction *item);
    // Text mode: where in the article HTML an insertion for the caret's
    // selection end e goes (the word after the selection is sought there).
    int htmlInsertionOffset(int e, bool articleLink);
    static QList<ArticleRowsSource::Row> articleRows();
    static QString articleLinkPlaceholder(int onlineNumber);
    static QString rtfFileName(const QString &title);
    void importRtf();
    void saveRtf();

    // --- attachments page ---
    void addAttachmentRow(QTreeWidgetItem *parent, const std::shared_ptr<ZipItem> &entry);
    void addLooseRow(const QString &path);
    static std::shared_ptr<ZipItem> attachmentEntry(const QTreeWidgetItem *row);
    // The archive folder that receives added files: the selected folder row's
    // entry, the folder of a selected archive file row, else the root.
    std::shared_ptr<ZipItem> receivingFolder() const;
    void lstArchive_ExpandRow(QTreeWidgetItem *row);
    void BevelButton11_Action();
    void lstArchive_DropObject(const QStringList &paths);
    void BevelButton7_Action();
    void files_icon_canvas_MouseDown();
    bool attachmentsPageShown() const { return m_attachmentsPage; }
    // Deletes a loose attachment and moves the later ones one number down.
    bool removeLooseAttachment(const QString &path, QString *error);
    // Where a loose attachment is after the one before it was removed.
    static QString renamedLooseAttachment(const QString &path);

    // --- storage and preview methods (ExampleWindow_storage.cpp) ---
    void otvoritclanok(const QString &folder);
    bool oknoulozclanok(bool saveAs);
    void rychlynahlad();
    void ukazobrazky() override;
    void makeupic(const QString &file);
    void ulozartinfo(bool refresh);
    void ulozartinfo();
    // Stores every field of the form into the record, whatever has the focus.
    void storeForm();
    // Whether the title, column or subcolumn field holds something other
    // than the article holds for the language shown.
    bool settingsFieldsChanged() const;
    void daj_keywords();
    void zmenene();
    void aktualnydatum();
    void update(double fraction) override;
    void refreshList();
    void pridavamsubory();
    // After an archive change that did not go (error: why; added and notAdded:
    // the files of an addition that went in and those that did not): the bar
    // stops, a file changed on disk is read anew and listed as it now is, and
    // the user is told.
    void archiveChangeRefused(const std::exception &error, const QStringList &added = {},
                              const QStringList &notAdded = {});

    // True while the form is being loaded from the record: change handlers store and mark nothing.
    bool loading() const { return m_loading > 0; }

    // The quick-preview page of this window.
    QString quickPreviewPage() const;
    // Writes the final preview of the article and opens it.
    void ulozpreview();

    // The clock of the current-date filler (tests install a fixed one).
    static std::function<QDateTime()> &clock();

    // The signals of all editor windows.
    static EditorEvents &events();

    // Run when the last open window closes outside a quit (brings up the
    // articles list); set by the shell, which knows that window.
    static std::function<void()> &lastWindowHook();

    // Replaces the field's text in one edit: only the part that differs changes.
    void replaceFieldText(const QString &t);

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    struct Placed {
        QWidget *w = nullptr;
        QWidget *container = nullptr; // nullptr: the window
        int page = -1;                // page of the container (a page panel), -1 for none
        QRect rect;                   // in window coordinates
        bool l = true, t = true, r = false, b = false;
        bool hidden = false; // hidden by the program
    };
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void AddMenuHandlers();
    void bindControls();
    template <class W>
    W *place(W *w, const char *name, QWidget *container, int page, QRect r, const char *anchors);
    // Moves or resizes a control; the controls anchored inside it follow.
    void setControlGeometry(QWidget *w, const QRect &r);
    void showPage(QWidget *panel, int page);
    void refreshPageVisibility();
    void followFormSize();
    void bindAttachments();
    bool attachmentsDropFilter(QEvent *event);
    int menuBarHeight() const;
    void pushSnapshot(const QString &html);
    // Sizes the per-language arrays to the site's languages, fills the
    // language popup and shows the selected language. intoSelected: the form
    // is stored into the selected language first (else into language 0).
    void fillLanguages(bool intoSelected);
    void loadBody(const QString &html);
    // Sets the window title (without the modified mark) and shows the mark.
    void showTitle(const QString &title);
    // Shows " *" after the title exactly while p_zmenene is set.
    void showModifiedMark();

    HtmlViewer *m_previewView = nullptr;
    QList<Placed *> m_placed;
    QHash<QWidget *, Placed *> m_byWidget;
    QHash<QWidget *, int> m_pageOf; // page panel -> shown page
    int m_loading = 0;
    bool m_dragging = false;
    bool m_closing = false;
    bool m_layoutReady = false;
    bool m_editedSinceSnapshot = false;
    bool m_attachmentsPage = false;
    QString m_lastSnapshotSource;
    QString m_plainTitle; // the window title without the modified mark
    QSize m_lastFormSize;
    QPoint m_place; // where the window was placed when it opened

    friend class EditorWindowAccess;
};
