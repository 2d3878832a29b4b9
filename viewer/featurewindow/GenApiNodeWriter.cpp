/*
 * Commits an edited value to a GenApi node. WriteDataToNode picks a method by the node's interface
 * type; that method converts the QVariant, compares the result with the node's current value and
 * calls SetValue or SetIntValue only on a difference. True therefore means that the node accepted
 * the value or already held it. A value that cannot be converted is refused before the node is
 * changed.
 */
#include "featurewindow/GenApiNodeWriter.h"

#include <QObject>
#include <QStringList>
#include <cmath>

#include "TLClassXML/PortHint.h"
#include "featurecontrols/FeatureWidget.h"
#include "mainwindow/Diagnostics.h"

namespace {

QString WriteFailedText() {
    return QObject::tr("Write failed");
}

}  // namespace

bool CGenApiNodeWriter::WriteDataToNode(const QVariant& value, QString& errorText) {
    CPortHint::Clear();  // a hint with a success is this write's own
    try {
        switch (m_pNode->GetPrincipalInterfaceType()) {
        case GenApi::intfIInteger:
            return _WriteDataToIntegerNode(value, errorText);
        case GenApi::intfIBoolean:
            return _WriteDataToBooleanNode(value, errorText);
        // Reports success without executing the command.
        case GenApi::intfICommand:
            return true;
        case GenApi::intfIFloat:
            return _WriteDataToFloatNode(value, errorText);
        case GenApi::intfIString:
            return _WriteDataToStringNode(value, errorText);
        case GenApi::intfIEnumeration:
            return _WriteDataToEnumNode(value, errorText);
        default:
            ZV_WARNING << "Invalid type (unknown type of GenApi::INode";
            return false;
        }
    } catch (const std::exception& e) {
        errorText = e.what();
    } catch (...) {
        errorText = QObject::tr("Unknown exception");
    }
    return false;
}

bool CGenApiNodeWriter::_WriteDataToIntegerNode(const QVariant& value, QString& errorText) {
    try {
        GenApi::IInteger& integer = dynamic_cast<GenApi::IInteger&>(*m_pNode);
        const int64_t current = integer.GetValue(false, false);
        int64_t next = 0;
        // The same two conditions under which CGenApiNodeReader shows dotted text, so an address
        // can be edited in the form in which it is displayed.
        if (IsIPFeatureName(m_pNode->GetName().c_str()) || integer.GetRepresentation() == GenApi::IPV4Address) {
            if (!value.canConvert<QString>()) {
                ZV_WARNING << "Invalid type(QString expected)";
                return false;
            }
            uint32_t address = 0;
            // A text that is no address is a failed edit, not a success that writes nothing.
            if (!_ParseIPv4Text(value.toString(), address)) {
                errorText = WriteFailedText();
                ZV_WARNING << errorText;
                return false;
            }
            next = address;
        } else {
            bool converted = false;
            next = value.toLongLong(&converted);
            if (!converted) {
                ZV_WARNING << "Invalid type(qlonglong expected)";
                return false;
            }
        }
        // Skipping an equal value spares the device a write when an editor is closed without a
        // change.
        if (next != current) {
            integer.SetValue(next, true);
        }
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

// Accepts exactly four decimal parts from 0 to 255, first part in the highest byte. `address` is
// assigned only on success, so a refused text leaves it alone.
bool CGenApiNodeWriter::_ParseIPv4Text(const QString& text, uint32_t& address) {
    // Empty parts are kept so that they can be refused: "1..2.3" gives four parts, one of them
    // empty, and "1.2.3.4." gives five.
    const QStringList parts = text.split('.', Qt::KeepEmptyParts);
    if (parts.size() != 4) {
        return false;
    }
    uint32_t result = 0;
    for (const QString& part : parts) {
        bool converted = false;
        const int number = part.toInt(&converted, 10);
        // The cast covers negative parts too: -1 becomes 4294967295 and fails the upper limit.
        if (part.isEmpty() || !converted || unsigned(number) > 255) {
            return false;
        }
        result = result << 8 | unsigned(number);
    }
    address = result;
    return true;
}

bool CGenApiNodeWriter::_WriteDataToBooleanNode(const QVariant& value, QString& errorText) {
    // Tests only whether the type can be converted, not the content. For a string, toBool takes
    // "false", "0" and the empty text as false and other texts as true.
    if (!value.canConvert<bool>()) {
        ZV_WARNING << "Invalid type of QVariant(bool expected)";
        errorText = WriteFailedText();
        return false;
    }
    try {
        GenApi::IBoolean& boolean = dynamic_cast<GenApi::IBoolean&>(*m_pNode);
        if (value.toBool() != boolean.GetValue(false, false)) {
            boolean.SetValue(value.toBool(), true);
        }
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

bool CGenApiNodeWriter::_WriteDataToFloatNode(const QVariant& value, QString& errorText) {
    bool converted = false;
    const double next = value.toDouble(&converted);
    if (!converted) {
        ZV_WARNING << "Invalid type of QVariant(double expected)";
        errorText = WriteFailedText();
        return false;
    }
    try {
        GenApi::IFloat& number = dynamic_cast<GenApi::IFloat&>(*m_pNode);
        const double current = number.GetValue(false, false);
        // The comparison is exact, without a tolerance: 0.3333 typed over a node value of one
        // third counts as a change. NaN equals nothing, itself included, so with NaN on either
        // side the value is written.
        if (next != current || std::isnan(next) || std::isnan(current)) {
            number.SetValue(next, true);
        }
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

bool CGenApiNodeWriter::_WriteDataToStringNode(const QVariant& value, QString& errorText) {
    if (!value.canConvert<QString>()) {
        ZV_WARNING << "Invalid type of QVariant(QString expected)";
        errorText = WriteFailedText();
        return false;
    }
    try {
        GenApi::IString& string = dynamic_cast<GenApi::IString&>(*m_pNode);
        // The limit is checked on the UTF-8 bytes, not on the characters: "Käse" has four
        // characters but five bytes, so a maximum of 4 refuses it.
        const std::string text = value.toString().toUtf8().toStdString();
        const int64_t maxLength = string.GetMaxLength();
        // A negative maximum counts as no limit; testing the sign first also keeps the cast from
        // turning it into a huge number.
        if (maxLength >= 0 && text.size() > uint64_t(maxLength)) {
            // Cutting would write a name the user never typed.
            errorText = QObject::tr("The bytes of the current string has exceeded the maximum");
            return false;
        }
        if (GenApi::gcstring(text) != string.GetValue(false, false)) {
            string.SetValue(text, true);
        }
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

bool CGenApiNodeWriter::_WriteDataToEnumNode(const QVariant& value, QString& errorText) {
    if (!value.canConvert<QString>()) {
        ZV_WARNING << "Invalid type of QVariant(QString expected)";
        errorText = WriteFailedText();
        return false;
    }
    try {
        GenApi::IEnumeration& enumeration = dynamic_cast<GenApi::IEnumeration&>(*m_pNode);
        // The editor supplies the entry's name, not its number; a name the enumeration does not
        // know gives null and is refused below.
        GenApi::IEnumEntry* entry = enumeration.GetEntryByName(value.toString().toUtf8().toStdString());
        if (entry == nullptr) {
            ZV_WARNING << "GenApi internal error(GetEntryByName returns null)";
            errorText = WriteFailedText();
            return false;
        }
        const int64_t next = entry->GetValue();
        // Compared by the entry's integer value, which is also what gets written.
        if (next != enumeration.GetIntValue(false, false)) {
            enumeration.SetIntValue(next, true);
        }
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}
