// The text the feature tree shows for a node's current value, and why it cannot be read.
#pragma once

#include <GenApi/GenApi.h>

#include <QString>
#include <string>

// " (" + unit + ")" for a unit, nothing without one.
QString FormatUnitSuffix(const std::string& unit);

class CGenApiNodeReader {
public:
    virtual ~CGenApiNodeReader() = default;
    QString GetValueString(GenApi::INode* node, QString& errorText);

private:
    QString __GetIntegerValueString(GenApi::IValue& value);
    QString __GetFloatValueString(GenApi::IValue& value);
    QString __GetBooleanValueString(GenApi::IValue& value);
    QString __GetOtherValueString(GenApi::IValue& value);
};
