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
# A broken pack is reported, not crashed on: a geometry object whose length runs past the end.
string(ASCII 26 5 65 truncated)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/broken.sss "${truncated}")
execute_process(COMMAND ${PACKTOOL} dump ${CMAKE_CURRENT_BINARY_DIR}/broken.sss
    OUTPUT_VARIABLE broken RESULT_VARIABLE result)
if(NOT result EQUAL 1 OR NOT broken MATCHES "FAILED")
    message(FATAL_ERROR "a broken pack gave ${result}:\n${broken}")
endif()
