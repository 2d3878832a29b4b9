# cmake -DINPUT=<xml> -DOUTPUT=<cpp> -P EmbedDescription.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ZvSimCamera.xml; do not edit.
#include <string_view>

namespace ZvSim {

namespace {
const unsigned char DESCRIPTION[] = {
${bytes}
};
}  // namespace

std::string_view EmbeddedDescription() {
    return std::string_view(reinterpret_cast<const char*>(DESCRIPTION), ${size});
}

}  // namespace ZvSim
")
