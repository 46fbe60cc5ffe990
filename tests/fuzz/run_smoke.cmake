# The fuzz_decode_smoke test: a bounded, seeded run of the fuzzer over the generated seed corpus
# (which holds the saved regressions too), new inputs going to a fresh work directory so the
# seeds stay as generated. Fails on any crash, failed check, leak or timeout; the input that
# caused it is left in WORK/artifacts.
# RUNS bounds the run, MAX_SECONDS caps it on a slow or busy machine.
#   cmake -DFUZZER=... -DSEEDS=... -DWORK=... -DRUNS=... -DMAX_SECONDS=... -P run_smoke.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -max_total_time=${MAX_SECONDS} -seed=1 -timeout=10 -print_final_stats=1
    -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "fuzz_decode failed (${result}); the failing input is in ${WORK}/artifacts")
endif()
