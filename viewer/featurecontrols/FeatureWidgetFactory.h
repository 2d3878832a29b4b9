// Picks, builds and binds the editor for a node, or gives none with the reason.
#pragma once

#include "featurecontrols/FeatureWidget.h"

class CFeatureWidgetFactory {
public:
    CFeatureWidget* CreateWidget(GenApi::INode* node, QString& errorText);

private:
    CFeatureWidget* _CreateIntegerWidget(GenApi::INode* node, QString& errorText);
    CFeatureWidget* _CreateFloatWidget(GenApi::INode* node, QString& errorText);
    CFeatureWidget* _CreateBooleanWidget(GenApi::INode* node, QString& errorText);
    CFeatureWidget* _CreateCommandWidget(GenApi::INode* node, QString& errorText);
    CFeatureWidget* _CreateEnumerationWidget(GenApi::INode* node, QString& errorText);
    CFeatureWidget* _CreateIncFloatWidget(GenApi::IFloat* node, QString& errorText);
    CFeatureWidget* _CreateNoIncFloatWidget(GenApi::IFloat* node, QString& errorText);
    CFeatureWidget* _CreateStringWidget(GenApi::INode* node, QString& errorText);
    CFeatureWidget* _CreateIPv4IntegerWidget(GenApi::IInteger* node, QString& errorText);
    CFeatureWidget* _CreateInt32Widget(GenApi::IInteger* node, QString& errorText);
    CFeatureWidget* _CreateInt64Widget(GenApi::IInteger* node, QString& errorText);
    CFeatureWidget* _CreateHexIntegerWidget(GenApi::IInteger* node, QString& errorText);

    // Tests reach the two editors that no decision of CreateWidget leads to.
    friend class CFeatureWidgetFactoryProbe;
};
