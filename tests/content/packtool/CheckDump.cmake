# Dumps PACK with PACKTOOL and checks that the dump lists the named objects with their kinds.
execute_process(COMMAND ${PACKTOOL} dump ${PACK} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "packtool dump failed (${result}):\n${dump}")
endif()
foreach(expected
        "parsed" "Scene Root" "River01  \\[geometry\\]" "Towns01  \\[geometry\\]"
        "Christmas_Tree01  \\[geometry\\]" "Town01_01  \\[helper\\]" "Town03_02  \\[helper\\]"
        "Point05  \\[helper\\]" "Omni01  \\[light point" "Camera01  \\[camera\\]"
        "map EnvAlpha" "map Bump" "Environment: ambient")
    if(NOT dump MATCHES "${expected}")
        message(FATAL_ERROR "the dump does not show ${expected}")
    endif()
endforeach()
# The sound-scale markers stand 1.0 apart along x: the dump prints positions to a tenth.
set(number "(-?[0-9]+)\\.([0-9])")
foreach(marker 01 02)
    if(NOT dump MATCHES "Dummy_meter${marker}  \\[helper\\][^\n]* at \\(${number}, ([^)]*)\\)")
        message(FATAL_ERROR "the dump does not show Dummy_meter${marker} with its position")
    endif()
    set(tenths_${marker} "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    set(rest_${marker} "${CMAKE_MATCH_3}")
endforeach()
math(EXPR apart "${tenths_02} - ${tenths_01}")
if(NOT apart EQUAL 10 OR NOT rest_01 STREQUAL rest_02)
    message(FATAL_ERROR "the markers are not 1.0 apart: ${tenths_01}, ${rest_01} and ${tenths_02}, ${rest_02} (tenths)")
endif()

# A broken pack is reported, not crashed on: a geometry object whose length runs past the end.
string(ASCII 26 5 65 truncated)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/broken.sss "${truncated}")
execute_process(COMMAND ${PACKTOOL} dump ${CMAKE_CURRENT_BINARY_DIR}/broken.sss
    OUTPUT_VARIABLE broken RESULT_VARIABLE result)
if(NOT result EQUAL 1 OR NOT broken MATCHES "FAILED")
    message(FATAL_ERROR "a broken pack gave ${result}:\n${broken}")
endif()
