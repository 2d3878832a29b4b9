/*
 * Shows the selected camera's IP settings, checks them while they are typed and sends them on
 * Save. SlotZvObjSelected keeps the camera's pointer and fills the form; edits rerun the checks,
 * which set the validity flags. SigUpdateUI is connected to this class's own slot, which turns the
 * kind of selection, the mode and the flags into enabled or disabled widgets, so mode and flags
 * must be set before the emit that is to show them. Save asks about risky addresses, sends the
 * settings, requests a new device list and looks the camera up again in it.
 */
#include "IPConfigWnd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

#include "DeviceManager.h"
#include "IpcLog.h"
#include "Ipv4Editor.h"
#include "MyRadioButton.h"
#include "WaringLabel.h"
#include "YesNoCancelBox.h"
#include "qtcommon/Gb2312.h"

using namespace GenICam::Client;

namespace {
constexpr int USER_NAME_MAX = 16;
constexpr int LOOPBACK_OCTET = 127;
constexpr int LAST_UNICAST_OCTET = 223;

QString GatewayOutsideSubnetText() {
    return QObject::tr("The gateway is outside the subnet of the IP address and subnet mask.");
}

QHBoxLayout* FieldRow(QWidget* editor, QWidget* warning) {
    QHBoxLayout* row = new QHBoxLayout;
    row->addWidget(editor);
    row->addWidget(warning);
    return row;
}
}  // namespace

CIPConfigWnd::CIPConfigWnd(QWidget* parent) : QWidget(parent) {
    if (!__CreateWidgets()) {
        ZV_IPC_WARN("CIPConfigWnd::__CreateWidgets error!");
        CWindowStatus::Fail(tr("Failed to create IP configuration window"));
        return;
    }
    if (!__ConnectSignalWithSlot()) {
        CWindowStatus::Fail(tr("Failed to create IP configuration window"));
        return;
    }
    // Must follow the connections: the slot that disables the camera fields and Save is reached
    // through this signal.
    emit SigUpdateUI(TREE_ITEM_SYSTEM);
}

bool CIPConfigWnd::__CreateWidgets() {
    m_refresh = new QPushButton(tr("Refresh Devices"), this);
    m_refresh->setAutoDefault(true);
    m_static = new CMyRadioButton(tr("Static IP"), this);
    m_dhcp = new CMyRadioButton(tr("DHCP"), this);
    m_lla = new CMyRadioButton(tr("LLA"), this);
    // Radio buttons of one parent exclude each other, and the checked one cannot be cleared by
    // unchecking it. Checking this hidden button clears the three visible ones when the camera's
    // mode fits none of them.
    m_none = new CMyRadioButton(QString(), this);
    m_none->setVisible(false);
    m_address = new CIpv4Editor(this);
    m_mask = new CIpv4Editor(this);
    m_gateway = new CIpv4Editor(this);
    m_name = new QLineEdit(this);
    m_name->setMaxLength(USER_NAME_MAX);
    m_addressWarning = new CWaringLabel(this);
    m_maskWarning = new CWaringLabel(this);
    m_gatewayWarning = new CWaringLabel(this);
    m_nameWarning = new CWaringLabel(this);
    m_save = new QPushButton(tr("Save"), this);
    m_save->setAutoDefault(true);

    QVBoxLayout* labels = new QVBoxLayout;
    labels->addWidget(new QLabel(tr("IP Address "), this));
    labels->addWidget(new QLabel(tr("Subnet Mask"), this));
    labels->addWidget(new QLabel(tr("Gateway"), this));
    QVBoxLayout* editors = new QVBoxLayout;
    editors->addLayout(FieldRow(m_address, m_addressWarning));
    editors->addLayout(FieldRow(m_mask, m_maskWarning));
    editors->addLayout(FieldRow(m_gateway, m_gatewayWarning));
    QHBoxLayout* fields = new QHBoxLayout;
    fields->addLayout(labels);
    fields->addLayout(editors);
    QHBoxLayout* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Device User ID"), this));
    nameRow->addLayout(FieldRow(m_name, m_nameWarning));
    QHBoxLayout* saveRow = new QHBoxLayout;
    saveRow->addWidget(new QLabel(this));
    saveRow->addWidget(m_save);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(m_refresh);
    layout->addWidget(m_static);
    layout->addLayout(fields);
    layout->addWidget(m_dhcp);
    layout->addWidget(m_lla);
    layout->addLayout(nameRow);
    layout->addLayout(saveRow);
    layout->addWidget(m_none);
    layout->addStretch();
    return true;
}

