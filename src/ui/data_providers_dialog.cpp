/*
 * Shows the .udl files of the data links folder in a fixed-size dialog and lets the user choose
 * one, mark one as the default, or create, edit and delete them. The default is kept as a setting
 * in section DataProvider under the name held in IniTextPosision, and the list's delegate compares
 * each entry with it to paint that entry green. The list is refilled whenever the dialog becomes
 * active, so files changed from an editor window show up when focus returns. ChooseDataProvider
 * runs the dialog modally and can attach an idle closer when unattended.
 * InstallDataProviderChooser registers ChooseDataProvider with the connection set-up.
 */
#include "ui/data_providers_dialog.h"

#include "core/messages.h"
#include "core/registry.h"
#include "core/translation.h"
#include "database/connection_setup.h"
#include "ui/data_link_editor.h"
#include "ui/form_translation.h"
#include "ui/idle_dialog_closer.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <memory>

namespace {

const QString kSection = QStringLiteral("DataProvider");
// Row height in pixels, applied through the delegate's size hint; with uniform item sizes the list
// takes one row's hint for all rows.
constexpr int kItemHeight = 17;

// Silver behind the selected entry, white behind the others; the default entry in green.
class DataProviderDelegate : public QStyledItemDelegate
{
public:
    explicit DataProviderDelegate(TfrmDataProviders *dialog)
        : QStyledItemDelegate(dialog)
        , m_dialog(dialog)
    {}

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // Selection is shown in fixed silver rather than the palette's highlight colour.
        painter->fillRect(option.rect, selected ? QColor(192, 192, 192) : QColor(Qt::white));
        const QString name = index.data().toString();
        // DefaultName reads the setting each time a row is painted, so a new default shows after a
        // repaint without refilling the list.
        const bool isDefault = name.compare(m_dialog->DefaultName(), Qt::CaseInsensitive) == 0;
        QFont font = option.font;
        if (isDefault)
            font.setBold(false);
        painter->setFont(font);
        // The default entry is green whether selected or not; other entries use the palette's text
        // colour, or its highlighted-text colour when selected.
        painter->setPen(isDefault ? QColor(0, 128, 0)
                                  : option.palette.color(selected ? QPalette::HighlightedText
                                                                  : QPalette::Text));
        // Text is inset 2 pixels from the left and top of the row and drawn on one line.
        const QRect text = option.rect.adjusted(2, 2, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, name);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Width comes from the base delegate; height is always kItemHeight.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight);
    }

