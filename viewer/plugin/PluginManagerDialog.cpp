/*
 * Shows the manager's published plug-ins as table rows and turns clicks into changes on the
 * manager. Each table item is the key to a copy of its agency, so the link survives when rows
 * move. Moves change the manager's working order at once, check marks set pending flags, and both
 * take effect through ApplyEnableStates on OK or Apply. Every other way of closing passes through
 * done(), which discards what is left.
 */
#include "PluginManagerDialog.h"

#include "PluginCall.h"

#include <QTableWidgetItem>

namespace {

QString Utf8(const char* text)
{
    return QString::fromUtf8(text != nullptr ? text : "");
}

// Replaces %1 ... %N in one pass, so that a plug-in's text that holds a marker stays as it is.
QString FillMarkers(const QString& pattern, const QStringList& values)
{
    QString text;
    for (int i = 0; i < pattern.size(); ++i) {
        int end = i + 1;
        // Takes at most two digits after the percent sign, enough for the 13 markers used below:
        // "%10." gives 10, and "%1%2" stops at the second percent sign and gives 1.
        while (end < pattern.size() && pattern[end].isDigit() && end - i <= 2) {
            ++end;
        }
        const int index = pattern.at(i) == QLatin1Char('%') ? pattern.midRef(i + 1, end - i - 1).toInt() : 0;
        // An index of 0 or one beyond the values is no marker: the character is copied and
        // following digits come through as ordinary text.
        if (index >= 1 && index <= values.size()) {
            text += values[index - 1];
            // The loop's own increment then lands on the first character after the marker.
            i = end - 1;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

}  // namespace

// The manager is not owned and is used without a null check, so it must be valid and outlive the
// dialog.
CPluginManagerDialog::CPluginManagerDialog(Plugin::IPluginManager* manager, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pManager(manager)
{
    m_ui.setupUi(this);
    FillPluginTable();
    ConnectSignals();
}

CPluginManagerDialog::~CPluginManagerDialog() = default;

void CPluginManagerDialog::FillPluginTable()
{
    const Plugin::PluginAgencyList agencies = m_pManager->GetAllPluginAgencies();
    QTableWidget* table = m_ui.m_pTablePluginList;
    table->horizontalHeader()->setVisible(false);
    table->verticalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setColumnCount(1);
    table->setRowCount(static_cast<int>(agencies.size()));
    for (size_t i = 0; i < agencies.size(); ++i) {
        auto* item = new QTableWidgetItem();
        // If the name cannot be fetched, the row still appears with its check box, so rows and
        // agencies stay matched.
        Plugin::CallPlugin("CPluginManagerDialog::FillPluginTable",
                           [&] { item->setText(Utf8(agencies[i].GetPlugin()->GetDisplayName())); });
        item->setCheckState(agencies[i].IsEnabled() ? Qt::Checked : Qt::Unchecked);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // The table owns the item from here on; the map only uses its address as a key.
        table->setItem(static_cast<int>(i), 0, item);
        m_agencies.emplace(item, agencies[i]);
    }
}

void CPluginManagerDialog::ConnectSignals()
{
    connect(m_ui.m_pBtnIncreasePriority, &QPushButton::clicked, this,
            &CPluginManagerDialog::__SlotIncreaseCurrentPluginPriority);
    connect(m_ui.m_pBtnDecreasePriority, &QPushButton::clicked, this,
            &CPluginManagerDialog::__SlotDecreaseCurrentPluginPriority);
    connect(m_ui.m_pBtnOK, &QPushButton::clicked, this, &CPluginManagerDialog::__SlotOK);
    connect(m_ui.m_pBtnCancel, &QPushButton::clicked, this, &CPluginManagerDialog::__SlotCancel);
    connect(m_ui.m_pBtnApply, &QPushButton::clicked, this, &CPluginManagerDialog::__SlotApply);
    // Both slots hang on itemClicked and run in the order connected: the check state is recorded
    // first, then the information is shown.
    connect(m_ui.m_pTablePluginList, &QTableWidget::itemClicked, this, &CPluginManagerDialog::__SlotSetPluginStatus);
    connect(m_ui.m_pTablePluginList, &QTableWidget::itemClicked, this,
            &CPluginManagerDialog::__SlotShowPluginInformation);
}

// The pointer stays valid while the dialog lives, as nothing is erased from the map and its nodes
// do not move. Null means the item has no agency.
Plugin::CPluginAgency* CPluginManagerDialog::__FindAgency(QTableWidgetItem* item)
{
    const auto found = m_agencies.find(item);
    return found != m_agencies.end() ? &found->second : nullptr;
}

void CPluginManagerDialog::__SlotIncreaseCurrentPluginPriority()
{
    __MoveCurrentRow(-1);
}

void CPluginManagerDialog::__SlotDecreaseCurrentPluginPriority()
{
    __MoveCurrentRow(+1);
}

void CPluginManagerDialog::__MoveCurrentRow(int step)
{
    QTableWidget* table = m_ui.m_pTablePluginList;
    const int row = table->currentRow();
    const int target = row + step;
    // With no current row, row is -1; a step of +1 would then give the valid-looking target 0, so
    // row needs its own test.
    if (row < 0 || target < 0 || target >= table->rowCount()) {
        return;
    }
    // takeItem hands the item over without deleting it. Both items must be out before they are
    // placed, since setItem deletes an item it replaces and would leave a dead key in m_agencies.
    QTableWidgetItem* moved = table->takeItem(row, 0);
    if (Plugin::CPluginAgency* agency = __FindAgency(moved)) {
        if (step < 0) {
            // False keeps the new order in the manager's working list, so frames go on with the
            // old order until OK or Apply.
            m_pManager->IncreasePriority(*agency, false);
        } else {
            m_pManager->DecreasePriority(*agency, false);
        }
    }
    table->setItem(row, 0, table->takeItem(target, 0));
    table->setItem(target, 0, moved);
    // The selection follows the moved plug-in, so repeated clicks carry it further.
    table->setCurrentItem(moved);
    m_ui.m_pBtnApply->setEnabled(true);
}

void CPluginManagerDialog::__SlotSetPluginStatus(QTableWidgetItem* item)
{
    Plugin::CPluginAgency* agency = __FindAgency(item);
    if (agency == nullptr) {
        return;
    }
    const bool checked = item->checkState() == Qt::Checked;
    // Recorded even if it equals the current state, so that checking a box back undoes an earlier
    // choice. This works on the dialog's copy of the agency, so copies must share the pending flag
    // for ApplyEnableStates to see it.
    agency->SetPendingEnabled(checked);
    if (checked != agency->IsEnabled()) {
        m_ui.m_pBtnApply->setEnabled(true);
    }
}

void CPluginManagerDialog::__SlotShowPluginInformation(QTableWidgetItem* item)
{
    // Cleared first, so a failed query leaves an empty pane and not the previous plug-in's
    // details.
    m_ui.m_pEditPluginInfo->clear();
    Plugin::CPluginAgency* agency = __FindAgency(item);
    if (agency == nullptr) {
        return;
    }
    IPlugin* plugin = agency->GetPlugin();
    Plugin::CallPlugin("CPluginManagerDialog::__SlotShowPluginInformation", [&] {
        const PLUGIN_FILE_VERSION file = plugin->GetFileVersion();
        const uint32_t spec = plugin->GetSpecVersion();
        const QString lineBreak = QStringLiteral("\r\n");
        // Values are matched to markers by position, so an added value means renumbering the
        // pattern. A specification version of 0x00010002 is shown as 1.2.
        m_ui.m_pEditPluginInfo->setText(FillMarkers(
            QObject::tr("Name: %1%2ID: %3%4File Version: %5.%6.%7.%8%9Specification Version: %10.%11%12%13"),
            {Utf8(plugin->GetDisplayName()), lineBreak, Utf8(plugin->GetPluginID()), lineBreak,
             QString::number(file.Major), QString::number(file.Minor), QString::number(file.Build),
             QString::number(file.Revision), lineBreak, QString::number(static_cast<int32_t>(spec) >> 16),
             QString::number(static_cast<int16_t>(spec & 0xFFFFu)), QStringLiteral("\r\n\r\n"),
             Utf8(plugin->GetDescription())}));
    });
}

// accept() ends in done() with Accepted, so nothing is discarded after the publish.
void CPluginManagerDialog::__SlotOK()
{
    m_pManager->ApplyEnableStates();
    m_bApplied = true;
    accept();
}

// The dialog stays open. A later Cancel drops only what was changed after this point, and
// IsApplied stays true although the dialog result is then Rejected.
void CPluginManagerDialog::__SlotApply()
{
    m_pManager->ApplyEnableStates();
    m_bApplied = true;
    m_ui.m_pBtnApply->setEnabled(false);
}

void CPluginManagerDialog::__SlotCancel()
{
    reject();
}

void CPluginManagerDialog::done(int result)
{
    // Whatever closes the dialog without OK (Cancel, Escape, the title bar) drops what was not
    // applied, so that the next Apply and the next dialog start from what frames see.
    if (result != QDialog::Accepted) {
        // Runs before the base class closes the dialog, so code reacting to the close finds the
        // manager already reset.
        m_pManager->DiscardPendingChanges();
    }
    QDialog::done(result);
}
