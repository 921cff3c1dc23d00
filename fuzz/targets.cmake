# The fuzz targets, fuzz/NAME_fuzz.cpp each: read by fuzz/CMakeLists.txt, which builds them,
# and by tests/fuzz, which runs them on their corpora in the suite.
set(TAVLO_FUZZ_TARGETS url args shared_record base64_chunk access channel text frame_socket)