bool CIPConfigWnd::__ConnectSignalWithSlot() {
    bool ok = connect(m_refresh, &QPushButton::clicked, this, &CIPConfigWnd::__SlotClickUpdateDevList);
    // The connect call stands before "&& ok", so one failure does not keep the later connections
    // from being made.
    ok = connect(m_save, &QPushButton::clicked, this, &CIPConfigWnd::__SlotClickSaveSettings) && ok;
    for (CMyRadioButton* option : {m_static, m_dhcp, m_lla})
        ok = connect(option, &QRadioButton::clicked, this, &CIPConfigWnd::__SlotClickdRadioButton) && ok;
    // textEdited is not emitted by setText, so filling the form from the camera runs none of these
    // checks; only the user's typing does.
    ok = connect(m_name, &QLineEdit::textEdited, this, &CIPConfigWnd::__SlotUserIDTextChanged) && ok;
    ok = connect(m_address, &QLineEdit::textEdited, this, &CIPConfigWnd::__SlotIPEditTextChanged) && ok;
    ok = connect(m_mask, &QLineEdit::textEdited, this, &CIPConfigWnd::__SlotSubnetTextChanged) && ok;
    ok = connect(m_gateway, &QLineEdit::textEdited, this, &CIPConfigWnd::__SlotGateWayTextChanged) && ok;
    ok = connect(this, &CIPConfigWnd::SigUpdateUI, this, &CIPConfigWnd::__SlotUpdateUI) && ok;
    return ok;
}

// Touches the refresh button alone; the camera's fields follow SigUpdateUI.
void CIPConfigWnd::SlotUpdateUI(bool enable) { m_refresh->setEnabled(enable); }

void CIPConfigWnd::__SlotUpdateUI(TREE_ITEM_TYPE type) {
    const bool device = type == TREE_ITEM_DEVICE;
    // These are the two modes that __ShowDevice shows as Static IP; the address editors open for
    // them alone.
    const bool isStatic = m_mode == 5 || m_mode == 7;
    const bool addressOK = m_addressValid && m_maskValid && m_gatewayValid;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_static, m_dhcp, m_lla, m_name})
        widget->setEnabled(device);
    for (QWidget* editor : std::initializer_list<QWidget*>{m_address, m_mask, m_gateway})
        editor->setEnabled(device && isStatic);
    // A bad address blocks Save only in a static mode: with mode 6 and a refused mask, Save stays
    // enabled as long as the name is valid. A bad name blocks it in every mode.
    m_save->setEnabled(device && m_nameValid && (addressOK || !isStatic));
}

void CIPConfigWnd::SlotZvObjSelected(const CZvObjectBase* object) {
    // Verdicts on text typed for the previous camera must not carry over. The values shown next
    // come from the camera itself and count as valid until edited.
    m_addressValid = m_maskValid = m_gatewayValid = m_gatewayTextValid = m_nameValid = true;
    const CDevice* device = dynamic_cast<const CDevice*>(object);
    if (object == nullptr) ZV_IPC_WARN("Null pointer");
    if (device == nullptr) {
        // Without a selected camera Save has nothing to write to; dropping the pointer also keeps
        // it from outliving the object after an update.
        m_device = nullptr;
        emit SigUpdateUI(dynamic_cast<const CInterface*>(object) ? TREE_ITEM_INTERFACE : TREE_ITEM_SYSTEM);
        return;
    }
    emit SigUpdateUI(TREE_ITEM_DEVICE);
    // The signal carries a const object, but Save changes the camera through this pointer.
    m_device = const_cast<CDevice*>(device);
    __ShowDevice(device);
}

