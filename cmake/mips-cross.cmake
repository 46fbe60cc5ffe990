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
set(MIPS_LZMA_OPT_FLAGS -Os CACHE STRING "Optimisation flags for the SDK's LzmaDec.c")
set(MIPS_CXX_FLAGS -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)
set(MIPS_C_FLAGS -std=gnu99)

# mips_compile(OUT_VAR SOURCE [FLAGS...]): compiles one source for the target, returns the object path.
# Each source is compiled once, whatever number of loader variants use it.
function(mips_compile out_var src)
  get_filename_component(name ${src} NAME)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
  if(rel MATCHES "^\\.\\.")
    set(rel "external/${name}")
  endif()
  set(obj ${CMAKE_BINARY_DIR}/mips-obj/${rel}.o)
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
    COMMAND ${cmd} ${MIPS_COMMON_FLAGS} ${ARGN} -I${CMAKE_SOURCE_DIR} -MD -MF ${obj}.d -c ${src} -o ${obj}
    DEPENDS ${src}
    DEPFILE ${obj}.d
    COMMENT "MIPS ${rel}"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()
