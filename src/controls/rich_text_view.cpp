/*
 * Provides a read-only QTextEdit that loads RTF or plain text into its document through readRtf
 * and readRichTextValue, writes it back with writeRtf and prints it with its own margins.
 * DbRichTextView binds that view to one field of a DataRowSource. It reloads the field whenever
 * the source opens, scrolls, closes or is destroyed, and whenever the source or field changes.
 */
#include "controls/rich_text_view.h"

#include "database/data_row_source.h"
#include "richtext/rtf_reader.h"
#include "richtext/rtf_writer.h"

#include <QApplication>
#include <QPalette>
#include <QVariant>

RichTextView::RichTextView(QWidget *parent)
    : QTextEdit(parent)
{
    // Read-only, no focus, no text interaction, no context menu and no undo, so the view only
    // displays.
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setContextMenuPolicy(Qt::NoContextMenu);
    setUndoRedoEnabled(false);
    viewport()->setCursor(Qt::ArrowCursor);
}

void RichTextView::setRtf(QByteArrayView rtf)
{
    readRtf(*document(), rtf);
}

void RichTextView::setRichTextValue(const QVariant &value)
{
    readRichTextValue(*document(), value);
}

QByteArray RichTextView::rtf() const
{
    return writeRtf(*document());
}

QColor RichTextView::backgroundColor() const
{
    return palette().color(QPalette::Base);
}

void RichTextView::setBackgroundColor(const QColor &color)
{
    // The Base role is the text area's background. An invalid colour restores the application
    // palette's Base for this widget.
    QPalette colours = palette();
    colours.setColor(QPalette::Base,
                     color.isValid() ? color : QApplication::palette(this).color(QPalette::Base));
    setPalette(colours);
}

void RichTextView::printDocument(QPrinter &printer, const QString &jobTitle) const
{
    printRichText(*document(), printer, jobTitle, m_printMargins);
}

DbRichTextView::DbRichTextView(QWidget *parent)
    : RichTextView(parent)
{}

void DbRichTextView::setDataSource(DataRowSource *source)
{
    if (m_source == source)
        return;
    // This drops every connection from the old source to this view, so its signals stop refreshing
    // it.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &DataRowSource::afterOpen, this, &DbRichTextView::refresh);
        connect(m_source, &DataRowSource::afterScroll, this, &DbRichTextView::refresh);
        connect(m_source, &DataRowSource::afterClose, this, &DbRichTextView::refresh);
        connect(m_source, &QObject::destroyed, this, &DbRichTextView::refresh);
    }
    // Refreshing at once makes the view match the new source, or show nothing without one.
    refresh();
}

void DbRichTextView::setDataField(const QString &fieldName)
{
    m_field = fieldName;
    refresh();
}

void DbRichTextView::refresh()
{
    // A missing or inactive source or an empty field name passes a null QVariant, which
    // readRichTextValue turns into an empty document.
    const bool bound = m_source && m_source->isActive() && !m_field.isEmpty();
    setRichTextValue(bound ? m_source->currentFieldValue(m_field) : QVariant());
}
