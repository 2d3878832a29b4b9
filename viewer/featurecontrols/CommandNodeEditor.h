// Editor of a command: a button that first offers the command to its owners and executes it on
// the node only when none of them took it over.
#pragma once

#include "featurecontrols/FeatureWidget.h"

class QPushButton;

class CCommandNodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CCommandNodeEditor(QWidget* parent = nullptr);
    QPushButton* GetButton() const { return m_pButton; }

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotExeute();

private:
    GenApi::ICommand* m_pCommand = nullptr;
    QPushButton* m_pButton = nullptr;
};
