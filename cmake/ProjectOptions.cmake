# Warnings and sanitizers travel with an interface target, never as global flags,
# so third-party code and fuzz harness runtimes stay untouched.
add_library(clip_options INTERFACE)
add_library(clip::options ALIAS clip_options)

target_compile_options(clip_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
  -Wimplicit-fallthrough)

# Hardened as Debian builds its packages: stack protector, position-independent
# executables, read-only relocations bound at start-up, and checked string and memory
# calls. The checks need the optimiser and stay out of sanitizer builds, which find
# those faults themselves and more precisely.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
target_compile_options(clip_options INTERFACE -fstack-protector-strong)
target_link_options(clip_options INTERFACE LINKER:-z,relro LINKER:-z,now)
if(CLIP_SANITIZE STREQUAL "" AND NOT CLIP_BUILD_FUZZERS)
  target_compile_definitions(clip_options INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

if(CLIP_SANITIZE STREQUAL "address")
  target_compile_options(clip_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(clip_options INTERFACE -fsanitize=address,undefined)
elseif(CLIP_SANITIZE STREQUAL "thread")
  # Asio uses fences TSan cannot see; GCC warns about them in every file that includes it.
  target_compile_options(clip_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(clip_options INTERFACE -fsanitize=thread)
elseif(NOT CLIP_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CLIP_SANITIZE must be empty, address or thread")
endif()

# In a fuzzing build every library carries coverage instrumentation, so libFuzzer
# sees the code under test and not only the harness.
if(CLIP_BUILD_FUZZERS)
  target_compile_options(clip_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(clip_options INTERFACE -fsanitize=address,undefined)
endif()
