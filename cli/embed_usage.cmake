# Makes the --help text a C++ string: cmake -DINPUT=usage.txt -DOUTPUT=usage_text.h -P embed_usage.cmake
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}.tmp" "// Made from usage.txt at build time.\n#pragma once\nstatic const char kUsageText[] = R\"crazel_usage(${text})crazel_usage\";\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
