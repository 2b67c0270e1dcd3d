#pragma once

#include <QStyledItemDelegate>

// Rows of a list a finger chooses from: 50 pixels high, drawn in the list's own font and
// colours, the text centred in height. The booking list and the clinic list use it.
class TouchListDelegate : public QStyledItemDelegate
{
public:
    static constexpr int kRowHeight = 50;
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