private:
    TfrmDataProviders *m_dialog;
};

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // With auto-default off, a focused button does not take over Enter, so Enter stays with btnOK,
    // the one default button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmDataProviders::TfrmDataProviders(QWidget *parent)
    : QDialog(parent)
    , IniTextPosision(QStringLiteral("DefaultDataProvider"))
{
    setObjectName(QStringLiteral("frmDataProviders"));
    setWindowTitle(QStringLiteral("DataProviders"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    auto *group = new QGroupBox(QStringLiteral("DataProviders"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    btnAdd = button(QStringLiteral("Lägg till..."), "btnAdd", group);
    btnEdit = button(QStringLiteral("Redigera..."), "btnEdit", group);
    btnDefault = button(QStringLiteral("Välj som standard"), "btnDefault", group);
    btnDelete = button(QStringLiteral("Radera"), "btnDelete", group);
    auto *label = new QLabel(QStringLiteral("Befintliga DataProviders"), group);
    label->setObjectName(QStringLiteral("Label1"));
    prelBokList = new QListWidget(group);
    prelBokList->setObjectName(QStringLiteral("ListBox1"));
    prelBokList->setUniformItemSizes(true);
    QFont listFont(QStringLiteral("Tahoma"));
    listFont.setPixelSize(13);
    prelBokList->setFont(listFont);
    prelBokList->setItemDelegate(new DataProviderDelegate(this));

    auto *grid = new QGridLayout;
    grid->addWidget(btnAdd, 0, 0);
    grid->addWidget(btnEdit, 0, 1);
    grid->addWidget(btnDefault, 1, 0);
    grid->addWidget(btnDelete, 1, 1);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(grid);
    groupLayout->addWidget(label);
    groupLayout->addWidget(prelBokList, 1);

    btnOK = button(QStringLiteral("OK"), "btnOK", this);
    btnOK->setDefault(true);
    btnCancel = button(QStringLiteral("Avbryt"), "btnCancel", this);
    auto *bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(btnOK);
    bar->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(group, 1);
    layout->addLayout(bar);
    // The dialog cannot be resized; the layout arranges the widgets within 209 by 250 pixels.
    setFixedSize(209, 250);

    connect(btnOK, &QPushButton::clicked, this, &TfrmDataProviders::OKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmDataProviders::AddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmDataProviders::EditClick);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmDataProviders::DefaultClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmDataProviders::DeleteClick);
    connect(prelBokList, &QListWidget::itemDoubleClicked, this, &TfrmDataProviders::EditClick);

    TranslateForm(this);
}

void TfrmDataProviders::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Each activation refills the list and selects the default entry, so a selection made before
    // the dialog lost focus is replaced.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        FillList(DefaultName());
}

QString TfrmDataProviders::DefaultName() const
{
    const QString setting = ReadSetting(kSection, IniTextPosision);
    // kRegistryMissing marks an absent setting and gives no default. Otherwise only the file-name
    // part is kept, so a stored full path can match a bare list entry.
    return setting == kRegistryMissing ? QString() : ExtractFileName(setting);
}

QString TfrmDataProviders::SelectedName() const
{
    const QListWidgetItem *item = prelBokList->currentItem();
    // The current item counts only while it is also selected, so a current but deselected row
    // gives an empty name.
    return item && item->isSelected() ? item->text() : QString();
}

void TfrmDataProviders::FillList(const QString &select)
{
    prelBokList->clear();
    const QDir folder(DataLinksPath());
    const QStringList names = folder.entryList(
            {QStringLiteral("*.udl")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    prelBokList->addItems(names);
    // The current row is cleared first, so nothing stays selected when select is empty or matches
    // no entry.
    prelBokList->setCurrentRow(-1);
    for (int row = 0; row < prelBokList->count(); ++row) {
        // Matching ignores case, and the first matching row wins.
        if (!select.isEmpty()
            && prelBokList->item(row)->text().compare(select, Qt::CaseInsensitive) == 0) {
            prelBokList->setCurrentRow(row);
            break;
        }
    }
}

bool TfrmDataProviders::requireSelection()
{
    if (!SelectedName().isEmpty())
        return true;
    // Every action that needs a selection stops here with an info box, and focus goes back to the
    // list.
    ShowInfo(QStringLiteral("Välj en DataProvider först!"));
    prelBokList->setFocus();
    return false;
}

void TfrmDataProviders::OKClick()
{
    if (!requireSelection())
        return;
    // The suite's connection string is emptied only on OK; Cancel leaves it as it was.
    SetSuiteConnectionString(QString());
    m_chosen = SelectedName();
    accept();
}

void TfrmDataProviders::DefaultClick()
{
    if (!requireSelection())
        return;
    WriteSetting(kSection, IniTextPosision, SelectedName());
    // Only a repaint: the delegate reads the new default while painting, so the list keeps its
    // selection and need not be refilled.
    prelBokList->viewport()->update();
}

void TfrmDataProviders::AddClick()
{
    bool confirmed = false;
    const QString name = QInputDialog::getText(this,
                                               Translate(QStringLiteral("Ny DataProvider")),
                                               Translate(QStringLiteral("DataProviderns namn:")),
                                               QLineEdit::Normal,
                                               QString(),
                                               &confirmed)
                                 .trimmed();
    // The name is trimmed first; Cancel or a blank name does nothing.
    if (!confirmed || name.isEmpty())
        return;
    // A name is a file in the folder, never a path elsewhere.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.startsWith(QLatin1Char('.'))) {
        ShowInfo(QStringLiteral("Ogiltigt namn på DataProvider!"));
        return;
    }
    // mkpath creates the folder and any missing parents, and does nothing when they already exist.
    QDir().mkpath(DataLinksPath());
    const QString fileName = name + QStringLiteral(".udl");
    // An existing file of that name is opened, never emptied.
    QFile file(DataLinksPath() + fileName);
    // An existing file is left as it is. If creation fails, the editor still opens on the path.
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    OpenDataLinkEditor(DataLinksPath() + fileName, this);
    // The editor does not block, so the list is refilled at once with the new file selected,
    // before anything has been saved in it.
    FillList(fileName);
}

void TfrmDataProviders::EditClick()
{
    if (!requireSelection())
        return;
    // Opens without waiting; changes show once this dialog is activated again.
    OpenDataLinkEditor(DataLinksPath() + SelectedName(), this);
}

void TfrmDataProviders::DeleteClick()
{
    if (!requireSelection())
        return;
    const QString name = SelectedName();
    // Any answer other than mrYes leaves the file in place.
    if (AskYesNoPlain(Translate(QStringLiteral("Radera DataProvider-filen")) + QLatin1Char(' ')
                      + name)
        != mrYes)
        return;
    QFile::remove(DataLinksPath() + name);
    // Refilled from the folder, so the list shows what is actually there, with nothing selected.
    FillList(QString());
}

QString ChooseDataProvider(const QString &settingName)
{
    // Starts as the file-name part of the data link file in use, which is what a cancelled dialog
    // returns.
    QString result = ExtractFileName(DataProviderFile());
    TfrmDataProviders dialog;
    // Set before FillList, so DefaultName reads the setting the caller asked for.
    dialog.IniTextPosision = settingName;
    dialog.FillList(dialog.DefaultName());
    std::unique_ptr<IdleDialogCloser> closer;
    // An IdleDialogCloser is attached to the dialog with BoxSeconds() only in unattended runs;
    // otherwise the pointer stays empty. It is destroyed when the function returns.
    if (IsUnattended())
        closer = std::make_unique<IdleDialogCloser>(&dialog, BoxSeconds());
    if (dialog.exec() == QDialog::Accepted)
        result = dialog.ChosenName();
    return result;
}

void InstallDataProviderChooser()
{
    SetDataProviderChooser(&ChooseDataProvider);
}
