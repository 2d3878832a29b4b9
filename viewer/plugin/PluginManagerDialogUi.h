// The manager dialog's form: the widgets and layouts it builds on the dialog, by object name.
#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

// Builds the widgets and nested layouts of the plug-in manager dialog and keeps plain pointers to
// them for the dialog's code. Call setupUi once, before any member is used, because the pointers
// have no value until then. It creates everything through the Widget and Layout helpers, then has
// retranslateUi set the texts. Qt's parent and layout ownership deletes the objects, so this class
// has no destructor.
class Ui_PluginManagerDialog {
public:
    QVBoxLayout* verticalLayout_5;
    QVBoxLayout* verticalLayout_4;
    QHBoxLayout* horizontalLayout_2;
    QVBoxLayout* verticalLayout_2;
    QLabel* m_pLabelIntroduction;
    QTableWidget* m_pTablePluginList;
    QVBoxLayout* verticalLayout;
    QPushButton* m_pBtnIncreasePriority;
    QPushButton* m_pBtnDecreasePriority;
    QVBoxLayout* verticalLayout_3;
    QTextEdit* m_pEditPluginInfo;
    QHBoxLayout* horizontalLayout;
    QSpacerItem* horizontalSpacer;
    QPushButton* m_pBtnOK;
    QPushButton* m_pBtnCancel;
    QPushButton* m_pBtnApply;

    void setupUi(QDialog* dialog)
    {
        // A name the caller has already given the dialog is kept.
        if (dialog->objectName().isEmpty()) {
            dialog->setObjectName(QStringLiteral("PluginManagerDialog"));
        }
        dialog->resize(501, 412);
        dialog->setWindowIcon(QIcon(QStringLiteral(":/images/DefaultLogo.png")));
        // The one layout built with the dialog as parent, which makes it the dialog's top-level
        // layout. The others start without a parent and gain one through addLayout.
        verticalLayout_5 = Layout<QVBoxLayout>(dialog, "verticalLayout_5");
        verticalLayout_4 = Layout<QVBoxLayout>(nullptr, "verticalLayout_4");
        verticalLayout_4->setSpacing(6);
        horizontalLayout_2 = Layout<QHBoxLayout>(nullptr, "horizontalLayout_2");
        verticalLayout_2 = Layout<QVBoxLayout>(nullptr, "verticalLayout_2");
        m_pLabelIntroduction = Widget<QLabel>(dialog, "m_pLabelIntroduction");
        verticalLayout_2->addWidget(m_pLabelIntroduction);
        m_pTablePluginList = Widget<QTableWidget>(dialog, "m_pTablePluginList");
        m_pTablePluginList->setColumnCount(1);
        m_pTablePluginList->horizontalHeader()->setVisible(false);
        m_pTablePluginList->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        m_pTablePluginList->verticalHeader()->setStretchLastSection(false);
        verticalLayout_2->addWidget(m_pTablePluginList);
        // The upper part is a row: the introduction and table on the left, the two order buttons
        // in a column on the right.
        horizontalLayout_2->addLayout(verticalLayout_2);
        verticalLayout = Layout<QVBoxLayout>(nullptr, "verticalLayout");
        m_pBtnIncreasePriority = Widget<QPushButton>(dialog, "m_pBtnIncreasePriority");
        verticalLayout->addWidget(m_pBtnIncreasePriority);
        m_pBtnDecreasePriority = Widget<QPushButton>(dialog, "m_pBtnDecreasePriority");
        verticalLayout->addWidget(m_pBtnDecreasePriority);
        horizontalLayout_2->addLayout(verticalLayout);
        // Stretch 3 here against 2 for the information part below: of 500 pixels to share, about
        // 300 go to the table row and 200 to the text, as far as minimum sizes allow.
        verticalLayout_4->addLayout(horizontalLayout_2, 3);
        verticalLayout_3 = Layout<QVBoxLayout>(nullptr, "verticalLayout_3");
        m_pEditPluginInfo = Widget<QTextEdit>(dialog, "m_pEditPluginInfo");
        m_pEditPluginInfo->setReadOnly(true);
        m_pEditPluginInfo->setFrameShape(QFrame::Panel);
        m_pEditPluginInfo->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        verticalLayout_3->addWidget(m_pEditPluginInfo);
        horizontalLayout = Layout<QHBoxLayout>(nullptr, "horizontalLayout");
        // The expanding spacer takes up the free width and so pushes OK, Cancel and Apply to the
        // right edge.
        horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
        horizontalLayout->addItem(horizontalSpacer);
        m_pBtnOK = Widget<QPushButton>(dialog, "m_pBtnOK");
        horizontalLayout->addWidget(m_pBtnOK);
        m_pBtnCancel = Widget<QPushButton>(dialog, "m_pBtnCancel");
        horizontalLayout->addWidget(m_pBtnCancel);
        m_pBtnApply = Widget<QPushButton>(dialog, "m_pBtnApply");
        // Nothing can be applied at first; the dialog enables the button on a move or a changed
        // check mark and disables it again after Apply.
        m_pBtnApply->setEnabled(false);
        horizontalLayout->addWidget(m_pBtnApply);
        verticalLayout_3->addLayout(horizontalLayout);
        verticalLayout_4->addLayout(verticalLayout_3, 2);
        verticalLayout_5->addLayout(verticalLayout_4);
        // Must come after the widgets are created, since it writes through their pointers.
        retranslateUi(dialog);
        // Connects only slots named on_<object name>_<signal>, which is why object names are set
        // before. The dialog's own slots do not follow that pattern and are connected by hand in
        // ConnectSignals.
        QMetaObject::connectSlotsByName(dialog);
    }

    // Touches texts only, so it can run again after a language change without rebuilding the form.
    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(Tr("Plugin Manager"));
        m_pLabelIntroduction->setText(Tr("Please select plugins you need and unslected plugins will be disabled:"));
        m_pBtnIncreasePriority->setText(Tr("Increase"));
        m_pBtnDecreasePriority->setText(Tr("Decrease"));
        m_pBtnOK->setText(Tr("OK"));
        m_pBtnCancel->setText(Tr("Cancel"));
        m_pBtnApply->setText(Tr("Apply"));
    }

private:
    // The context string is part of the lookup key, so changing it would lose the existing
    // translations of these texts.
    static QString Tr(const char* text) { return QCoreApplication::translate("PluginManagerDialog", text); }

    // The widget becomes a child of parent, which deletes it later.
    template <class T>
    static T* Widget(QWidget* parent, const char* name)
    {
        T* widget = new T(parent);
        widget->setObjectName(QLatin1String(name));
        return widget;
    }

    // A non-null parent installs the layout on that widget at once. A widget can have only one
    // such layout, so nested ones must pass null and be added to their outer layout; until then
    // nothing owns them.
    template <class T>
    static T* Layout(QWidget* parent, const char* name)
    {
        T* layout = parent != nullptr ? new T(parent) : new T();
        layout->setObjectName(QLatin1String(name));
        return layout;
    }
};
