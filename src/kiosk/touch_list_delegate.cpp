/*
 * Gives every row the default width with a fixed kRowHeight and paints it by hand: a highlight or
 * base fill, the matching text colour, and the display text inset 8 pixels on each side.
 */
#include "kiosk/touch_list_delegate.h"

#include <QPainter>

QSize TouchListDelegate::sizeHint(const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}

void TouchListDelegate::paint(QPainter *painter,
                              const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette &palette = option.palette;
    // save and restore keep this row's font and pen from carrying over to later painting.
    painter->save();
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    painter->setFont(option.font);
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    painter->drawText(option.rect.adjusted(8, 0, -8, 0),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}
