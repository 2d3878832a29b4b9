/*
 * Lets the user fold the tree, search a feature by name and choose the visibility level, and turns
 * each action into a signal, without knowing any tree view. The level lives in the combo box
 * alone: code and user both change it there, and its index change is what sends
 * SigVisibilityChanged. A picked search text is looked up in a copy of the feature-name map, which
 * may raise the level before the search signal goes out.
 */
#include "featurewindow/PropCtrlWnd.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <new>

#include "featurecontrols/FeatureWidget.h"
#include "featurewindow/StringSearchWidget.h"
#include "mainwindow/Diagnostics.h"

CPropCtrlWnd::CPropCtrlWnd(QWidget* parent) : QWidget(parent) {
    QString errorText;
    if (!__CreateUI(errorText)) {
        ZV_WARNING << errorText;
        FailConstruction(tr("Failed to create feature control window"));
    }
}

bool CPropCtrlWnd::__CreateUI(QString& errorText) {
    const QPixmap unfold(":/images/unfold.png");
    const QPixmap fold(":/images/fold.png");
    // Checked before any widget exists, so a missing image ends the setup with all the widget
    // pointers still null.
    if (unfold.isNull() || fold.isNull()) {
        ZV_WARNING << "Failed to load image";
        errorText = tr("Failed to create widgets");
        return false;
    }
    m_pUnfoldButton = new QToolButton(this);
    m_pUnfoldButton->setIcon(QIcon(unfold));
    m_pUnfoldButton->setToolTip(tr("Expand all nodes"));
    m_pUnfoldButton->setIconSize(unfold.size());
    m_pFoldButton = new QToolButton(this);
    m_pFoldButton->setIcon(QIcon(fold));
    m_pFoldButton->setToolTip(tr("Collapse all nodes"));
    m_pFoldButton->setIconSize(unfold.size());

    m_pSearch = new CStringSearchWidget(this);
    m_pVisibilityBox = new QComboBox(this);
    // The order of the items is the numbering of GenApi::EVisibility, Beginner 0 to Guru 2; the
    // casts between index and level rely on it.
    m_pVisibilityBox->addItem(QIcon(":/images/beginner.png"), "beginner");
    m_pVisibilityBox->addItem(QIcon(":/images/expert.png"), "expert");
    m_pVisibilityBox->addItem(QIcon(":/images/guru.png"), "guru");
    // Expert is preset before the box is connected, so no SigVisibilityChanged is sent for it.
    m_pVisibilityBox->setCurrentIndex(1);
    m_pVisibilityBox->setMinimumHeight(unfold.height());
    // A narrow pane squeezes the search field, never the level names ("be…er").
    m_pVisibilityBox->setSizePolicy(QSizePolicy::Fixed, m_pVisibilityBox->sizePolicy().verticalPolicy());
    QAbstractItemView* levels = m_pVisibilityBox->view();
    // The popup list gets room for the widest level name plus two average characters, however
    // narrow the box is.
    levels->setMinimumWidth(levels->sizeHintForColumn(0) + 2 * levels->fontMetrics().averageCharWidth());
    setMaximumHeight(50);

    if (!connect(m_pUnfoldButton, SIGNAL(clicked()), this, SIGNAL(SigTreeUnfolded())) ||
        !connect(m_pFoldButton, SIGNAL(clicked()), this, SIGNAL(SigTreeFolded()))) {
        errorText = tr("Connect failed");
        return false;
    }
    connect(m_pSearch, &CStringSearchWidget::SigStringSelected, this, &CPropCtrlWnd::__SlotProcessStringSelected);
    if (!connect(m_pVisibilityBox, SIGNAL(currentIndexChanged(int)), this, SLOT(__SlotSetVisibility(int)))) {
        errorText = tr("Connect failed");
        return false;
    }
    // Plain new would throw; the nothrow form returns null, which the check below turns into an
    // error text.
    auto* layout = new (std::nothrow) QHBoxLayout(this);
    if (layout == nullptr) {
        errorText = tr("Not enough memory");
        return false;
    }
    m_pLabel = new QLabel(tr("Visibility"), this);
    layout->addWidget(m_pUnfoldButton);
    layout->addWidget(m_pFoldButton);
    layout->addSpacing(layout->spacing());
    layout->addWidget(m_pSearch);
    layout->addSpacing(layout->spacing());
    layout->addWidget(m_pLabel);
    layout->addWidget(m_pVisibilityBox);
    return true;
}

GenApi::EVisibility CPropCtrlWnd::GetVisibility() const {
    // A box that was never created counts as no selection, -1, and ends in the Beginner fallback.
    const int index = m_pVisibilityBox == nullptr ? -1 : m_pVisibilityBox->currentIndex();
    if (index >= 0 && index <= 2) {
        return static_cast<GenApi::EVisibility>(index);
    }
    ZV_WARNING << "Unknown visibility";
    return GenApi::Beginner;
}

// Moves only the box; the signal follows from its index change through __SlotSetVisibility, so
// setting the level already shown sends nothing.
void CPropCtrlWnd::SlotSetVisibility(GenApi::EVisibility level) {
    if (level >= GenApi::Beginner && level <= GenApi::Guru) {
        m_pVisibilityBox->setCurrentIndex(level);
    } else {
        ZV_WARNING << "Unknown visibility";
        m_pVisibilityBox->setCurrentIndex(0);
    }
}

void CPropCtrlWnd::__SlotSetVisibility(int index) {
    if (index >= 0 && index <= 2) {
        emit SigVisibilityChanged(static_cast<GenApi::EVisibility>(index));
    } else {
        ZV_WARNING << "Unknown visibility of GenApi::INode";
    }
}

void CPropCtrlWnd::SlotSetMapFeatureName2Visibility(const std::map<QString, GenApi::EVisibility>& names) {
    QStringList keys;
    for (const auto& entry : names) {
        keys << entry.first;
    }
    m_pSearch->SlotSetOriginalStringList(keys);
    m_FeatureNames = names;
}

void CPropCtrlWnd::__SlotProcessStringSelected(const QString& name) {
    const auto found = m_FeatureNames.find(name);
    if (found == m_FeatureNames.end()) {
        return;
    }
    // A pick only ever raises the level here when the feature needs it: a Guru feature at Expert
    // (2 > 1) moves the box to Guru, a Beginner feature leaves it. This comes before the search
    // signal, so that the level is set when the row is looked for.
    if (found->second > GetVisibility()) {
        SlotSetVisibility(found->second);
    }
    emit SigSearchTreeNodeByFeatureName(name);
}
