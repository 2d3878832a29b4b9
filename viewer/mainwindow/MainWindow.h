// The viewer's one main window.
#pragma once

#include <QDate>
#include <QMainWindow>
#include <QString>

class QAction;
class QMenu;
class CWaitDialog;

class CMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window on the first call; null when it cannot be allocated.
    static CMainWindow* GetInstance();
    ~CMainWindow() override;

    // Years 1980 to 3000 pass; otherwise false with the reason.
    static bool __CheckSystemTime(const QDate& today, QString& error);

public slots:
    void SlotActiveMainWindow(QString message);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void __CommonSlot();
    void __SlotSelectEnglish();
    void __SlotSelectSimplifiedChinese();
    void __SlotAbout();
    void __SlotReleaseInstance();

private:
    CMainWindow();
    bool __InitUIModule(QString& reason);
    bool __LoadTranslationMap(QString& reason);
    bool __CreateActions();
    bool __CreateMenus();
    void __LoadLogo();
    void __UpdateActions();
    void __SelectLanguage(int language);
    void __FailConstruction(const QString& reason);

    static CMainWindow* s_instance;

    QMenu* m_pSettingsMenu = nullptr;
    QMenu* m_pLanguageMenu = nullptr;
    QMenu* m_pHelpMenu = nullptr;
    QAction* m_pEnglishAct = nullptr;
    QAction* m_pSimplifiedChineseAct = nullptr;
    QAction* m_pAboutAct = nullptr;
    CWaitDialog* m_pWaitDialog = nullptr;
    bool m_placed = false;
};
