ps_2_x
dcl t0
dcl_2d s0
defb b0, true
defi i0, 2, 0, 0, 0
texldd r0, t0, s0, t0, t0
dsx r1, t0
dsy r2, t0
setp_ne p0, r0, r1
if b0
    rep i0
        add r0, r0, c0
    endrep
endif
if_gt r0.x, c1.x
    mov r3, r1
else
    mov r3, r2
endif
(p0.x) mov r3.x, c2.x
call l1
mov oC0, r3
ret
label l1
    add r3, r3, c3
    ret
