/*
 * Lets a GenApi node map work over a producer's port and checks what its features show. A register
 * access goes from a node through CProducerPort to the producer's functions, and a failure comes
 * back as an exception. InfoValues asks the producer directly for the values of each item, in the
 * form that ExpectSelectorFollows compares with the node map's features.
 */
#include "ProducerNodeMap.h"

#include <GenApi/Pointer.h>
#include <GenICam/GCException.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

void CProducerPort::Read(void* buffer, int64_t address, int64_t length) {
    size_t size = static_cast<size_t>(length);
    // GenApi learns of a failed access only through an exception, so the error code is turned into
    // one.
    if (m_read(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
        throw GenICam::AccessException("port read failed");
}

void CProducerPort::Write(const void* buffer, int64_t address, int64_t length) {
    size_t size = static_cast<size_t>(length);
    if (m_write(m_port, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
        throw GenICam::AccessException("port write failed");
}

std::string DescriptionFromURL(PGCGetPortURL getURL, PGCReadPort read, PORT_HANDLE port) {
    char url[512];
    size_t size = sizeof(url);
    EXPECT_EQ(getURL(port, url, &size), GC_ERR_SUCCESS);
    const std::string text(url);
    // Searches from the right, because address and length are the last two fields, both
    // hexadecimal. For "Local:a.xml;1000;2A0" it reads 0x2A0, or 672, bytes at 0x1000.
    const size_t lengthAt = text.rfind(';');
    const size_t addressAt = text.rfind(';', lengthAt - 1);
    const uint64_t address = std::stoull(text.substr(addressAt + 1, lengthAt - addressAt - 1), nullptr, 16);
    size_t length = std::stoull(text.substr(lengthAt + 1), nullptr, 16);
    std::string xml(length, '\0');
    EXPECT_EQ(read(port, address, &xml[0], &length), GC_ERR_SUCCESS);
    return xml;
}

std::string ValueText(GenApi::INode* node) {
    // Asked first so that an enumeration gives its number, the form InfoValues produces, and not
    // its symbolic name.
    if (const GenApi::CEnumerationPtr enumeration = node) return std::to_string(enumeration->GetIntValue());
    if (const GenApi::CIntegerPtr integer = node) return std::to_string(integer->GetValue());
    return GenApi::CValuePtr(node)->ToString().c_str();
}

void ExpectSelectedItem(GenApi::CNodeMapRef& map, const SELECTED_VALUES& expected, size_t index) {
    for (const auto& [feature, values] : expected) {
        GenApi::INode* node = map._GetNode(feature.c_str());
        ASSERT_NE(node, nullptr) << feature;
        EXPECT_EQ(ValueText(node), values.at(index)) << feature << " of item " << index;
    }
}

void ExpectSelectorFollows(GenApi::CNodeMapRef& map, const char* selector, const SELECTED_VALUES& expected) {
    SCOPED_TRACE(selector);
    ASSERT_FALSE(expected.empty());
    const GenApi::CIntegerPtr index(map._GetNode(selector));
    ASSERT_TRUE(index.IsValid());
    GenApi::FeatureList_t listed;
    GenApi::CSelectorPtr(map._GetNode(selector))->GetSelectedFeatures(listed);
    std::set<std::string> listedNames, tableNames;
    for (GenApi::IValue* value : listed) listedNames.insert(value->GetNode()->GetName().c_str());
    for (const auto& entry : expected) tableNames.insert(entry.first);
    // Compared as sets, so a feature that is missing from the selector or from the table fails,
    // whatever the order.
    EXPECT_EQ(listedNames, tableNames);
    const int64_t count = static_cast<int64_t>(expected.begin()->second.size());
    ASSERT_EQ(index->GetMax(), count - 1);
    std::vector<int64_t> steps;
    for (int64_t i = 0; i < count; ++i) steps.push_back(i);
    // Walks back down as well: three items give 0, 1, 2, 1, 0. A value cached from the first visit
    // and not refreshed shows up on the return.
    for (int64_t i = count - 2; i >= 0; --i) steps.push_back(i);
    for (const int64_t step : steps) {
        index->SetValue(step);
        ExpectSelectedItem(map, expected, static_cast<size_t>(step));
    }
}

SELECTED_VALUES InfoValues(const INDEXED_QUERY& query, uint32_t count, const std::vector<SELECTED_INFO>& table) {
    SELECTED_VALUES values;
    for (const SELECTED_INFO& entry : table)
        for (uint32_t i = 0; i < count; ++i) {
            char buffer[512] = {};
            // One byte is held back so that the zeroed buffer always ends in a NUL.
            size_t size = sizeof(buffer) - 1;
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            EXPECT_EQ(query(i, entry.command, &type, buffer, &size), GC_ERR_SUCCESS) << entry.feature;
            int32_t number = 0;
            // Copied for strings too, but used only for other types, which are all read as 32-bit
            // numbers.
            std::memcpy(&number, buffer, sizeof(number));
            values[entry.feature].push_back(type == INFO_DATATYPE_STRING ? std::string(buffer) : std::to_string(number));
        }
    return values;
}
