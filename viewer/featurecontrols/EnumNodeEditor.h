// Editor of an enumeration: its entries are rebuilt at every refresh; a pick is written at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "featurecontrols/FeatureWidget.h"

class CEnumComboBox;

class CEnumNodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CEnumNodeEditor(QWidget* parent = nullptr);
    void OnNodeCallback(GenApi::INode* node) override;

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotSaveGuiValue(QString text);

private:
    void __InitComboBox(GenApi::IEnumeration* enumeration);

    GenApi::IEnumeration* m_pEnumeration = nullptr;
    CEnumComboBox* m_pComboBox = nullptr;
    std::map<std::string, int64_t> m_ValueMap;
};
