#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

// Our data link editor, where the platform has none behind a data link file's "open" action:
// provider, server or file, database, user and password, written back as a UTF-16 data link
// file. Properties it does not show are kept.
class DataLinkEditor : public QDialog
{
    Q_OBJECT
public:
    explicit DataLinkEditor(const QString &fileName, QWidget *parent = nullptr);

    QString fileName() const { return m_fileName; }

    // Writes the file; false (after the error box) when it cannot be written.
    bool save();
    // Opens a connection with what the fields say and tells how it went.
    void testConnection();

    QComboBox *provider = nullptr;
    QLineEdit *dataSource = nullptr;
    QLineEdit *initialCatalog = nullptr;
    QLineEdit *userId = nullptr;
    QLineEdit *password = nullptr;

signals:
    void saved(const QString &fileName);

private:
    QString initString() const;

    QString m_fileName;
    QString m_otherProperties;
};

// The data link file's "open" action: the editor, not waited for.
DataLinkEditor *OpenDataLinkEditor(const QString &fileName, QWidget *parent);
