vs_2_x
dcl_position v0
defi i0, 4, 0, 1, 0
setp_gt p0, v0, c0
(p0) mov r0, c1
(!p0.x) add r0.x, r0.x, c2.x
if_lt v0.x, c0.x
    mov r1, c3
endif
rep i0
    break_ge r1.x, c4.x
    breakp p0.y
    add r1, r1, c5
endrep
if p0.z
    mov r2, c6
endif
callnz l0, p0.x
add oPos, r0, r1
ret
label l0
    mov r2, c7
    ret