void CIPConfigWnd::__ShowDevice(const CDevice* device) {
    for (CWaringLabel* warning : {m_addressWarning, m_maskWarning, m_gatewayWarning, m_nameWarning})
        warning->SetWarning(false);
    __HideTip(GatewayOutsideSubnetText());
    m_address->setText(ZvQt::FromGb2312(device->GetCurrentIPText().c_str()));
    m_mask->setText(ZvQt::FromGb2312(device->GetSubnetMaskText().c_str()));
    m_gateway->setText(ZvQt::FromGb2312(device->GetGatewayText().c_str()));
    m_name->setText(ZvQt::FromGb2312(device->GetUserDefinedName().c_str()));
    // Only the low three bits choose the button: 22 is 10110 in binary, which leaves 110, or 6,
    // and checks DHCP. Results 0 to 3 check the hidden button.
    const IP_CONFIG_MODE mode = device->GetIPConfigCurrent() & 7;
    switch (mode) {
    case 4: m_lla->setChecked(true); break;
    case 5:
    case 7: m_static->setChecked(true); break;
    case 6: m_dhcp->setChecked(true); break;
    default: m_none->setChecked(true); break;
    }
    // Must precede the emit, whose slot reads the mode. A mode without a visible button is kept as
    // it is, and Save sends it unless the user picks another.
    m_mode = mode;
    emit SigUpdateUI(TREE_ITEM_DEVICE);
}

void CIPConfigWnd::__SlotClickdRadioButton() {
    // The three visible buttons share this slot, and sender() tells them apart. In a direct call
    // it is null and the mode stays unchanged.
    const QObject* option = sender();
    if (option == m_static) m_mode = IP_CONFIG_STATIC;
    if (option == m_dhcp) m_mode = IP_CONFIG_DHCP;
    if (option == m_lla) m_mode = IP_CONFIG_LLA;
    emit SigUpdateUI(TREE_ITEM_DEVICE);
}

void CIPConfigWnd::__SlotClickUpdateDevList() {
    // Closes the form before the update may replace the camera objects; SlotZvObjSelected opens it
    // again when a camera is selected.
    emit SigUpdateUI(TREE_ITEM_SYSTEM);
    emit SigUpdateDeviceList();
}

bool CIPConfigWnd::__IsUnicastText(const QString& text) const {
    const QByteArray bytes = text.toLatin1();
    const int first = m_calc.GetFirstOctet(m_calc.StringToIP(bytes.constData()));
    return m_calc.IsValidIPText(bytes.constData()) && first >= 1 && first <= LAST_UNICAST_OCTET &&
           first != LOOPBACK_OCTET;
}

// Each flag is its own check and the pair check, whichever field was edited: a refused address
// never turns valid through a mask edit. The gateway must lie in the subnet of a valid pair.
void CIPConfigWnd::__CheckAddressAndMask() {
    const QByteArray address = m_address->text().toLatin1();
    const QByteArray mask = m_mask->text().toLatin1();
    const uint32_t ip = m_calc.StringToIP(address.constData());
    const uint32_t maskBits = m_calc.StringToIP(mask.constData());
    const bool pair = m_calc.IsValidIPMaskPair(ip, maskBits);
    // A refused pair marks both fields, since either one may be the wrong half.
    m_addressValid = __IsUnicastText(m_address->text()) && pair;
    m_maskValid = m_calc.IsValidMaskText(mask.constData()) && pair;
    // No gateway is outside no subnet; an address of a refused pair has no subnet to lie in.
    const uint32_t gateway = m_calc.StringToIP(m_gateway->text().toLatin1().constData());
    const bool gatewayInSubnet = !__IsUnicastText(m_gateway->text()) || !(m_addressValid && m_maskValid) ||
                                 m_calc.IsSameSubnet(gateway, ip, maskBits);
    m_gatewayValid = m_gatewayTextValid && gatewayInSubnet;
    m_addressWarning->SetWarning(!m_addressValid);
    m_maskWarning->SetWarning(!m_maskValid);
    m_gatewayWarning->SetWarning(!m_gatewayValid);
    // The icon alone does not say that the gateway itself is a good address.
    if (!gatewayInSubnet)
        __ShowTip(m_gateway, GatewayOutsideSubnetText());
    else
        __HideTip(GatewayOutsideSubnetText());
    emit SigUpdateUI(TREE_ITEM_DEVICE);
}

