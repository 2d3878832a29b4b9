// The right-hand form: the selected camera's IP configuration, checked while typed, sent on Save.
#pragma once

#include <QByteArray>
#include <QWidget>
#include <string>

#include "Device.h"
#include "IPCalc.h"
#include "ZvObjectBase.h"

class QLabel;
class QLineEdit;
class QPushButton;
class CIpv4Editor;
class CMyRadioButton;
class CWaringLabel;
class CYesNoCancelBox;

// The kind of the selected object: 0 system, 1 adapter, 2 camera.
enum TREE_ITEM_TYPE { TREE_ITEM_SYSTEM = 0, TREE_ITEM_INTERFACE = 1, TREE_ITEM_DEVICE = 2 };

class CIPConfigWnd : public QWidget {
    Q_OBJECT
public:
    explicit CIPConfigWnd(QWidget* parent);

signals:
    void SigUpdateDeviceList();
    void SigUpdateDeviceList(const GenICam::Client::CDevice* device);
    void SigUpdateUI(TREE_ITEM_TYPE type);

public slots:
    void SlotZvObjSelected(const CZvObjectBase* object);
    void SlotUpdateUI(bool enable);

protected:
    // The question box of the Save road; null when it cannot be made.
    virtual CYesNoCancelBox* _DoCreateQuestionBox(const QString& text);

private slots:
    void __SlotClickUpdateDevList();
    void __SlotClickSaveSettings();
    void __SlotClickdRadioButton();
    void __SlotUserIDTextChanged(const QString& text);
    void __SlotIPEditTextChanged(const QString& text);
    void __SlotSubnetTextChanged(const QString& text);
    void __SlotGateWayTextChanged(const QString& text);
    void __SlotUpdateUI(TREE_ITEM_TYPE type);

private:
    bool __CreateWidgets();
    bool __ConnectSignalWithSlot();
    void __ShowDevice(const GenICam::Client::CDevice* device);
    void __CheckAddressAndMask();
    bool __IsUnicastText(const QString& text) const;
    static bool __IsAllAscii(const QString& text);
    // A check's text at the editor's top-left corner; hidden again only while it is that text.
    static void __ShowTip(QLineEdit* editor, const QString& text);
    static void __HideTip(const QString& text);
    // True when the user answered Yes; false for No, a closed box, or a box that was not made.
    bool __Ask(const QString& text);
    bool __IsControlledElsewhere() const;
    void __TellWhenAddressKept(const std::string& id, const QByteArray& sent);

    GenICam::Client::IP_CONFIG_MODE m_mode = GenICam::Client::IP_CONFIG_LLA;
    bool m_addressValid = true;
    bool m_maskValid = true;
    bool m_gatewayValid = true;
    bool m_gatewayTextValid = true;  // as typed; the camera's own "0.0.0.0" (no gateway) passes
    bool m_nameValid = true;
    GenICam::Client::CDevice* m_device = nullptr;
    GenICam::Client::Cipcalc m_calc;

    QPushButton* m_refresh = nullptr;
    CMyRadioButton* m_static = nullptr;
    CMyRadioButton* m_dhcp = nullptr;
    CMyRadioButton* m_lla = nullptr;
    CMyRadioButton* m_none = nullptr;
    CIpv4Editor* m_address = nullptr;
    CIpv4Editor* m_mask = nullptr;
    CIpv4Editor* m_gateway = nullptr;
    QLineEdit* m_name = nullptr;
    CWaringLabel* m_addressWarning = nullptr;
    CWaringLabel* m_maskWarning = nullptr;
    CWaringLabel* m_gatewayWarning = nullptr;
    CWaringLabel* m_nameWarning = nullptr;
    QPushButton* m_save = nullptr;
};
