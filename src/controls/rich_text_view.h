#pragma once

#include "database/data_row_source.h"
#include "richtext/rich_text_printing.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QTextEdit>

class QPrinter;
class QVariant;

// A read-only rich text on the kiosk's screen. It never takes the keyboard focus, so taps on
// it leave the focus where it was (the entry display), and offers no selection or menu.
class RichTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit RichTextView(QWidget *parent = nullptr);

    // RTF as stored by the administration program; other text is shown as plain text.
    void setRtf(QByteArrayView rtf);
    void setRichTextValue(const QVariant &value);
    QByteArray rtf() const;

    QColor backgroundColor() const;
    // An invalid colour gives back the look's own background.
    void setBackgroundColor(const QColor &color);

    PrintMargins printMargins() const { return m_printMargins; }
    void setPrintMargins(const PrintMargins &margins) { m_printMargins = margins; }
    // Prints the whole text as one job with the view's print margins (see printRichText).
    void printDocument(QPrinter &printer, const QString &jobTitle) const;

private:
    PrintMargins m_printMargins;
};

// Shows the rich text of one field of the current row of a dataset, and follows the dataset:
// a new row or a reopened dataset shows its text, a closed one shows nothing.
class DbRichTextView : public RichTextView
{
    Q_OBJECT
public:
    explicit DbRichTextView(QWidget *parent = nullptr);

    DataRowSource *dataSource() const { return m_source; }
    void setDataSource(DataRowSource *source);
    QString dataField() const { return m_field; }
    void setDataField(const QString &fieldName);

    // Shows the field of the current row again.
    void refresh();

private:
    QPointer<DataRowSource> m_source;
    QString m_field;
};
