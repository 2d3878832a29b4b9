// Editor of a float node with an increment: each settled grid value is written while visible.
#pragma once

#include "featurecontrols/FeatureWidget.h"

class CDoubleSpinBox;

class CFloatNodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CFloatNodeEditor(QWidget* parent = nullptr);
    void _DoCommitGuiValue() override;
    CDoubleSpinBox* GetSpinBox() const { return m_pSpinBox; }

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotSaveGuiValue(double value);

private:
    GenApi::IFloat* m_pFloat = nullptr;
    CDoubleSpinBox* m_pSpinBox = nullptr;
};
