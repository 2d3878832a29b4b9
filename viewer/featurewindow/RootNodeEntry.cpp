/*
 * Carries node pointers in and out of item values and registers their type with Qt before one is
 * stored.
 */
#include "featurewindow/RootNodeEntry.h"

void RegisterNodeMetaType() {
    static const int type = qRegisterMetaType<GenApi::INode*>("GenApi::INode*");
    (void)type;
}

QVariant NodeToVariant(GenApi::INode* node) {
    RegisterNodeMetaType();
    return QVariant::fromValue(node);
}

GenApi::INode* NodeFromVariant(const QVariant& value) {
    if (!value.canConvert<GenApi::INode*>()) {
        return nullptr;
    }
    return value.value<GenApi::INode*>();
}
