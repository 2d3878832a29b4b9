/*
 * Chooses an editor class for a node, builds the editor and binds it. CreateWidget dispatches on
 * the node's principal interface type; integers are split further by name, representation and
 * range, floats by whether they have an increment. The creators of concrete editors end in
 * BindNew, which runs Init and deletes an editor that refuses the node. Constructor failures
 * arrive by another path, the process-wide state in MainSpace, which CreateWidget checks once the
 * creator has returned. The caller gets null or a bound editor without a parent, which it then
 * owns.
 */
#include "featurecontrols/FeatureWidgetFactory.h"

#include <climits>
#include <new>
#include <typeinfo>

#include "featurecontrols/BoolNodeEditor.h"
#include "featurecontrols/CollectingNodeEditors.h"
#include "featurecontrols/CommandNodeEditor.h"
#include "featurecontrols/EnumNodeEditor.h"
#include "featurecontrols/FloatNodeEditor.h"
#include "featurecontrols/Int64NodeEditor.h"
#include "featurecontrols/IntegerNodeEditor.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

namespace {

// Binds a freshly made editor; one that is missing or fails to bind gives none.
template <class Editor>
CFeatureWidget* BindNew(Editor* editor, GenApi::INode* node, QString& errorText) {
    // Creators using the nothrow form of new pass null when memory runs out.
    if (editor == nullptr) {
        errorText = QObject::tr("Not enough memory");
        ZV_WARNING << errorText;
        return nullptr;
    }
    // The editor has no parent yet, so nothing else would delete it. Its destructor also stops the
    // timer and removes the callback that Init may have set up.
    if (!editor->Init(node, errorText)) {
        delete editor;
        return nullptr;
    }
    return editor;
}

}  // namespace

// The node must not be null, as its type is read before anything else.
CFeatureWidget* CFeatureWidgetFactory::CreateWidget(GenApi::INode* node, QString& errorText) {
    CFeatureWidget* editor = nullptr;
    try {
        switch (node->GetPrincipalInterfaceType()) {
        case GenApi::intfIInteger:
            editor = _CreateIntegerWidget(node, errorText);
            break;
        case GenApi::intfIBoolean:
            editor = _CreateBooleanWidget(node, errorText);
            break;
        case GenApi::intfICommand:
            editor = _CreateCommandWidget(node, errorText);
            break;
        case GenApi::intfIFloat:
            editor = _CreateFloatWidget(node, errorText);
            break;
        case GenApi::intfIString:
            editor = _CreateStringWidget(node, errorText);
            break;
        case GenApi::intfIEnumeration:
            editor = _CreateEnumerationWidget(node, errorText);
            break;
        // Categories and plain registers, for example, end up here; editor stays null and the
        // construct check below still runs.
        default:
            ZV_WARNING << "Unsupported type";
            errorText = QObject::tr("Failed to create widgets: unsupported type of node");
            break;
        }
        // Checked even when editor is null, since BindNew may already have deleted the editor
        // whose constructor failed. The constructor's text replaces the binding's, and the reset
        // keeps this failure from being charged to the next editor.
        if (!MainSpace::IsConstructSuccess()) {
            delete editor;
            errorText = MainSpace::GetConstructErrorText();
            MainSpace::ResetConstructError();
            return nullptr;
        }
        return editor;
    } catch (const std::exception& e) {
        // A throw inside a creator leaves editor null, because the assignment did not take place.
        // The delete matters for a throw after the switch.
        delete editor;
        errorText = e.what();
    } catch (...) {
        delete editor;
        errorText = QObject::tr("Unknown exception");
    }
    return nullptr;
}

