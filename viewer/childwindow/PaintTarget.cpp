/*
 * Keeps a mutex-guarded image that one thread fills and the GUI thread paints.
 */
#include "childwindow/PaintTarget.h"

#include <QMetaObject>
#include <QPainter>

void CPaintTarget::Resize(const QSize& size) {
    if (size.isEmpty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // A new size starts black and drops the old picture; an unchanged size keeps it.
    if (m_buffer.size() != size) {
        QImage buffer(size, QImage::Format_RGB32);
        buffer.fill(Qt::black);
        m_buffer = buffer;
    }
}

void CPaintTarget::RequestPresent() {
    if (QWidget* widget = m_widget.data()) {
        QMetaObject::invokeMethod(widget, "update", Qt::QueuedConnection);
    }
}

void CPaintTarget::PresentTo(QWidget* widget) {
    QPainter painter(widget);
    std::lock_guard<std::mutex> lock(m_lock);
    painter.drawImage(0, 0, m_buffer);
}
