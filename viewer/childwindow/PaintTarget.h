// An image window's back buffer. The drawing thread composes into it; the window's paintEvent
// copies it to the screen. Qt 5 has no way to paint a widget's native window from another thread.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <mutex>

class CPaintTarget {
public:
    explicit CPaintTarget(QWidget* widget = nullptr) : m_widget(widget) {}

    // GUI thread: the buffer follows the widget's size. An empty size keeps the old buffer.
    void Resize(const QSize& size);
    // The buffer under its lock, for as long as the guard lives.
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_lock); }
    QImage& Buffer() { return m_buffer; }  // only with the lock held
    // Any thread: asks the widget to show the buffer (a queued update, never a new redraw command).
    void RequestPresent();
    // GUI thread, inside paintEvent.
    void PresentTo(QWidget* widget);

private:
    std::mutex m_lock;
    QImage m_buffer;
    QPointer<QWidget> m_widget;
};