void CIPConfigWnd::__ShowTip(QLineEdit* editor, const QString& text) {
    QToolTip::showText(editor->mapToGlobal(QPoint(0, 2)), text, editor);
}

void CIPConfigWnd::__HideTip(const QString& text) {
    // Qt shows one tooltip for the whole application, so the text is compared first to leave
    // another widget's tip alone.
    if (QToolTip::isVisible() && QToolTip::text() == text) QToolTip::hideText();
}

void CIPConfigWnd::__SlotIPEditTextChanged(const QString&) { __CheckAddressAndMask(); }
void CIPConfigWnd::__SlotSubnetTextChanged(const QString&) { __CheckAddressAndMask(); }
void CIPConfigWnd::__SlotGateWayTextChanged(const QString& text) {
    m_gatewayTextValid = __IsUnicastText(text);
    __CheckAddressAndMask();
}

// Accepts the printable range 0x20 to 0x7E; an empty text passes. The loop counts characters but
// reads bytes, which stay in step while the text is ASCII: for an A followed by a Chinese
// character, the byte at index 1 is above 0x7E and ends the check.
bool CIPConfigWnd::__IsAllAscii(const QString& text) {
    const QByteArray bytes = ZvQt::ToGb2312(text);
    for (int i = 0; i < text.size() && i < bytes.size() && bytes[i] != '\0'; ++i)
        if (uchar(bytes[i]) < 0x20 || uchar(bytes[i]) > 0x7E) return false;
    return true;
}

void CIPConfigWnd::__SlotUserIDTextChanged(const QString& text) {
    m_nameValid = __IsAllAscii(text);
    if (m_nameValid)
        QToolTip::hideText();
    else
        __ShowTip(m_name, QObject::tr("The string of User Define Name should be all ASCII."));
    m_nameWarning->SetWarning(!m_nameValid);
    emit SigUpdateUI(TREE_ITEM_DEVICE);
}

CYesNoCancelBox* CIPConfigWnd::_DoCreateQuestionBox(const QString& text) { return new CYesNoCancelBox(text, this); }

bool CIPConfigWnd::__Ask(const QString& text) {
    // The box has this window as its parent, yet it is owned here, so it is deleted on return
    // instead of piling up until the window closes.
    std::unique_ptr<CYesNoCancelBox> box(_DoCreateQuestionBox(text));
    if (!box || !box->IsValid()) {
        // Without the user's answer nothing is sent.
        ZV_IPC_WARN("Failed to create CYesNoCancelBox object");
        return false;
    }
    return box->Exec() == QMessageBox::Yes;
}

// Read Only: another program holds the camera's control channel; No Access: exclusively.
bool CIPConfigWnd::__IsControlledElsewhere() const {
    const uint32_t status = m_device->GetAccessStatus();
    return status == 2 || status == 3;
}

