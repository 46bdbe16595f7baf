# The release number set by project() reaches the programs through one generated header,
# ClipVersion.h, carried by the clip::version target.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ClipVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/ClipVersion.h @ONLY)
add_library(clip_version INTERFACE)
add_library(clip::version ALIAS clip_version)
target_include_directories(clip_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
