#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// A dataset positioned on a current row, as data-bound controls see it. The suite's query
// component is one; a control bound to it refreshes on these signals.
class DataRowSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isActive() const = 0;
    // The value of a field of the current row (field names without regard to case);
    // an invalid QVariant when the dataset is closed, empty or has no such field.
    virtual QVariant currentFieldValue(const QString &fieldName) const = 0;

signals:
    void afterOpen();
    void afterClose();
    void afterScroll(); // the current row changed
};