void CIPConfigWnd::__SlotClickSaveSettings() {
    // Closes the form while questions are open and the settings are sent. Each early return below
    // the null check must emit TREE_ITEM_DEVICE, or the form would stay closed with the camera
    // still selected.
    emit SigUpdateUI(TREE_ITEM_SYSTEM);
    if (m_device == nullptr) return;
    // The texts are copied now because the update at the end may refill the form, and the address
    // sent is still compared after it.
    const QByteArray address = m_address->text().toLatin1();
    const QByteArray mask = m_mask->text().toLatin1();
    const QByteArray gateway = m_gateway->text().toLatin1();
    const QByteArray name = m_name->text().toLatin1();
    // The program that controls the camera loses it once its heartbeat finds it moved.
    if (__IsControlledElsewhere() &&
        !__Ask(QObject::tr("Another program controls this camera and will lose it when its IP configuration "
                           "changes.Are you sure you want to continue?"))) {
        emit SigUpdateUI(TREE_ITEM_DEVICE);
        return;
    }
    // The address questions apply to static modes only. In the others the texts are still passed
    // to SetIPConfig, but unchecked here.
    const bool fixedAddress = m_mode == 5 || m_mode == 7;
    if (fixedAddress) {
        // Not a question: ARP never reports the PC's own address, and a camera set to it takes
        // both off the network.
        if (m_calc.IsHostAddress(m_calc.StringToIP(address.constData()))) {
            QMessageBox::critical(this, tr("Error"),
                                  QObject::tr("The IP address is this PC's own address. Choose another address for the camera."));
            emit SigUpdateUI(TREE_ITEM_DEVICE);
            return;
        }
        // Stays empty when there is nothing to ask. An address inside the adapter's subnet raises
        // a question only on a conflict; one outside raises it without looking for conflicts.
        QString question;
        if (m_device->IsCurrentIP(address.constData())) {
            // The camera keeps its address: nothing to ask.
        } else if (m_device->IsInNicSubnet(address.constData(), mask.constData(), gateway.constData())) {
            CDeviceManager* manager = CDeviceManager::GetInstance();
            // The device list is asked first, and ARP only if it shows no conflict. ARP also finds
            // hosts that are not cameras, and it is the only check left when the manager is null.
            const bool conflict = (manager && manager->IsIPConflict(address.constData())) ||
                                  m_device->IsIPAnsweringARP(address.constData());
            if (conflict)
                question = QObject::tr("The IP Configuration is conflict with other devices including pc.Are you sure you want to continue?");
        } else {
            question = QObject::tr("The IP Configuration may be incompatible with your Interface settings.Are you sure you want to continue?");
        }
        if (!question.isEmpty() && !__Ask(question)) {
            emit SigUpdateUI(TREE_ITEM_DEVICE);
            return;
        }
    }
    std::string error;
    // On failure the camera's own error text is shown and the form reopens with the typed values,
    // ready for another try.
    if (!m_device->SetIPConfig(address.constData(), mask.constData(), gateway.constData(), name.constData(), m_mode,
                               error)) {
        QMessageBox::information(this, tr("Error"), ZvQt::FromGb2312(error.c_str()));
        emit SigUpdateUI(TREE_ITEM_DEVICE);
        return;
    }
    // The update replaces the device objects: the camera is found again by its ID.
    const std::string id = m_device->GetID();
    emit SigUpdateDeviceList(m_device);
    // Reads the manager's list right after the emit, so it depends on the update being finished by
    // the time the emit returns. It takes the ID and the address, not m_device, which may point to
    // a replaced object by then.
    if (fixedAddress) __TellWhenAddressKept(id, address);
}

// No acknowledge of the FORCEIP that moves the camera is read: the next discovery tells whether
// it took the address sent.
void CIPConfigWnd::__TellWhenAddressKept(const std::string& id, const QByteArray& sent) {
    CDeviceManager* manager = CDeviceManager::GetInstance();
    CDevice* found = nullptr;
    if (!manager || !manager->FindDeviceByID(id, &found) || !found || found->IsCurrentIP(sent.constData())) return;
    QMessageBox::warning(this, tr("Error"),
                         QObject::tr("The camera kept its own IP address %1 and did not take %2. Check that the "
                                     "address is free and fits the camera's network, then try again.")
                             .arg(QString::fromStdString(found->GetCurrentIPText()), QString::fromLatin1(sent)));
}
