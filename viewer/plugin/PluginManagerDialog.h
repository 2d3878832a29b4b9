// The modal dialog in which the user enables, disables and reorders the plug-ins of one
// acquisition window. Order changes go to the manager's working list at once, enable choices to
// the agencies' pending flags; OK and Apply publish both, Cancel and closing drop them.
#pragma once

#include "PluginManager.h"
#include "PluginManagerDialogUi.h"

#include <QDialog>
#include <map>

class QTableWidgetItem;

class CPluginManagerDialog : public QDialog {
    Q_OBJECT
public:
    CPluginManagerDialog(Plugin::IPluginManager* manager, QWidget* parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~CPluginManagerDialog() override;

    bool IsApplied() const { return m_bApplied; }
    void done(int result) override;

private slots:
    void __SlotIncreaseCurrentPluginPriority();
    void __SlotDecreaseCurrentPluginPriority();
    void __SlotShowPluginInformation(QTableWidgetItem* item);
    void __SlotSetPluginStatus(QTableWidgetItem* item);
    void __SlotOK();
    void __SlotCancel();
    void __SlotApply();

private:
    void FillPluginTable();
    void ConnectSignals();
    void __MoveCurrentRow(int step);
    Plugin::CPluginAgency* __FindAgency(QTableWidgetItem* item);

    Plugin::IPluginManager* m_pManager;
    bool m_bApplied = false;
    std::map<QTableWidgetItem*, Plugin::CPluginAgency> m_agencies;
    Ui_PluginManagerDialog m_ui;
};
