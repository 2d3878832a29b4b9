/*
 * Defines the enumerations and list types shared by the node interfaces. The lists of nodes and
 * features hold raw pointers and own nothing, while StringList_t holds its own strings.
 */
#pragma once
#include <GenICam/GCException.h>
#include <GenICam/gcstring.h>
#include <cstdint>
#include <vector>

namespace GenApi {

using GenICam::gcstring;
using GenICam::gcstring_vector;

// The values do not form a scale of rights: WO is below RO, so test for the exact modes rather
// than comparing with less-than.
enum EAccessMode { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, _UndefinedAccesMode = 5 };
enum EVisibility { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };
enum ECachingMode { NoCache = 0, WriteThrough = 1, WriteAround = 2, _UndefinedCachingMode = 3 };
enum ERepresentation {
    Linear = 0, Logarithmic = 1, Boolean = 2, PureNumber = 3, HexNumber = 4,
    IPV4Address = 5, MACAddress = 6, _UndefinedRepresentation = 7
};
enum EEndianess { BigEndian = 0, LittleEndian = 1 };
enum ESign { Signed = 0, Unsigned = 1 };
enum ENameSpace { Custom = 0, Standard = 1, _UndefinedNameSpace = 2 };
enum EInterfaceType {
    intfIValue = 0, intfIBase = 1, intfIInteger = 2, intfIBoolean = 3, intfICommand = 4,
    intfIFloat = 5, intfIString = 6, intfIRegister = 7, intfICategory = 8,
    intfIEnumeration = 9, intfIEnumEntry = 10, intfIPort = 11
};
// Selects which relation INode::GetChildren follows.
enum ELinkType {
    ctParentNodes = 0, ctReadingChildren = 1, ctWritingChildren = 2,
    ctInvalidatingChildren = 3, ctDependingNodes = 4
};
enum EIncMode { noIncrement = 0, fixedIncrement = 1 };
enum ECallbackType { cbPostInsideLock = 1, cbPostOutsideLock = 2 };
enum EDisplayNotation { fnAutomatic = 0, fnFixed = 1, fnScientific = 2 };

// Forward declarations suffice for vectors of pointers and avoid a cycle, as INode.h includes this
// header through IBase.h.
class INode;
class IValue;

using node_vector = std::vector<INode*>;
using NodeList_t = node_vector;
using FeatureList_t = std::vector<IValue*>;
using StringList_t = gcstring_vector;
using CallbackHandleType = int64_t;

} // namespace GenApi