// Tests run from the most specific to the most general: IP name, hexadecimal, IPv4, then the
// 32-bit range. Hexadecimal and wider integers give null here with the error text untouched.
// GenApi exceptions from the range or representation queries pass on to CreateWidget's handlers.
CFeatureWidget* CFeatureWidgetFactory::_CreateIntegerWidget(GenApi::INode* node, QString& errorText) {
    try {
        // The cast to a reference throws std::bad_cast on a node of another kind, which the
        // handler below turns into the error text.
        GenApi::IInteger& integer = dynamic_cast<GenApi::IInteger&>(*node);
        GenApi::ERepresentation representation = integer.GetRepresentation();
        // The name outranks the declared representation and must be tested first: a
        // "GevPersistentIPAddress" declared as HexNumber still gets the IPv4 editor.
        if (IsIPFeatureName(node->GetName().c_str())) {
            representation = GenApi::IPV4Address;
        }
        if (representation == GenApi::HexNumber) {
            return nullptr;
        }
        if (representation == GenApi::IPV4Address) {
            return _CreateIPv4IntegerWidget(&integer, errorText);
        }
        // Both ends have to fit into int. A range of 0 to 65535 passes; 0 to 4294967295 does not,
        // although its minimum would.
        if (integer.GetMin() >= INT_MIN && integer.GetMax() <= INT_MAX) {
            return _CreateInt32Widget(&integer, errorText);
        }
        return nullptr;
    } catch (const std::bad_cast&) {
        errorText = QObject::tr("Failed to create widget");
        ZV_WARNING << errorText;
        return nullptr;
    }
}

CFeatureWidget* CFeatureWidgetFactory::_CreateFloatWidget(GenApi::INode* node, QString& errorText) {
    try {
        GenApi::IFloat& number = dynamic_cast<GenApi::IFloat&>(*node);
        // The split has to match the editors: CFloatNodeEditor refuses a float that has no
        // increment when it binds.
        return number.HasInc() ? _CreateIncFloatWidget(&number, errorText) : _CreateNoIncFloatWidget(&number, errorText);
    } catch (const std::bad_cast& e) {
        ZV_WARNING << e.what();
        errorText = e.what();
        return nullptr;
    }
}

CFeatureWidget* CFeatureWidgetFactory::_CreateBooleanWidget(GenApi::INode* node, QString& errorText) {
    return BindNew(new (std::nothrow) CBoolNodeEditor, node, errorText);
}

CFeatureWidget* CFeatureWidgetFactory::_CreateCommandWidget(GenApi::INode* node, QString& errorText) {
    // This form of new throws on lack of memory, and CreateWidget's handler makes the error text
    // from it.
    return BindNew(new CCommandNodeEditor, node, errorText);
}

CFeatureWidget* CFeatureWidgetFactory::_CreateEnumerationWidget(GenApi::INode* node, QString& errorText) {
    return BindNew(new (std::nothrow) CEnumNodeEditor, node, errorText);
}

CFeatureWidget* CFeatureWidgetFactory::_CreateIncFloatWidget(GenApi::IFloat* node, QString& errorText) {
    // Init works on the plain INode, so creators that hold a typed interface go back to its node
    // first.
    return BindNew(new (std::nothrow) CFloatNodeEditor, node->GetNode(), errorText);
}

CFeatureWidget* CFeatureWidgetFactory::_CreateNoIncFloatWidget(GenApi::IFloat* node, QString& errorText) {
    return BindNew(new (std::nothrow) CNoIncFloatNodeEditor, node->GetNode(), errorText);
}

CFeatureWidget* CFeatureWidgetFactory::_CreateStringWidget(GenApi::INode* node, QString& errorText) {
    return BindNew(new (std::nothrow) CStringNodeEditor, node, errorText);
}

CFeatureWidget* CFeatureWidgetFactory::_CreateIPv4IntegerWidget(GenApi::IInteger* node, QString& errorText) {
    return BindNew(new (std::nothrow) CIPv4NodeEditor, node->GetNode(), errorText);
}

CFeatureWidget* CFeatureWidgetFactory::_CreateInt32Widget(GenApi::IInteger* node, QString& errorText) {
    return BindNew(new (std::nothrow) CIntegerNodeEditor, node->GetNode(), errorText);
}

// The editor itself limits the range to +-(2^52 - 1); a node reaching 2^63 - 1 is refused in Init,
// and null comes back with that reason.
CFeatureWidget* CFeatureWidgetFactory::_CreateInt64Widget(GenApi::IInteger* node, QString& errorText) {
    return BindNew(new (std::nothrow) CInt64NodeEditor, node->GetNode(), errorText);
}

CFeatureWidget* CFeatureWidgetFactory::_CreateHexIntegerWidget(GenApi::IInteger* node, QString& errorText) {
    return BindNew(new (std::nothrow) CHexNodeEditor, node->GetNode(), errorText);
}
