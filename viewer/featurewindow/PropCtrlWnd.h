// The control pane of the property window: unfold and fold buttons, the feature-name search and
// the visibility level.
#pragma once

#include <GenApi/GenApi.h>

#include <QWidget>
#include <map>

class QComboBox;
class QLabel;
class QToolButton;
class CStringSearchWidget;

class CPropCtrlWnd : public QWidget {
    Q_OBJECT
public:
    explicit CPropCtrlWnd(QWidget* parent = nullptr);
    GenApi::EVisibility GetVisibility() const;
    CStringSearchWidget* GetSearchWidget() const { return m_pSearch; }
    QToolButton* GetUnfoldButton() const { return m_pUnfoldButton; }
    QToolButton* GetFoldButton() const { return m_pFoldButton; }
    QComboBox* GetVisibilityBox() const { return m_pVisibilityBox; }

signals:
    void SigTreeUnfolded();
    void SigTreeFolded();
    // Sent for each valid index change of the box, whether by the user or through
    // SlotSetVisibility.
    void SigVisibilityChanged(GenApi::EVisibility level);
    // The name is a key of m_FeatureNames; a text not found there sends nothing.
    void SigSearchTreeNodeByFeatureName(const QString& name);

public slots:
    void SlotSetVisibility(GenApi::EVisibility level);
    // Replaces the search list as a whole; an empty map clears it.
    void SlotSetMapFeatureName2Visibility(const std::map<QString, GenApi::EVisibility>& names);

private slots:
    void __SlotSetVisibility(int index);
    void __SlotProcessStringSelected(const QString& name);

private:
    bool __CreateUI(QString& errorText);

    // The widgets are null until __CreateUI makes them as children of this pane, which then owns
    // them.
    QToolButton* m_pUnfoldButton = nullptr;
    QToolButton* m_pFoldButton = nullptr;
    CStringSearchWidget* m_pSearch = nullptr;
    QComboBox* m_pVisibilityBox = nullptr;
    QLabel* m_pLabel = nullptr;
    // A copy, so the pane does not depend on the lifetime of the map it was given.
    std::map<QString, GenApi::EVisibility> m_FeatureNames;
};

// Lets a QVariant hold the level.
Q_DECLARE_METATYPE(GenApi::EVisibility)
