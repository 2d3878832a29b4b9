// A line editor for dotted IPv4 addresses (four groups of up to three digits).
#pragma once

#include <QLineEdit>

class CIpv4Editor : public QLineEdit {
    Q_OBJECT
public:
    explicit CIpv4Editor(QWidget* parent = nullptr);
    quint32 Value() const { return m_value; }

public slots:
    void SlotSetValue(quint32 value);

private:
    quint32 m_value = 0;
};
