# cmake -DCLIP_SOURCE_DIR=<root> -P CheckLayering.cmake
#
# Reads every #include of our C++ sources and fails on one that crosses the layers:
# the programs (encrypter/shell, player/shell, tools) use the libraries, the libraries
# use the format (container/), never the other way. container/ sees no Boost and no GUI
# toolkit; wxWidgets is seen only by the window programs and desktop/'s window part,
# which only they link. The build's own include paths catch most of this for wx and GTK;
# this also catches what sits in the default include path (Boost, our own folders).
cmake_minimum_required(VERSION 3.22)
if(NOT CLIP_SOURCE_DIR)
  message(FATAL_ERROR "CLIP_SOURCE_DIR is not set")
endif()

# Folders of the format, the libraries and the programs; anything else is not C++.
set(format_dirs container)
set(library_dirs remote license mediaformat desktop encrypter
    player/course player/http player/media player/state)
set(program_dirs encrypter/shell player/shell tools)
# Program headers no library may include.
set(program_include_regex "^(encrypter/shell/|player/shell/|tools/)")
set(gui_include_regex "^(wx/|gtk/|gdk/|glib|gio/|webkit)")
# Files of the window programs and of desktop's window part: the only ones that see wx.
set(window_file_regex "^(encrypter/shell/|player/shell/|desktop/)")
# desktop/'s files without a GUI, which cliptool links as well.
set(desktop_gui_free ExeDirectory FileDialogWildcard InstalledData PathExists)

# Build trees and installed packages hold no sources of ours (and build trees are large).
file(GLOB tops RELATIVE ${CLIP_SOURCE_DIR} ${CLIP_SOURCE_DIR}/*)
list(FILTER tops EXCLUDE REGEX "^(build|node_modules|out|\\..*)$")
set(sources "")
foreach(top IN LISTS tops)
  if(IS_DIRECTORY ${CLIP_SOURCE_DIR}/${top})
    file(GLOB_RECURSE found RELATIVE ${CLIP_SOURCE_DIR}
      ${CLIP_SOURCE_DIR}/${top}/*.h ${CLIP_SOURCE_DIR}/${top}/*.cpp)
    list(APPEND sources ${found})
  endif()
endforeach()
# The planted trees of the layering tests each hold one fault on purpose.
list(FILTER sources EXCLUDE REGEX "^cmake/tests/layering/")

set(faults "")
foreach(file IN LISTS sources)
  file(STRINGS ${CLIP_SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  string(REGEX MATCH "^[^/]+(/[^/]+)?" top "${file}")
  string(REGEX MATCH "^[^/]+" first "${file}")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" header "${line}")
    set(why "")
    # Our own headers are included with quotes, by their path from the root.
    set(ours FALSE)
    if(line MATCHES "include[ \t]*\"" AND header MATCHES "/")
      set(ours TRUE)
    endif()
    if(first IN_LIST format_dirs)
      if(header MATCHES "^(boost/|curl/|${gui_include_regex})"
         OR (ours AND NOT header MATCHES "^(${first}/)"))
        set(why "the format uses only its own folder, the C++ library, OpenSSL and the system")
      endif()
    elseif(NOT top IN_LIST program_dirs
           AND (top IN_LIST library_dirs OR first IN_LIST library_dirs))
      if(header MATCHES "${program_include_regex}")
        set(why "a library includes a program's header")
      endif()
    endif()
    # cliptool stands beside clipview: of the player's program folder it uses only the course
    # session's files (clip_shell_course), which hold no window code.
    if(first STREQUAL "tools" AND header MATCHES "^player/shell/"
       AND NOT header MATCHES "^player/shell/(CourseSession|LessonLength|SubtitleLoader)[.]h$")
      set(why "cliptool stands beside clipview, not on its window program")
    endif()
    # player/course is the library of how a folder makes a course (its order, which
    # subtitles go with a lesson); a course is sealed by the same rules it is played by.
    if(first STREQUAL "encrypter" AND header MATCHES "^player/"
       AND NOT header MATCHES "^player/course/")
      set(why "the encrypter stands beside the player, not on it")
    endif()
    # remote/ is a byte source for the format: it sees the format and nothing above it.
    if(first STREQUAL "remote" AND ours AND NOT header MATCHES "^(remote|container)/")
      set(why "remote/ lies below everything but the format")
    endif()
    if(first STREQUAL "desktop" AND header MATCHES "^(player/|encrypter/|tools/)")
      set(why "desktop/ lies below both programs")
    endif()
    if(header MATCHES "^wx/")
      get_filename_component(stem ${file} NAME_WE)
      string(REGEX REPLACE "_test$" "" stem "${stem}")
      if(NOT file MATCHES "${window_file_regex}"
         OR (first STREQUAL "desktop" AND stem IN_LIST desktop_gui_free))
        set(why "wxWidgets outside the window programs and desktop's window part")
      endif()
    endif()
    if(why)
      string(APPEND faults "  ${file} includes ${header}: ${why}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes across the layers:\n${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} source files keep to the layers")
