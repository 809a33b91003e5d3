vs_2_0
dcl_position v0
dcl_blendindices v1
dcl_blendweight v2
defi i0, 3, 0, 1, 0
defb b0, true
mov r0, c0
rep i0
    add r0, r0, c1
endrep
loop aL, i0
    add r0, r0, c[aL + 10]
endloop
mova a0.x, v1.x
add r0, r0, c[a0.x + 40]
if b0
    mul r0, r0, c2
else
    mov r0, c3
endif
if !b1
    mov r0.w, c3.w
endif
call l0
callnz l1, b0
m4x4 oPos, r0, c4
ret
label l0
    sincos r1.xy, r0.x, c20, c21
    ret
label l1
    nrm r2, r0
    pow r3.x, r0.x, r0.y
    crs r4.xyz, r0, r1
    sgn r5, r0, r6, r7
    abs r6, r0
    lrp r7, r0, r1, r2
    mov oT0, r7
    ret
