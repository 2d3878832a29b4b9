// Editors that only collect what the user types; the tree's delegate writes it at commit.
#pragma once

#include <QLineEdit>

#include "featurecontrols/FeatureWidget.h"

class QDoubleValidator;

// Dotted-quad line edit; reports a typed address that is not 0.0.0.0.
class CIpv4Editor : public QLineEdit {
    Q_OBJECT
public:
    explicit CIpv4Editor(QWidget* parent = nullptr);

signals:
    void SigValueChanged(quint32 address);

public slots:
    void SlotSetValue(quint32 address);

private slots:
    void __SlotTextChanged(const QString& text);

private:
    quint32 m_InitialValue = 0;
};

class CNoIncFloatEditor : public QLineEdit {
    Q_OBJECT
public:
    explicit CNoIncFloatEditor(QWidget* parent = nullptr);

signals:
    void SigValueChanged(double value);
    // Up (+1) or Down (-1): a step of 1 in the node's unit, as a spin box without a step takes.
    void SigStepBy(int steps);

public slots:
    void SlotSetValue(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void __SlotTextChanged(const QString& text);

private:
    QDoubleValidator* m_pValidator = nullptr;
};

class CIPv4NodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CIPv4NodeEditor(QWidget* parent = nullptr);
    CIpv4Editor* GetLineEdit() const { return m_pEditor; }

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotSaveGuiValue(const QString& text);

private:
    GenApi::IInteger* m_pInteger = nullptr;
    CIpv4Editor* m_pEditor = nullptr;
};

class CNoIncFloatNodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CNoIncFloatNodeEditor(QWidget* parent = nullptr);
    CNoIncFloatEditor* GetLineEdit() const { return m_pEditor; }

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotSaveGuiValue(double value);
    void __SlotStepBy(int steps);

private:
    // Within the node's range; throws what the node throws.
    double __Clamped(double value) const;

    GenApi::IFloat* m_pFloat = nullptr;
    CNoIncFloatEditor* m_pEditor = nullptr;
};

// Colours itself while the text has more bytes than the node takes; the bytes are those of the
// UTF-8 form that the node value writer sends.
class CStringNodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CStringNodeEditor(QWidget* parent = nullptr);
    QLineEdit* GetLineEdit() const { return m_pEditor; }

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotSaveGuiValue(const QString& text);

private:
    GenApi::IString* m_pString = nullptr;
    QLineEdit* m_pEditor = nullptr;
    int m_MaxLength = 0;
    QString m_SavedStyleSheet;
};
