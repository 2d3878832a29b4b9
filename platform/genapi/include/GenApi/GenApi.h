#pragma once
// Everything a client of the node-map layer includes.
#include <GenICam/GCException.h>
#include <GenICam/gcstring.h>

#include <GenApi/CChunkAdapter.h>
#include <GenApi/CChunkAdapterGeneric.h>
#include <GenApi/CEventAdapterGeneric.h>
#include <GenApi/CFeatureBag.h>
#include <GenApi/CNodeMapRef.h>
#include <GenApi/IBase.h>
#include <GenApi/IBoolean.h>
#include <GenApi/ICategory.h>
#include <GenApi/ICommand.h>
#include <GenApi/IEnumEntry.h>
#include <GenApi/IEnumeration.h>
#include <GenApi/IFloat.h>
#include <GenApi/IInteger.h>
#include <GenApi/INode.h>
#include <GenApi/INodeMap.h>
#include <GenApi/IPort.h>
#include <GenApi/IRegister.h>
#include <GenApi/ISelector.h>
#include <GenApi/IString.h>
#include <GenApi/IValue.h>
#include <GenApi/NodeCallback.h>
#include <GenApi/Pointer.h>
#include <GenApi/Types.h>
