// Unpacks a register description served compressed: a ZIP archive (first entry) or a zlib stream.
#pragma once

#include <cstddef>
#include <string>

// No description may unpack to more than this; camera descriptions stay far below.
constexpr size_t MAX_XML_DESCRIPTION_SIZE = 64u * 1024u * 1024u;

// The unpacked text in output; data that does not unpack passes on unchanged (a line on standard
// output says so). False only when an exception such as an allocation failure interrupts it.
bool UncompressXMLFile(const std::string& input, std::string& output);

// The unpacking in place.
void UncompressXMLText(std::string& text);

// The first entry of a ZIP archive, every header length checked against the archive.
bool UnzipFirstEntry(const std::string& archive, std::string& output);

// Raw deflate data into a buffer of the given capacity; capacity comes back as the length produced.
int InflateRaw(unsigned char* output, size_t& capacity, const unsigned char* input, size_t inputLength);
