/*
 * Builds the base exception from a description and source position, turning a null file name into
 * an empty string.
 */
#include <GenICam/GCException.h>

namespace GenICam {

GenericException::GenericException(std::string description, const char* sourceFile, unsigned sourceLine)
    : m_description(std::move(description)), m_sourceFile(sourceFile ? sourceFile : ""), m_sourceLine(sourceLine)
{
}

} // namespace GenICam
