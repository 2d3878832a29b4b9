/*
 * Turns a GenApi node's current state into the text of its value cell. Missing or unavailable
 * nodes, commands and registers get a fixed text; a readable node is passed on by its interface
 * type to a formatter. The formatters log a failed cast and return an empty string, while other
 * exceptions travel up to GetValueString, which puts their message into errorText.
 */
#include "featurewindow/GenApiNodeReader.h"

#include <QObject>
#include <typeinfo>

#include "TLClassMain/StringHelper.h"
#include "featurecontrols/FeatureWidget.h"
#include "mainwindow/Diagnostics.h"

// "ms" gives " (ms)", with the leading space, so callers append the result directly to the number.
QString FormatUnitSuffix(const std::string& unit) {
    return unit.empty() ? QString() : " (" + QString::fromStdString(unit) + ")";
}

QString CGenApiNodeReader::GetValueString(GenApi::INode* node, QString& errorText) {
    try {
        if (node == nullptr) {
            return "Not Implemented";
        }
        // A node without IValue throws std::bad_cast here, which the handler below turns into
        // errorText.
        GenApi::IValue& value = dynamic_cast<GenApi::IValue&>(*node);
        const GenApi::EAccessMode access = node->GetAccessMode();
        if (access == GenApi::NI) {
            return "Not Implemented";
        }
        if (access == GenApi::NA) {
            return "Not Available";
        }
        const GenApi::EInterfaceType kind = node->GetPrincipalInterfaceType();
        if (kind == GenApi::intfICommand) {
            return "{Command}";
        }
        if (kind == GenApi::intfIRegister) {
            return "{Register}";
        }
        // The fixed texts above return before this and leave errorText as the caller passed it.
        errorText.clear();
        // NI and NA have been dealt with, so this mainly stops write-only nodes, whose value
        // cannot be read: the cell stays empty without an error.
        if (access != GenApi::RO && access != GenApi::RW) {
            return QString();
        }
        switch (kind) {
        case GenApi::intfIInteger:
            return __GetIntegerValueString(value);
        case GenApi::intfIBoolean:
            return __GetBooleanValueString(value);
        case GenApi::intfIFloat:
            return __GetFloatValueString(value);
        case GenApi::intfICategory:
            return QString();
        default:
            return __GetOtherValueString(value);
        }
    } catch (const std::exception& e) {
        errorText = e.what();
        return QString();
    }
}

QString CGenApiNodeReader::__GetIntegerValueString(GenApi::IValue& value) {
    try {
        GenApi::IInteger& integer = dynamic_cast<GenApi::IInteger&>(value);
        const int64_t number = integer.GetValue(false, false);
        GenApi::ERepresentation representation = integer.GetRepresentation();
        const std::string name = value.GetNode()->GetName().c_str();
        // The name takes precedence over the representation the node declares, and an IP name over
        // a MAC name.
        if (IsIPFeatureName(name)) {
            representation = GenApi::IPV4Address;
        } else if (IsMACFeatureName(name)) {
            representation = GenApi::MACAddress;
        }
        QString text;
        if (representation == GenApi::HexNumber) {
            // The cast prints negative numbers as their 64-bit pattern: -1 becomes
            // 0xffffffffffffffff.
            text = QObject::tr("0x%1").arg(qulonglong(number), 0, 16);
        } else if (representation == GenApi::IPV4Address) {
            text = QString::fromStdString(IpToString(uint32_t(number)));
        } else if (representation == GenApi::MACAddress) {
            // A MAC address has 48 bits; the mask drops the upper 16 of the 64.
            text = QString::fromStdString(MacToString(uint64_t(number) & 0xFFFFFFFFFFFFULL));
        } else {
            text = QString::fromUtf8(value.ToString(false, false).c_str());
        }
        return text + FormatUnitSuffix(integer.GetUnit().c_str());
    } catch (const std::bad_cast& e) {
        ZV_WARNING << e.what();
        return QString();
    }
}

QString CGenApiNodeReader::__GetFloatValueString(GenApi::IValue& value) {
    try {
        GenApi::IFloat& number = dynamic_cast<GenApi::IFloat&>(value);
        // Fixed notation with four decimals: 1.5 with the unit "ms" reads "1.5000 (ms)".
        return QString("%1").arg(number.GetValue(false, false), 0, 'f', 4) + FormatUnitSuffix(number.GetUnit().c_str());
    } catch (const std::bad_cast& e) {
        ZV_WARNING << e.what();
        return QString();
    }
}

QString CGenApiNodeReader::__GetBooleanValueString(GenApi::IValue& value) {
    try {
        return dynamic_cast<GenApi::IBoolean&>(value).GetValue(false, false) ? "true" : "false";
    } catch (const std::bad_cast& e) {
        ZV_WARNING << e.what();
        return QString();
    }
}

QString CGenApiNodeReader::__GetOtherValueString(GenApi::IValue& value) {
    // Has no handler of its own, so a failing ToString is reported through errorText by
    // GetValueString.
    return QString::fromUtf8(value.ToString(false, false).c_str());
}
