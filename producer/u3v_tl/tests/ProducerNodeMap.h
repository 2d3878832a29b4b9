// A consumer's node map over a producer's port: GenApi register access through the exported port
// functions, the description its URL names, and checks that selectors show the selected item.
#pragma once

#include <GenApi/CNodeMapRef.h>
#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gentl/GenTL.h"

class CProducerPort : public GenApi::IPort {
public:
    // Any binding of the exports (each producer's test fixture has its own).
    template <class API>
    CProducerPort(const API& api, PORT_HANDLE port) : m_read(api.GCReadPort), m_write(api.GCWritePort), m_port(port) {}
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

private:
    PGCReadPort m_read;
    PGCWritePort m_write;
    PORT_HANDLE m_port;
};

// The description the port's URL names, read through the port as a consumer does.
std::string DescriptionFromURL(PGCGetPortURL getURL, PGCReadPort read, PORT_HANDLE port);
template <class API>
std::string DescriptionFromURL(const API& api, PORT_HANDLE port) {
    return DescriptionFromURL(api.GCGetPortURL, api.GCReadPort, port);
}

// A module's description loaded into a node map and connected to the module's port.
struct NODE_MAP {
    template <class API>
    NODE_MAP(const API& api, PORT_HANDLE handle, const char* portName) : port(api, handle) {
        map._LoadXMLFromString(DescriptionFromURL(api, handle).c_str());
        connected = map._IsLoaded() && map._Connect(&port, portName);
    }
    std::string Text(const char* name) { return GenApi::CStringPtr(map._GetNode(name))->GetValue().c_str(); }
    int64_t Int(const char* name) { return GenApi::CIntegerPtr(map._GetNode(name))->GetValue(); }

    CProducerPort port;
    GenApi::CNodeMapRef map;
    bool connected = false;
};

// For each feature a selector selects, what it must read at each index, as ValueText gives it.
using SELECTED_VALUES = std::map<std::string, std::vector<std::string>>;

// A value as the tests compare it: an enumeration's or integer's number in decimal, else its text.
std::string ValueText(GenApi::INode* node);
// Every selected feature read at the current selection (not written here) shows the item at `index`.
void ExpectSelectedItem(GenApi::CNodeMapRef& map, const SELECTED_VALUES& expected, size_t index);
// The selector lists exactly the table's features, ranges over its items, and each feature follows
// it when it is stepped up through every index and down again.
void ExpectSelectorFollows(GenApi::CNodeMapRef& map, const char* selector, const SELECTED_VALUES& expected);

// An information query for the item at an index ("TLGetInterfaceInfo of the i-th interface").
using INDEXED_QUERY = std::function<GC_ERROR(uint32_t index, int32_t command, INFO_DATATYPE* type, void* buffer,
                                             size_t* size)>;
// One selected feature and the information command whose answer it shows.
struct SELECTED_INFO {
    const char* feature;
    int32_t command;
};
// The answers of the query for `count` items, as SELECTED_VALUES.
SELECTED_VALUES InfoValues(const INDEXED_QUERY& query, uint32_t count, const std::vector<SELECTED_INFO>& table);

// The producer's own answers per index: of the i-th interface, of the i-th device, and the ID of
// the i-th data stream (the command is not used there).
template <class OWNER, class GET_ID, class GET_INFO>
INDEXED_QUERY ItemQuery(OWNER owner, GET_ID getId, GET_INFO getInfo) {
    return [owner, getId, getInfo](uint32_t index, int32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
        char id[256] = {};
        size_t idSize = sizeof(id);
        const GC_ERROR status = getId(owner, index, id, &idSize);
        return status != GC_ERR_SUCCESS ? status : getInfo(owner, id, command, type, buffer, size);
    };
}
template <class API>
INDEXED_QUERY InterfaceQuery(const API& api, TL_HANDLE tl) {
    return ItemQuery(tl, api.TLGetInterfaceID, api.TLGetInterfaceInfo);
}
template <class API>
INDEXED_QUERY DeviceQuery(const API& api, IF_HANDLE iface) {
    return ItemQuery(iface, api.IFGetDeviceID, api.IFGetDeviceInfo);
}
template <class API>
INDEXED_QUERY StreamQuery(const API& api, DEV_HANDLE device) {
    return [&api, device](uint32_t index, int32_t, INFO_DATATYPE* type, void* buffer, size_t* size) {
        *type = INFO_DATATYPE_STRING;
        return api.DevGetDataStreamID(device, index, static_cast<char*>(buffer), size);
    };
}

// The system module's InterfaceSelector over a producer with one interface, and the local device's
// StreamSelector over a device with one stream.
template <class API>
void ExpectSingleInterfaceSelectorFollows(const API& api, TL_HANDLE tl) {
    NODE_MAP system(api, tl, "TLPort");
    ASSERT_TRUE(system.connected);
    ExpectSelectorFollows(system.map, "InterfaceSelector",
                          InfoValues(InterfaceQuery(api, tl), 1, {{"InterfaceID", INTERFACE_INFO_ID}}));
}
template <class API>
void ExpectSingleStreamSelectorFollows(const API& api, DEV_HANDLE device) {
    NODE_MAP local(api, device, "DevicePort");
    ASSERT_TRUE(local.connected);
    ExpectSelectorFollows(local.map, "StreamSelector", InfoValues(StreamQuery(api, device), 1, {{"StreamID", 0}}));
}

// A module's register and a value its hook refuses.
struct REFUSED_WRITE {
    const char* row;
    PORT_HANDLE port;
    uint64_t address;
    uint32_t refused;
};
// Each refused write fails and leaves its register as it was: what reads back is what is in use.
template <class API>
void ExpectRefusedWritesLeaveTheirRegisters(const API& api, const std::vector<REFUSED_WRITE>& rows) {
    for (const REFUSED_WRITE& row : rows) {
        SCOPED_TRACE(row.row);
        uint32_t before = 0, after = 0;
        size_t size = sizeof(before);
        ASSERT_EQ(api.GCReadPort(row.port, row.address, &before, &size), GC_ERR_SUCCESS);
        EXPECT_NE(api.GCWritePort(row.port, row.address, &row.refused, &(size = sizeof(row.refused))), GC_ERR_SUCCESS);
        ASSERT_EQ(api.GCReadPort(row.port, row.address, &after, &(size = sizeof(after))), GC_ERR_SUCCESS);
        EXPECT_EQ(after, before);
    }
}
