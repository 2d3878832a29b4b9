// Editor of a boolean node: writes the user's pick at once; refreshed when the node changes.
#pragma once

#include "featurecontrols/FeatureWidget.h"

class CBoolComboBox;

class CBoolNodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CBoolNodeEditor(QWidget* parent = nullptr);
    void OnNodeCallback(GenApi::INode* node) override;

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotSaveGuiValue(bool value);

private:
    GenApi::IBoolean* m_pBoolean = nullptr;
    CBoolComboBox* m_pComboBox = nullptr;
};
