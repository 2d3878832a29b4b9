// Editor of an integer node whose range fits 32 bits: spin box and stepped slider, written
// through a timed writer while the editor is bound and visible.
#pragma once

#include "featurecontrols/FeatureWidget.h"
#include "featurecontrols/TimeNodeWriter.h"

class CIntegerEditor;

class CIntegerNodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CIntegerNodeEditor(QWidget* parent = nullptr);
    void _DoCommitGuiValue() override;
    CIntegerEditor* GetRowEditor() const { return m_pEditor; }
    CTimeNodeWriter& GetWriter() { return m_Writer; }

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotSaveGuiValue(int value);

private:
    GenApi::IInteger* m_pInteger = nullptr;
    CIntegerEditor* m_pEditor = nullptr;
    CInt64TimeNodeWriter m_Writer;
};
