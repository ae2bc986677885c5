# Writes OUT: the built-in plugin scripts of DIR as string constants, in the
# order of NAMES (a ;-list of file stems).
set(text "// Generated from libs/brinvalk-service/builtin_plugins by embed.cmake.\n")
string(APPEND text "#include <array>\n#include <string_view>\n#include <utility>\n\n")
string(APPEND text "namespace brinvalk::service::plugins {\n\n")
string(APPEND text "extern const std::array<std::pair<std::string_view, std::string_view>, 3> kBuiltinPlugins;\n")
string(APPEND text "const std::array<std::pair<std::string_view, std::string_view>, 3> kBuiltinPlugins = {{\n")
foreach(name ${NAMES})
  file(READ "${DIR}/${name}.lua" body)
  string(APPEND text "    {\"${name}\", R\"brinvalk_lua(${body})brinvalk_lua\"},\n")
endforeach()
string(APPEND text "}};\n\n}  // namespace brinvalk::service::plugins\n")
file(WRITE "${OUT}" "${text}")
