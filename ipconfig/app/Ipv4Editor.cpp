/*
 * Restricts typing to four groups of digits and shows numeric addresses as dotted text.
 */
#include "Ipv4Editor.h"

#include <QHostAddress>

CIpv4Editor::CIpv4Editor(QWidget* parent) : QLineEdit(parent) { setInputMask("000.000.000.000;"); }

// Takes the number in host byte order: 0xC0A8010A shows as 192.168.1.10.
void CIpv4Editor::SlotSetValue(quint32 value) {
    m_value = value;
    setText(QHostAddress(value).toString());
}
