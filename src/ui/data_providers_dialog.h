#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

// The data provider chooser: the data link files of the shared Data Links folder, the default
// one in green, and buttons to pick, make default, add, edit and delete them.
class TfrmDataProviders : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmDataProviders(QWidget *parent = nullptr);

    // The name of the setting in section "DataProvider" that holds the default file.
    QString IniTextPosision;

    QListWidget *prelBokList = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnDefault = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // The bare file names of the Data Links folder, selecting the one named (or none).
    void FillList(const QString &select);
    // The file-name part of the default setting.
    QString DefaultName() const;
    QString SelectedName() const;
    // The entry confirmed with OK.
    QString ChosenName() const { return m_chosen; }

    void OKClick();
    void AddClick();
    void EditClick();
    void DefaultClick();
    void DeleteClick();

protected:
    void changeEvent(QEvent *event) override;

private:
    bool requireSelection();

    QString m_chosen;
};

// Shows the chooser modally for the setting named; returns the chosen file name, or the
// file-name part of the data link file in use when it is cancelled.
QString ChooseDataProvider(const QString &settingName);

// Makes the connection set-up ask through this chooser.
void InstallDataProviderChooser();
