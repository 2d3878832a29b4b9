// Thins out the writes of a fast-moving editor: a value is written at once when more than
// 100 ms passed since the last attempt, otherwise the newest value waits for one 100 ms timer.
// An immediate write drops a value still waiting, so an older value never lands after a newer.
#pragma once

#include <GenApi/GenApi.h>

#include <QObject>
#include <QVariant>
#include <functional>

class CTimeNodeWriter : public QObject {
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock; tests inject their own.
    using Clock = std::function<qint64()>;

    explicit CTimeNodeWriter(QObject* parent = nullptr);
    CTimeNodeWriter(GenApi::INode* node, QObject* parent);

    void SetNode(GenApi::INode* node) { m_pNode = node; }
    void SetClock(Clock clock);
    bool WriteToNode(QVariant value, QString& errorText);
    bool HasPendingValue() const { return m_TimerId != 0; }

signals:
    void SigWriteFailed(const GenApi::INode* node, QString text);
    void SigWriteSucceed(const GenApi::INode* node);

protected:
    virtual bool _DoWriteToNode(QVariant value, QString& errorText);
    void timerEvent(QTimerEvent* event) override;
    GenApi::INode* GetNode() const { return m_pNode; }

private:
    void __Write(const QVariant& value, QString& errorText, bool* result);
    void __StopTimer();

    Clock m_Clock;
    qint64 m_LastWrite = 0;
    int m_WriteInterval = 100;
    QVariant m_PendingValue;
    int m_TimerId = 0;
    GenApi::INode* m_pNode = nullptr;
};

class CInt64TimeNodeWriter : public CTimeNodeWriter {
    Q_OBJECT
public:
    using CTimeNodeWriter::CTimeNodeWriter;

protected:
    bool _DoWriteToNode(QVariant value, QString& errorText) override;
};
