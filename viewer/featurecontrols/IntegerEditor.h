// One row of a spin box and a stepped slider that follow each other.
#pragma once

#include <QWidget>

// Getters read the spin box, while range and step setters reach both widgets so their grids agree.
class CIntSpinBox;
class CStepIntegerSlider;
class QLabel;

class CIntegerEditor : public QWidget {
    Q_OBJECT
public:
    explicit CIntegerEditor(QWidget* parent = nullptr);

    int GetValue() const;
    int GetMinimum() const;
    int GetMaximum() const;
    int GetSingleStep() const;
    QString GetSuffix() const;
    void SetMinimum(int minimum);
    void SetMaximum(int maximum);
    void SetSingleStep(int step);
    void SetSuffix(const QString& suffix);
    void CommitText();
    CIntSpinBox* GetSpinBox() const { return m_pSpinBox; }
    CStepIntegerSlider* GetSlider() const { return m_pSlider; }

signals:
    // Comes from the spin box, so slider moves are reported after correction too.
    void SigValueChanged(int value);

public slots:
    void SlotSetValue(int value);

private:
    bool __CreateWidgets(QWidget* parent);
    bool __Connect();
    bool __SetLayout();

    // Both this and the slider must exist before any getter or setter runs, as none checks for
    // null.
    CIntSpinBox* m_pSpinBox = nullptr;
    CStepIntegerSlider* m_pSlider = nullptr;
    QLabel* m_pContainer = nullptr;
};
