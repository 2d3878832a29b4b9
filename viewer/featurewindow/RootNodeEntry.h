// What the feature trees are built from and what their items carry: the root list, the item
// roles both tree models share, and the node pointer as an item value.
#pragma once

#include <GenApi/GenApi.h>

#include <QMetaType>
#include <QVariant>
#include <string>

// One top-level branch of a feature tree: a root category and the title shown for it.
struct RootNodeEntry {
    GenApi::INode* pNode = nullptr;
    std::string Title;
};

Q_DECLARE_METATYPE(GenApi::INode*)

// Item roles of the feature trees; the numbers are fixed.
enum FEATURE_ITEM_ROLE {
    NodePointerRole = 133,     // GenApi::INode*, name and value item
    NodeVisibilityRole = 134,  // int (GenApi::EVisibility), name and value item
    NodeNameRole = 135,        // QString: the root title or the node's name
    NodeInfoRole = 136,        // QString: the node information text
    IsCategoryRole = 137,      // bool, name and value item
    NodeErrorRole = 138,       // QString: why the value could not be read
};

// Registers "GenApi::INode*" once; every place that puts a node into an item calls it.
void RegisterNodeMetaType();
QVariant NodeToVariant(GenApi::INode* node);
// The node an item value holds; null when it holds none.
GenApi::INode* NodeFromVariant(const QVariant& value);
