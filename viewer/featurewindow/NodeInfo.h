// The HTML description of one node that the information pane shows for the current row.
#pragma once

#include <GenApi/GenApi.h>

#include <QString>
#include <cstdint>
#include <string>

class CNodeInfo {
public:
    explicit CNodeInfo(GenApi::INode* node) : m_pNode(node) {}
    virtual ~CNodeInfo() = default;

    // Builds the text; an empty title takes the display name. Never throws: a failure gives an
    // empty text, a failing range or entry list only drops that part.
    QString Resolve(const std::string& title);
    // The name shown in the tree: the Chinese name with language 1 when there is one, else the
    // display name.
    static QString GetDisplayText(const std::string& featureName, const QString& displayName, int language);

protected:
    void _ResolveOthers(GenApi::INode* node);
    void _ResolveIntegerNode(GenApi::INode* node);
    void _ResolveBoolNode(GenApi::INode* node);
    void _ResolveFloatNode(GenApi::INode* node);
    void _ResolveStringNode(GenApi::INode* node);
    void _ResolveEnumNode(GenApi::INode* node);

private:
    QString __BodyBold(const QString& text) const;

    GenApi::INode* m_pNode;
    QString m_Info;
    QString m_Title;
    QString m_Description;
    QString m_Name;
    QString m_Type;
    QString m_NameSpace;
    QString m_Visibility;
    QString m_Streamable;
    QString m_Range;
    QString m_EnumEntries;
    const int m_TitleFontSize = 5;
    const int m_BodyFontSize = 3;
};

// Texts of a node's properties in the description.
QString InterfaceTypeText(GenApi::EInterfaceType type);
QString NameSpaceText(GenApi::ENameSpace nameSpace);
QString VisibilityText(GenApi::EVisibility visibility);
