# Writes OUTPUT: a C++ source holding the writing model's figures from INPUT.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
set(body "// Written by reference-centre/data/embed-model.cmake from writing-model.json.\n")
string(APPEND body "namespace diraz::centre {\nextern const char writing_model_figures[];\n")
string(APPEND body "const char writing_model_figures[] = {${bytes}'\\0'};\n}\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
