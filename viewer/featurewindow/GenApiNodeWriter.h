// Writes an editor's committed value into its node, by the node's kind: only a value that
// differs from the node's, and always with verification.
#pragma once

#include <GenApi/GenApi.h>

#include <QString>
#include <QVariant>
#include <cstdint>

class CGenApiNodeWriter {
public:
    explicit CGenApiNodeWriter(GenApi::INode* node) : m_pNode(node) {}
    bool WriteDataToNode(const QVariant& value, QString& errorText);

private:
    bool _WriteDataToIntegerNode(const QVariant& value, QString& errorText);
    bool _WriteDataToBooleanNode(const QVariant& value, QString& errorText);
    bool _WriteDataToFloatNode(const QVariant& value, QString& errorText);
    bool _WriteDataToStringNode(const QVariant& value, QString& errorText);
    bool _WriteDataToEnumNode(const QVariant& value, QString& errorText);
    static bool _ParseIPv4Text(const QString& text, uint32_t& address);

    GenApi::INode* m_pNode;
};
