#pragma once
#include "articlehtml.h"
#include "syntaxhighlighteditfield.h"

// The article text field: the body as styled text, its conversions to and
// from the article HTML, and the formatting commands.
class sah_editfield : public SyntaxHighlightEditField, public FieldRanges
{
    Q_OBJECT
public:
    explicit sah_editfield(QWidget *parent = nullptr);

    QString clanok_kod;         // the article HTML
    QString relativelinkadresa; // address of the next link command
    QStringList vc_aa1, vc_aa2; // link table: texts, addresses
    std::shared_ptr<const HighlightDefinition> mojasyntaxdefinicia;

    // Styled text -> article HTML in clanok_kod. With show the field turns
    // into the code view of that HTML (link table emptied, colouring started).
    void styled2html(bool show);
    void styled2html_codemaker(bool show);
    int styled2html_taglen(int p, int q);
    // clanok_kod -> styled text.
    void html2styled();

    // Formatting commands on the selection.
    void urobBezFormatu();
    void urobBold();
    void urobItalic();
    void urobFarbu();
    void vlozlinku();
    // Gives the block holding the selection start an alignment (0..3) and,
    // with a non-blank name, a custom paragraph format.
    void urobParagraph(int alignment, const QString &name);

    // The alignment code and custom format of one line (block) of the styled text.
    int paragraphAlignment(int line) const;
    QString paragraphFormat(int line) const;

private:
    void codemaker(const QString &plainText, bool show, bool firstLeft);
    void mergeOnSelection(const QTextCharFormat &f);
    void refreshStyleClassView();
};
