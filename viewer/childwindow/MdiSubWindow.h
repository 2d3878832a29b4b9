// The MDI sub-window around one child window. Closing it only takes it out of the MDI area, so
// that the main window can show it again; it never shows a tool tip.
#pragma once

#include <QMdiSubWindow>

class CMdiSubWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit CMdiSubWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CMdiSubWindow() override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void __SetLogoIcon();
};
