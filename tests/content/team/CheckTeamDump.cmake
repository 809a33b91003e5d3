# Dumps the team pack PACK with PACKTOOL: skinned meshes list their bones by index and name, and
# the gallop's bones show their 31 keys over 0..1000 ms.
execute_process(COMMAND ${PACKTOOL} dump ${PACK} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "packtool dump failed (${result})")
endif()
foreach(expected
        "Deer07mesh01  \\[geometry\\]"
        "mesh Deer07_fur  format 0x111C  vertices [0-9]+  indices [0-9]+  bones [0-9]+"
        "bone list: 0 \"Deer07Pelvis\" 1 \"Deer07Ribcage\""
        "Deer03FrontRLegHoof  \\[helper\\]  keys 31 \\(0\\.\\.1000 ms\\)"
        "Camera1_10  \\[camera\\]  keys 301 \\(0\\.\\.10000 ms\\)")
    if(NOT dump MATCHES "${expected}")
        message(FATAL_ERROR "the dump does not show ${expected}")
    endif()
endforeach()
