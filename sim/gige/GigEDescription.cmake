# cmake -DMODEL=<camera xml> -DTRANSPORT=<GigE fragment> -DXML=<xml out> -DOUTPUT=<cpp out> -P GigEDescription.cmake
# The GigE description is the shared camera description with the event port moved to the
# GigE event layout and the GigE transport features added; nothing of the model is copied.
file(READ ${MODEL} xml)
file(READ ${TRANSPORT} transport)

# Sets <element>value</element> inside the node <kind Name="name">; fails the build when the
# node or element is gone, so that a change of the model cannot slip past unnoticed.
function(set_child kind name element value)
  string(FIND "${xml}" "<${kind} Name=\"${name}\">" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "GigE description: no ${kind} ${name} in the camera description")
  endif()
  string(SUBSTRING "${xml}" 0 ${start} head)
  string(SUBSTRING "${xml}" ${start} -1 rest)
  string(FIND "${rest}" "</${kind}>" end)
  string(SUBSTRING "${rest}" 0 ${end} node)
  string(SUBSTRING "${rest}" ${end} -1 tail)
  string(REGEX MATCH "<${element}>[^<]*</${element}>" found "${node}")
  if(NOT found)
    message(FATAL_ERROR "GigE description: ${kind} ${name} has no ${element}")
  endif()
  string(REPLACE "${found}" "<${element}>${value}</${element}>" node "${node}")
  set(xml "${head}${node}${tail}" PARENT_SCOPE)
endfunction()

# GigE event items: event id at 2 and timestamp at 8, big-endian; the event's data from 16.
set_child(IntReg EventExposureEnd Address 0x00000002)
set_child(IntReg EventExposureEnd Endianess BigEndian)
set_child(IntReg EventExposureEndTimestamp Address 0x00000008)
set_child(IntReg EventExposureEndTimestamp Endianess BigEndian)
set_child(IntReg EventExposureEndFrameID Address 0x00000010)

string(FIND "${xml}" "<pFeature>TLParamsLocked</pFeature>" anchor)
if(anchor EQUAL -1)
  message(FATAL_ERROR "GigE description: the transport category lists no TLParamsLocked")
endif()
string(REPLACE "<pFeature>TLParamsLocked</pFeature>"
               "<pFeature>TLParamsLocked</pFeature>\n    <pFeature>GigEVisionTransport</pFeature>" xml "${xml}")
string(REPLACE "</RegisterDescription>" "${transport}\n</RegisterDescription>" xml "${xml}")
# GVCP reads memory in whole words: the file ends on a word boundary so that its last bytes can
# be read without reading past its end.
string(LENGTH "${xml}" xmlLength)
math(EXPR padding "(4 - ${xmlLength} % 4) % 4")
string(REPEAT "\n" ${padding} pad)
string(APPEND xml "${pad}")
file(WRITE ${XML} "${xml}")

file(READ ${XML} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ZvSimCamera.xml and GigETransport.xml; do not edit.
#include <string_view>

namespace ZvSim {

namespace {
const unsigned char DESCRIPTION[] = {
${bytes}
};
}  // namespace

std::string_view GigEEmbeddedDescription() {
    return std::string_view(reinterpret_cast<const char*>(DESCRIPTION), ${size});
}

}  // namespace ZvSim
")
