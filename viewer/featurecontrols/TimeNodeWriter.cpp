/*
 * Limits how often an editor's values reach a node. WriteToNode either writes directly or parks
 * the value for timerEvent, and both paths end in __Write, which calls the subclass's
 * _DoWriteToNode, notes the time and emits the result. The waiting path needs a running event
 * loop.
 */
#include "featurecontrols/TimeNodeWriter.h"

#include <QElapsedTimer>
#include <QTimerEvent>

#include "TLClassXML/PortHint.h"
#include "featurecontrols/FeatureWidget.h"
#include "mainwindow/Diagnostics.h"

namespace {

qint64 MonotonicMilliseconds() {
    // Started on the first call and shared by all writers that use the default clock.
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

}  // namespace

CTimeNodeWriter::CTimeNodeWriter(QObject* parent) : CTimeNodeWriter(nullptr, parent) {}

CTimeNodeWriter::CTimeNodeWriter(GenApi::INode* node, QObject* parent)
    : QObject(parent), m_Clock(MonotonicMilliseconds), m_pNode(node) {
    m_LastWrite = m_Clock();
}

void CTimeNodeWriter::SetClock(Clock clock) {
    m_Clock = std::move(clock);
    // Readings of two clocks cannot be compared, so the interval starts afresh with the new one.
    m_LastWrite = m_Clock();
}

bool CTimeNodeWriter::WriteToNode(QVariant value, QString& errorText) {
    // At exactly 100 ms the value still waits; 101 ms writes at once.
    if (m_Clock() - m_LastWrite > m_WriteInterval) {
        __StopTimer();
        bool result = false;
        __Write(value, errorText, &result);
        return result;
    }
    m_PendingValue = value;
    // A running timer is kept, not restarted, so a steady stream of values still gets written
    // instead of being postponed again and again.
    if (m_TimerId == 0) {
        m_TimerId = startTimer(m_WriteInterval);
        if (m_TimerId == 0) {
            errorText = tr("Failed to start timer");
            emit SigWriteFailed(m_pNode, errorText);
            return false;
        }
    }
    // True here means only that the value is queued; its outcome arrives by signal.
    return true;
}

bool CTimeNodeWriter::_DoWriteToNode(QVariant, QString&) {
    LogInvalidVirtualCall(InitErrorLogPath(), "featurecontrols\\TimeNodeWriter", 112, "CTimeNodeWriter::_DoWriteToNode");
    return false;
}

void CTimeNodeWriter::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_TimerId) {
        ZV_WARNING << "Unexpected timer ID";
        return;
    }
    // Copied first because __StopTimer clears the pending value.
    const QVariant value = m_PendingValue;
    __StopTimer();
    QString errorText;
    bool result = false;
    __Write(value, errorText, &result);
}

void CTimeNodeWriter::__Write(const QVariant& value, QString& errorText, bool* result) {
    CPortHint::Clear();  // a hint with the success below is this write's own
    *result = _DoWriteToNode(value, errorText);
    // Set after failures too and before the signals, so a slot that writes again already sees the
    // new time.
    m_LastWrite = m_Clock();
    if (*result) {
        emit SigWriteSucceed(m_pNode);
    } else {
        emit SigWriteFailed(m_pNode, errorText);
    }
}

void CTimeNodeWriter::__StopTimer() {
    if (m_TimerId != 0) {
        killTimer(m_TimerId);
        m_TimerId = 0;
    }
    m_PendingValue = QVariant();
}

bool CInt64TimeNodeWriter::_DoWriteToNode(QVariant value, QString& errorText) {
    GenApi::INode* node = GetNode();
    if (node == nullptr) {
        errorText = tr("Null pointer of GenApi::INode");
        ZV_WARNING << errorText;
        return false;
    }
    auto* integer = dynamic_cast<GenApi::IInteger*>(node);
    if (integer == nullptr) {
        errorText = tr("Invalid type of GenApi::INode (GenApi::IInteger expected)");
        ZV_WARNING << errorText;
        return false;
    }
    bool converted = false;
    const qlonglong number = value.toLongLong(&converted);
    if (!converted) {
        errorText = tr("Invalid type(qlonglong expected)");
        ZV_WARNING << errorText;
        return false;
    }
    try {
        integer->SetValue(number, true);
        return true;
    } catch (...) {
        QString full;
        // Must run inside the handler, where the current exception still exists.
        errorText = DescribeCurrentException(&full);
        ZV_WARNING << full;
        return false;
    }
}
