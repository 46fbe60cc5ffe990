# Cross compilation of the loader for big-endian MIPS32r2 (74K tuning), next to the host build.
# The loader is freestanding, absolute (non-PIC) code with no gp-relative data.

set(MIPS_PREFIX mips-linux-gnu- CACHE STRING "Prefix of the big-endian MIPS cross toolchain")
find_program(MIPS_CXX ${MIPS_PREFIX}g++ REQUIRED)
find_program(MIPS_CC ${MIPS_PREFIX}gcc REQUIRED)
find_program(MIPS_LD ${MIPS_PREFIX}ld REQUIRED)
find_program(MIPS_OBJCOPY ${MIPS_PREFIX}objcopy REQUIRED)
find_program(MIPS_OBJDUMP ${MIPS_PREFIX}objdump REQUIRED)
find_program(MIPS_NM ${MIPS_PREFIX}nm REQUIRED)
find_program(MIPS_READELF ${MIPS_PREFIX}readelf REQUIRED)

# -mno-dsp: the boot monitor may leave Status.MX clear, so no DSP-extension instruction may appear.
set(MIPS_COMMON_FLAGS
  -EB -march=mips32r2 -mtune=74kc -mno-dsp
  -mno-abicalls -fno-pic -G0 -mno-gpopt
  -ffreestanding -nostdlib -ffunction-sections -fdata-sections
  -fno-jump-tables -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-tree-loop-distribute-patterns -Wall -Wextra)
set(MIPS_OPT_FLAGS -Os CACHE STRING "Optimisation flags for the loader's own code")

# The SDK's LzmaDec.c, unchanged, is built for the fewest instructions per decoded byte: a boot
# spends almost all its instructions in it. Variants and figures: docs/decoder-build.md.
# These flags also build its instrumented host copy for the training run (loader/CMakeLists.txt),
# so they must not change the compiler's flow graph of the source between the two builds.
set(MIPS_LZMA_OPT_FLAGS -O2 CACHE STRING "Optimisation flags for the SDK's LzmaDec.c")
option(MIPS_LZMA_PGO "Build LzmaDec.c with the profile of a host training run of the same source" ON)
set(MIPS_LZMA_PGO_FLAGS
  -fprofile-use -Werror=missing-profile
  # The literal loops always run 8 times: peeled whole, they lose the loop test of every bit.
  -fpeel-loops --param=max-peel-times=9 --param=max-peeled-insns=400 --param=max-peel-branches=128
  # Both come with -fprofile-use; here they only add code and instructions.
  -fno-tracer -fno-unroll-loops
  # A conditional move takes more instructions than the branch it replaces on the hot paths.
  -fno-if-conversion
  # Jump threading may copy the symbol dispatch into each of its predecessors, which drops a
  # test and a jump per symbol; path splitting and live-range shrinking save a few more.
  --param=max-jump-thread-duplication-stmts=120 -fsplit-paths -flive-range-shrinkage
  CACHE STRING "LzmaDec.c flags with the training profile (target build only)")
set(MIPS_LZMA_NOPGO_FLAGS
  # Scheduling before register allocation adds spills to the decoder's loop.
  -fno-schedule-insns
  # Unrolls only the small loops: the match copy, twice.
  -funroll-loops --param=max-unroll-times=2 --param=max-unrolled-insns=16 --param=max-average-unrolled-insns=16
  CACHE STRING "LzmaDec.c flags without a profile (target build only)")
# The flag variables may be set on the command line as one string, -DMIPS_LZMA_OPT_FLAGS="-O2 -g":
# from here on each is a list of single flags.
foreach(var MIPS_OPT_FLAGS MIPS_LZMA_OPT_FLAGS MIPS_LZMA_PGO_FLAGS MIPS_LZMA_NOPGO_FLAGS)
  string(REPLACE ";" " " flags "${${var}}")
  separate_arguments(${var} UNIX_COMMAND "${flags}")
endforeach()
set(MIPS_CXX_FLAGS -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)
set(MIPS_C_FLAGS -std=gnu99)

# mips_object_path(OUT_VAR SOURCE): where mips_compile puts the object of SOURCE.
function(mips_object_path out_var src)
  get_filename_component(name ${src} NAME)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
  if(rel MATCHES "^\\.\\.")
    set(rel "external/${name}")
  endif()
  set(${out_var} ${CMAKE_BINARY_DIR}/mips-obj/${rel}.o PARENT_SCOPE)
endfunction()

# mips_compile(OUT_VAR SOURCE [FLAGS...] [DEPENDS FILES...]): compiles one source for the target,
# returns the object path. Each source is compiled once, whatever number of loader variants use it.
function(mips_compile out_var src)
  cmake_parse_arguments(PARSE_ARGV 2 MC "" "" "DEPENDS")
  mips_object_path(obj ${src})
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR}/mips-obj ${obj})
  string(REGEX REPLACE "\\.o$" "" rel ${rel})
  set(${out_var} ${obj} PARENT_SCOPE)
  get_property(done GLOBAL PROPERTY "mips_compiled:${obj}")
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY "mips_compiled:${obj}" TRUE)
  get_filename_component(objdir ${obj} DIRECTORY)
  if(src MATCHES "\\.(cpp|cc)$")
    set(cmd ${MIPS_CXX} ${MIPS_CXX_FLAGS} ${MIPS_OPT_FLAGS})
  elseif(src MATCHES "\\.c$")
    set(cmd ${MIPS_CC} ${MIPS_C_FLAGS})
  else() # .S
    set(cmd ${MIPS_CC} -x assembler-with-cpp)
  endif()
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
    COMMAND ${cmd} ${MIPS_COMMON_FLAGS} ${MC_UNPARSED_ARGUMENTS} -I${CMAKE_SOURCE_DIR} -MD -MF ${obj}.d -c ${src} -o ${obj}
    DEPENDS ${src} ${MC_DEPENDS}
    DEPFILE ${obj}.d
    COMMENT "MIPS ${rel}"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()
